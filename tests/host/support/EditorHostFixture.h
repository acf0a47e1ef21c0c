#pragma once

#include "DevServer.h"
#include "EndToEndSupport.h"
#include "PageDriver.h"
#include "tests/support/ScopedHomeFolder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>

namespace brindlewave::host
{
/** A test of the built VST3 plug-in's editor in this host, under X (skipped without a display). The
    dev server plays the web UI, whose page calls nothing by itself, and BRINDLEWAVE_WEBUI_URL names
    it; the plug-in is loaded and prepared at 48 kHz in blocks of 512. This program's message thread
    is the plug-in's: waits of the page driver dispatch its messages.
*/
class EditorHostFixture : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** Dispatches the messages that are due on this thread, for a moment. */
    static void dispatchMessages();

    vorn::test::ScopedHomeFolder home;
    DevServer webUi { vorn::e2e::quietPageOptions() };
    PageDriver driver { webUi, dispatchMessages };
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    /** When the test last opened the editor (juce::Time::currentTimeMillis). */
    juce::int64 openedAtMs = 0;
};
} // namespace brindlewave::host
