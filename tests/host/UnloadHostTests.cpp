// The built VST3 in a host that closes the plug-in's module as soon as its last instance is gone,
// while a thread of the plug-in still waits on the network: the editor's health probe of a web UI
// whose answer never arrives (its head keeps coming, a few bytes at a time, until the test lets the
// connection go). Under X (Xvfb in CI); skipped without a display.
//
// With this toolchain the module would stay loaded here even without the plug-in's own pin: glibc
// never unloads a library that defines a "unique" symbol (some of libstdc++'s inline variables) or
// that has thread-local destructors pending on a living thread (JUCE's system Random, first used on
// the host's message thread). The pin itself is proven on a library free of both, in
// tests/plugin/KeepCodeLoadedTests.cpp; this is the whole road as a host drives it.

#include "EndToEndSupport.h"
#include "tests/host/support/EditorHostProcess.h"
#include "tests/host/support/PluginHost.h"
#include "tests/support/ScopedHomeFolder.h"
#include "tests/support/UnansweringServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace
{
using namespace brindlewave::host;

const bool processPrepared = prepareProcessForEditors();

constexpr int kCycles = 20;
constexpr int kProbeWaitMs = 20000;
constexpr auto kCloseWait = std::chrono::seconds (20);
constexpr auto kHealthPath = "/health";

/** Serves the message loop until `done` answers true; false when `timeoutMs` passed first. */
bool dispatchMessagesUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    return true;
}
} // namespace

TEST (ModuleUnload, NoThreadOfThePluginOutlivesItsModule)
{
    if (! vorn::e2e::haveDisplay())
        GTEST_SKIP() << "no display: the editor needs one (run under xvfb-run)";

    ASSERT_TRUE (processPrepared);

    const vorn::test::ScopedHomeFolder home;
    // The probe waits for this web UI however long closing the editor and the module takes.
    vorn::test::UnansweringServer webUi { vorn::test::UnansweringServer::Reply::endlessHead };
    setenv ("BRINDLEWAVE_WEBUI_URL", webUi.url().c_str(), 1);

    for (int cycle = 0; cycle < kCycles; ++cycle)
    {
        SCOPED_TRACE ("cycle " + std::to_string (cycle));
        const auto probesBefore = webUi.requestsFor (kHealthPath);

        auto loaded = loadBuiltVst3();
        ASSERT_NE (loaded.instance, nullptr) << loaded.error;

        std::unique_ptr<juce::AudioProcessorEditor> editor (loaded.instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);

        ASSERT_TRUE (dispatchMessagesUntil ([&]
                                            { return webUi.requestsFor (kHealthPath) > probesBefore; },
                                            kProbeWaitMs))
            << "the editor never probed the web UI";

        // Editor, instance and, with JUCE's hosting, the module go one right after the other.
        editor.reset();
        loaded.instance.reset();

        // The probe outlived the editor's bounded wait; let it go now that the module is closed.
        EXPECT_GT (webUi.openConnectionsFor (kHealthPath), 0) << "the probe ended before the module was closed";
        webUi.endHeldConnections();
        ASSERT_TRUE (webUi.waitUntilClosed (kHealthPath, kCloseWait)) << "the probe never let go of its connection";
    }

    unsetenv ("BRINDLEWAVE_WEBUI_URL");
}
