// dragFile called directly (no web view): a drag whose editor has gone by the time its posted job
// runs copies nothing and answers nothing, and the pending answer it counted is released. Real
// files in a scratch home, the real message loop. The drag itself is in the host tests.

#include "editor/AudioCacheFolder.h"
#include "editor/DragFolder.h"
#include "editor/NativeFunctionTable.h"
#include "editor/WebViewCounters.h"
#include "plugin/PluginProcessor.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScopedHomeFolder.h"

#include <gtest/gtest.h>

namespace
{
const NativeFunctionEntry& dragFileEntry()
{
    for (const auto& entry : vorn::bridge::nativeFunctionTable())
        if (juce::String (entry.name) == "dragFile")
            return entry;

    throw std::runtime_error ("dragFile is not registered");
}
} // namespace

TEST (DragFile, PostedAfterTheEditorHasGoneItCopiesAndAnswersNothing)
{
    const vorn::test::ScopedHomeFolder home;
    VornGeneratorProcessor processor;
    const auto source = vorn::cache::audioCacheDir().getChildFile ("take.wav");
    ASSERT_TRUE (source.replaceWithText ("a take"));

    auto& inFlight = vorn::editor::webViewAsyncCallsInFlight();
    const auto before = inFlight.load();
    int answers = 0;

    const auto& entry = dragFileEntry();
    const juce::Array<juce::var> args { source.getFullPathName() };
    entry.handler (NativeCall { {}, processor, args, [&] (juce::var)
                                { ++answers; },
                                entry.refusal });

    // Accepted: the answer waits for the posted job, which is counted meanwhile.
    EXPECT_EQ (answers, 0);
    EXPECT_EQ (inFlight.load(), before + 1);

    vorn::test::dispatchPostedJobs();

    EXPECT_EQ (answers, 0);
    EXPECT_EQ (inFlight.load(), before);
    EXPECT_FALSE (vorn::exports::dragFolder().exists());
}
