/*
 * Sets up and tears down each editor test: it skips without a display, readies the process for X,
 * starts the dev server and publishes its URL, then loads and prepares the built VST3.
 */
#include "tests/host/support/EditorHostFixture.h"

#include "tests/host/support/EditorHostProcess.h"
#include "tests/host/support/PluginHost.h"

#include <cstdlib>

namespace brindlewave::host
{
void EditorHostFixture::SetUp()
{
    if (! vorn::e2e::haveDisplay())
        GTEST_SKIP() << "no display: the editor tests need one (run them under xvfb-run)";

    ASSERT_TRUE (prepareProcessForEditors());
    ASSERT_TRUE (webUi.start());
    setenv ("BRINDLEWAVE_WEBUI_URL", webUi.getBaseUrl().toRawUTF8(), 1);

    auto loaded = loadBuiltVst3 (48000.0, 512);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    plugin = std::move (loaded.instance);
    plugin->prepareToPlay (48000.0, 512);
}

void EditorHostFixture::TearDown()
{
    editor.reset();

    // A failed ASSERT in SetUp leaves plugin null, and TearDown still runs.
    if (plugin != nullptr)
        plugin->releaseResources();

    plugin.reset();
    unsetenv ("BRINDLEWAVE_WEBUI_URL");
}

void EditorHostFixture::dispatchMessages() { juce::MessageManager::getInstance()->runDispatchLoopUntil (10); }
} // namespace brindlewave::host
