/*
 * Round-trips the plugin's saved state through writeState and restoreState and checks what a
 * restored processor holds and what it starts. Some tests write a filled processor, restore the
 * block into a fresh one and compare every saved field through the fixture's member-pointer
 * tables. Others feed hand-built trees to pin down when a saved pending task resumes. A resume
 * posts a job that starts the polling timer, so tests run that job with dispatchPostedJobs, and
 * the fixture drains leftover jobs and resets the state clock after each test.
 */
#include "plugin/StateFormat.h"
#include "tests/state/StateFixtures.h"
#include "tests/support/ScopedHomeFolder.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vorn::state;
using namespace vorn::state_test;

namespace
{
class StateRoundTrip : public ::testing::Test
{
protected:
    vorn::test::ScopedHomeFolder home;

    void TearDown() override
    {
        // Setting the clock back to 0 keeps a fixed time chosen by one test from reaching the
        // tests after it.
        setStateClockForTests (0);
        dispatchPostedJobs(); // no posted job of this test outlives it
    }
};

// Compares every field the writer stores: the atomics through load(), then the mutex-guarded
// fields. Because the loops walk the fixture's field tables, a field added to a table is checked
// here without changes to this function.
void expectSameSavedFields (VornGeneratorProcessor& restored, VornGeneratorProcessor& original)
{
    EXPECT_EQ (restored.apiClient.getServerUrl(), original.apiClient.getServerUrl());
    EXPECT_EQ (restored.dawBpm.load(), original.dawBpm.load());
    EXPECT_EQ (restored.detectedBpm.load(), original.detectedBpm.load());
    EXPECT_EQ (restored.selectedTrack.load(), original.selectedTrack.load());

    // Both mutexes stay held until the function returns, so every container below is read under
    // its lock.
    const std::lock_guard<std::mutex> lockRestored (restored.stateMutex);
    const std::lock_guard<std::mutex> lockOriginal (original.stateMutex);
    EXPECT_EQ (restored.workspaceState, original.workspaceState);

    for (const auto& field : rootStringFields)
        EXPECT_EQ (restored.*(field.member), original.*(field.member)) << field.key.toString();

    for (const auto& list : suggestionListFields)
        EXPECT_EQ (restored.*(list.member), original.*(list.member)) << list.name.toString();

    for (const auto& field : stemFields)
        EXPECT_EQ (restored.lastStems.*(field.member), original.lastStems.*(field.member)) << field.key.toString();

    for (const auto& field : analysisStringFields)
        EXPECT_EQ (restored.lastLocalAnalysis.*(field.member), original.lastLocalAnalysis.*(field.member)) << field.key.toString();

    EXPECT_EQ (restored.lastLocalAnalysis.bpm, original.lastLocalAnalysis.bpm);
    EXPECT_EQ (restored.lastLocalAnalysis.noteCount, original.lastLocalAnalysis.noteCount);
    EXPECT_EQ (restored.lastLocalAnalysis.chordNames, original.lastLocalAnalysis.chordNames);

    // ASSERT, not EXPECT, so a length mismatch stops the test before lastTracks[t] indexes past
    // the shorter array.
    ASSERT_EQ (restored.lastTracks.size(), original.lastTracks.size());

    for (int t = 0; t < original.lastTracks.size(); ++t)
    {
        for (const auto& field : trackStringFields)
            EXPECT_EQ (restored.lastTracks[t].*(field.member), original.lastTracks[t].*(field.member)) << field.key.toString();

        EXPECT_EQ (restored.lastTracks[t].duration, original.lastTracks[t].duration);
    }

    ASSERT_EQ (restored.savedPersonas.size(), original.savedPersonas.size());

    for (int i = 0; i < original.savedPersonas.size(); ++i)
    {
        EXPECT_EQ (restored.savedPersonas[i].id, original.savedPersonas[i].id);
        EXPECT_EQ (restored.savedPersonas[i].name, original.savedPersonas[i].name);
    }
}
} // namespace

