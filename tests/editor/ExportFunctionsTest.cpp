// dragFile called directly (no web view): a drag whose editor has gone by the time its posted job
// runs copies nothing and answers nothing, and the pending answer it counted is released. Real
// files in a scratch home, the real message loop. The drag itself is in the host tests.

#include "editor/AudioCacheFolder.h"
#include "editor/DragFolder.h"
#include "editor/WebViewCounters.h"
#include "plugin/PluginProcessor.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/NativeCaller.h"
#include "tests/support/ScopedHomeFolder.h"

#include <gtest/gtest.h>

TEST (DragFile, PostedAfterTheEditorHasGoneItCopiesAndAnswersNothing)
{
    const vorn::test::ScopedHomeFolder home;
    VornGeneratorProcessor processor;
    const auto source = vorn::cache::audioCacheDir().getChildFile ("take.wav");
    ASSERT_TRUE (source.replaceWithText ("a take"));

    auto& inFlight = vorn::editor::webViewAsyncCallsInFlight();
    const auto before = inFlight.load();

    const auto record = vorn::test::NativeCaller (processor).call ("dragFile", { source.getFullPathName() });

    // Accepted: the answer waits for the posted job, which is counted meanwhile.
    EXPECT_EQ (record->answers, 0);
    EXPECT_EQ (inFlight.load(), before + 1);

    vorn::test::dispatchPostedJobs();

    EXPECT_EQ (record->answers, 0);
    EXPECT_EQ (inFlight.load(), before);
    EXPECT_FALSE (vorn::exports::dragFolder().exists());
}