TEST_F (StateRoundTrip, AFreshProcessorRestoresEveryFieldAndResumesThePendingTask)
{
    auto original = std::make_unique<VornGeneratorProcessor>();
    // The "round" prefix is passed again for closedCopy below, so the comparison relies on
    // fillEveryField giving the same values for the same prefix.
    fillEveryField (*original, "round");
    const auto block = writeState (*original);
    const auto originalId = original->instanceId;

    // The original is closed before the project reopens, so its id is free again.
    VornGeneratorProcessor closedCopy;
    fillEveryField (closedCopy, "round");
    // Destroying the original releases its instanceId, so the restore below may take the stored id
    // back; the two-instance test shows that a live holder keeps it instead.
    original.reset();

    VornGeneratorProcessor restored;
    restoreState (restored, block);

    expectSameSavedFields (restored, closedCopy);
    EXPECT_EQ (restored.instanceId, originalId);

    // A resumed task is marked active and generating, with its poll count reset to 0, before any
    // posted job has run.
    EXPECT_TRUE (restored.pendingTaskActive);
    EXPECT_TRUE (restored.isGenerating);
    EXPECT_EQ (restored.pollAttempts.load(), 0);
    EXPECT_EQ (restored.pendingTaskId, closedCopy.pendingTaskId);
    EXPECT_EQ (restored.pendingPollType, closedCopy.pendingPollType);
    EXPECT_EQ (statusTextOf (restored), "Resuming task: " + closedCopy.pendingTaskId);

    // The timer starts only when the posted job runs, which is why it is dispatched before the
    // timer is checked.
    dispatchPostedJobs();
    EXPECT_TRUE (restored.isTimerRunning());
    EXPECT_EQ (restored.getTimerInterval(), VornGeneratorProcessor::kPollIntervalMs);
    restored.stopTimer();
}

TEST_F (StateRoundTrip, TheLargestStateRoundTripsWhole)
{
    VornGeneratorProcessor original;
    fillLargestState (original);
    const auto block = writeState (original);
    // The block must fit the limit and also lie within its last 1024 bytes, so the largest fill
    // really tests the bound.
    ASSERT_LE (block.getSize(), kStateSizeLimit);
    ASSERT_GT (block.getSize(), kStateSizeLimit - 1024);

    VornGeneratorProcessor restored;
    restoreState (restored, block);
    expectSameSavedFields (restored, original);
}

TEST_F (StateRoundTrip, TwoLiveInstancesRestoredFromOneStateGetDifferentIds)
{
    VornGeneratorProcessor original;
    // A tree holding only an instanceId gives the original that id, which the block then carries.
    restoreState (original, toBlock (juce::ValueTree ("VornGen", { { "instanceId", "feed-0001" } })));
    const auto block = writeState (original);

    VornGeneratorProcessor first, second;
    restoreState (first, block);
    restoreState (second, block);
    // The id is kept by its live holder, so the other instances restored from the same block each
    // get a new id, and those ids differ from each other.
    restoreState (original, block); // again: the holder of the stored id keeps it

    EXPECT_EQ (original.instanceId, "feed-0001");
    EXPECT_NE (first.instanceId, "feed-0001");
    EXPECT_NE (second.instanceId, "feed-0001");
    EXPECT_NE (first.instanceId, second.instanceId);
}

//==============================================================================
namespace
{
constexpr juce::int64 kNow = 1700000000000;

// Builds a minimal schema-2 tree with a pending task. A void savedAt leaves pendingSavedAt out,
// which lets a case test a missing timestamp.
juce::ValueTree pendingState (const juce::var& taskId, const juce::var& savedAt, const juce::var& pollType = "music")
{
    juce::ValueTree tree ("VornGen", { { "schemaVersion", 2 } });
    tree.setProperty ("pendingTaskId", taskId, nullptr);
    tree.setProperty ("pendingPollType", pollType, nullptr);

    if (! savedAt.isVoid())
        tree.setProperty ("pendingSavedAt", savedAt, nullptr);

    return tree;
}
} // namespace

TEST_F (StateRoundTrip, APendingTaskResumesOnlyWithinItsWindowAndBounds)
{
    setStateClockForTests (kNow);
    const auto longestId = textOf (kMaxPendingTaskIdChars);

    struct Case
    {
        juce::ValueTree state;
        bool resumes;
        juce::String pollType;
    };

    // Cases in order: both ends of the window resume, and one millisecond older or newer does not;
    // a fractional double resumes; a missing, string, infinite or minimum int64 timestamp does
    // not. An id of the longest length resumes, one more character or a non-string id does not. An
    // over-long or non-string poll type still resumes, with an empty poll type. A newer
    // schemaVersion still resumes.
    const Case cases[] = {
        { pendingState ("t1", kNow - kPendingResumeWindowMs), true, "music" },
        { pendingState ("t1", kNow), true, "music" },
        { pendingState ("t1", (double) (kNow - 1000) + 0.7), true, "music" },
        { pendingState ("t1", kNow - kPendingResumeWindowMs - 1), false, {} },
        { pendingState ("t1", kNow + 1), false, {} },
        { pendingState ("t1", {}), false, {} },
        { pendingState ("t1", juce::String (kNow)), false, {} },
        { pendingState ("t1", std::numeric_limits<double>::infinity()), false, {} },
        { pendingState ("t1", (juce::int64) std::numeric_limits<juce::int64>::min()), false, {} },
        { pendingState (longestId, kNow), true, "music" }, // 256 characters
        { pendingState (longestId + "x", kNow), false, {} },
        { pendingState ("", kNow), false, {} },
        { pendingState (42, kNow), false, {} },
        { pendingState ("t1", kNow, textOf (kMaxPollTypeChars)), true, textOf (kMaxPollTypeChars) },
        { pendingState ("t1", kNow, textOf (kMaxPollTypeChars + 1)), true, "" },
        { pendingState ("t1", kNow, 7), true, "" },
        { pendingState ("t1", kNow).setProperty ("schemaVersion", 200, nullptr), true, "music" },
    };

    for (const auto& c : cases)
    {
        VornGeneratorProcessor processor;
        restoreState (processor, toBlock (c.state));

        // Only the first 300 characters label a failure, enough to identify the case without
        // printing the 256-character id.
        const auto label = c.state.toXmlString().substring (0, 300);
        EXPECT_EQ (processor.pendingTaskActive.load(), c.resumes) << label;
        EXPECT_EQ (processor.isGenerating.load(), c.resumes) << label;
        // A case that does not resume must leave the task id empty rather than keep the saved one.
        EXPECT_TRUE (processor.pendingTaskId == (c.resumes ? c.state["pendingTaskId"].toString() : juce::String())) << label;
        EXPECT_TRUE (processor.pendingPollType == c.pollType) << label;

        if (c.resumes)
        {
            EXPECT_TRUE (statusTextOf (processor) == "Resuming task: " + processor.pendingTaskId) << label;
        }
    }
}

TEST_F (StateRoundTrip, ARunningTaskOrGenerationIsLeftAlone)
{
    setStateClockForTests (kNow);
    const auto block = toBlock (pendingState ("new-task", kNow));

    // Member pointers to the two busy flags, so each pass sets exactly one of them and shows that
    // either alone blocks the resume.
    for (auto busy : { &VornGeneratorProcessor::pendingTaskActive, &VornGeneratorProcessor::isGenerating })
    {
        VornGeneratorProcessor processor;
        processor.pendingTaskId = "running-task";
        processor.pollAttempts = 17;
        processor.*busy = true;

        restoreState (processor, block);
        EXPECT_EQ (processor.pendingTaskId, "running-task");
        EXPECT_EQ (processor.pollAttempts.load(), 17);
    }

    // Two restores in a row resume the task once: the second finds it pending.
    VornGeneratorProcessor processor;
    restoreState (processor, block);
    processor.pollAttempts = 3;
    // The first restore resumed new-task, so this one finds the task pending and keeps both its id
    // and its poll count of 3.
    restoreState (processor, toBlock (pendingState ("other-task", kNow)));
    EXPECT_EQ (processor.pendingTaskId, "new-task");
    EXPECT_EQ (processor.pollAttempts.load(), 3);
}

TEST_F (StateRoundTrip, ThePostedStartDoesNothingForAProcessorGoneOrShuttingDown)
{
    setStateClockForTests (kNow);
    const auto block = toBlock (pendingState ("task", kNow));

    auto gone = std::make_unique<VornGeneratorProcessor>();
    restoreState (*gone, block);
    // The processor is destroyed before its posted start has run; the dispatch below must not
    // touch it.
    gone.reset();

    VornGeneratorProcessor closing;
    restoreState (closing, block);
    ASSERT_TRUE (closing.pendingTaskActive);
    // shuttingDown is set after the start was posted, so the job finds it on running and leaves
    // the timer off.
    closing.shuttingDown = true;

    dispatchPostedJobs();
    EXPECT_FALSE (closing.isTimerRunning());

    // A resume never starts while shutting down.
    VornGeneratorProcessor shutting;
    // Set before the restore, shuttingDown stops the task from even being marked active.
    shutting.shuttingDown = true;
    restoreState (shutting, block);
    EXPECT_FALSE (shutting.pendingTaskActive);
}
