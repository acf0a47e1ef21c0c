/*
 * Races state saves and restores against each other, and against threads that use the processor
 * the way an audio thread and an editor do, then checks what each side ends up with. StartLine
 * releases all threads of a test at the same moment. stateTagged builds saved blocks whose every
 * field carries one tag. tagOfResults reads a written tree back and expects every result field to
 * carry the same tag, so a save that mixes two restores shows up as failed expectations. The
 * fixture holds a ScopedHomeFolder for each test and dispatches posted jobs in TearDown.
 */
#include "plugin/StateFormat.h"
#include "tests/state/StateFixtures.h"
#include "tests/support/ScopedHomeFolder.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace vorn::state;
using namespace vorn::state_test;

namespace
{
/** Starts every thread at once, so that their work overlaps as much as it can. */
class StartLine
{
public:
    // The count starts at the number of threads that will call arriveAndWait, and each caller
    // takes one off it.
    explicit StartLine (int numThreads) : waiting (numThreads) {}

    // Each of the numThreads callers must call this exactly once, or the others spin forever. With
    // StartLine (4), the fourth decrement takes the count from 1 to 0 and releases all four
    // threads together.
    void arriveAndWait()
    {
        --waiting;

        while (waiting.load() > 0)
            std::this_thread::yield();
    }

private:
    std::atomic<int> waiting;
};

// fillEveryField leaves the pending task active, so it is switched off here before the block is
// written.
juce::MemoryBlock stateTagged (const juce::String& tag)
{
    VornGeneratorProcessor source;
    fillEveryField (source, tag);
    source.pendingTaskActive = false;
    return writeState (source);
}

/** The tag of the state whose results this tree holds, checking that all of them come from that one
    state: the reader replaces them in one critical section and the writer copies them in one.
*/
juce::String tagOfResults (const juce::ValueTree& tree)
{
    // Takes the tag out of a value written by fillEveryField. For key "title" and value
    // "title-A-ü-0", it keeps what follows "title-" up to the next dash, giving "A". A value that
    // lacks the key prefix gives an empty text, which then mismatches.
    const auto tagIn = [] (juce::StringRef key, const juce::String& value)
    { return value.fromFirstOccurrenceOf (juce::String (key) + "-", false, false).upToFirstOccurrenceOf ("-", false, false); };

    // The tag in aiDetectedKey is the reference that every other group below must match.
    const auto tag = tagIn ("aiDetectedKey", tree["aiDetectedKey"].toString());

    for (const auto& field : rootStringFields)
        EXPECT_EQ (tagIn (field.key, tree[field.key].toString()), tag) << field.key.toString();

    const auto stems = tree.getChildWithName (keys::lastStems);

    for (const auto& field : stemFields)
        EXPECT_EQ (tagIn (field.key, stems[field.key].toString()), tag) << field.key.toString();

    for (const auto& track : tree.getChildWithName (keys::lastTracks))
        EXPECT_EQ (tagIn ("title", track["title"].toString()), tag);

    // Only the first item of each suggestion list is checked, and fillEveryField puts the tag into
    // that item.
    for (const auto& list : suggestionListFields)
        EXPECT_EQ (tagIn (list.name, tree.getChildWithName (list.name).getChild (0)["v"].toString()), tag) << list.name.toString();

    // The tag is returned even after a mismatch; the mismatch itself is reported by the failed
    // expectations above.
    return tag;
}
} // namespace

class StateConcurrency : public ::testing::Test
{
protected:
    vorn::test::ScopedHomeFolder home;

    // Runs the message-loop jobs that the test posted, so none of them are left over for a later
    // test.
    void TearDown() override { dispatchPostedJobs(); }
};

// Four threads run together: one calls processBlock without pause, one writes workspaceState under
// the lock, one restores states A and B in turn, and the main thread saves 60 times.
TEST_F (StateConcurrency, SavesAndRestoresRaceTheAudioThreadAndTheEditor)
{
    VornGeneratorProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    // Restoring A before any thread starts means every save during the race has a full set of
    // tagged results to check.
    const juce::MemoryBlock states[] = { stateTagged ("A"), stateTagged ("B") };
    restoreState (processor, states[0]);

    constexpr int kRounds = 60;
    std::atomic<bool> running { true };
    // The four threads are audio, editor, host and the main thread.
    StartLine start (4);
    std::vector<juce::MemoryBlock> saved;

    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, 512);
                           juce::MidiBuffer midi;
                           start.arriveAndWait();

                           while (running)
                           {
                               // Both channels are refilled with 0.25 before every block, so each
                               // call gets the same input whatever the previous call left in the
                               // buffer.
                               for (int ch = 0; ch < 2; ++ch)
                                   juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.25f, 512);

                               processor.processBlock (buffer, midi);
                           } });

    std::thread editor ([&]
                        {
                            start.arriveAndWait();

                            for (int i = 0; running; ++i)
                            {
                                {
                                    // workspaceState is written, and instanceId read, inside one
                                    // stateMutex section. dawBpm is read afterwards as a plain
                                    // atomic load, outside the lock.
                                    const std::lock_guard<std::mutex> lock (processor.stateMutex);
                                    processor.workspaceState = "editor " + juce::String (i);
                                    juce::ignoreUnused (processor.instanceId.length());
                                }

                                juce::ignoreUnused (processor.dawBpm.load());
                                std::this_thread::yield();
                            } });

    std::thread host ([&]
                      {
                          start.arriveAndWait();

                          // i % 2 switches between A and B. With kRounds = 60 the last restore is
                          // i = 59, which is B, and the final check below relies on that.
                          for (int i = 0; i < kRounds; ++i)
                              restoreState (processor, states[i % 2]); });

    start.arriveAndWait();

    for (int i = 0; i < kRounds; ++i)
        saved.push_back (writeState (processor));

    // The host is joined first so that every restore has finished. Only then does running = false
    // end the audio and editor loops.
    host.join();
    running = false;
    audio.join();
    editor.join();

    for (const auto& block : saved)
    {
        // Every save stays within kStateSizeLimit, parses, and takes all of its results from
        // either A or B, never from both.
        ASSERT_LE (block.getSize(), kStateSizeLimit);
        const auto tree = toTree (block);
        ASSERT_TRUE (tree.isValid());
        const auto tag = tagOfResults (tree);
        EXPECT_TRUE (tag == "A" || tag == "B") << tag;
    }

    // After the race, the last restore, B, is the one the processor holds.
    EXPECT_EQ (tagOfResults (toTree (writeState (processor))), "B");
}

// Six threads restore six states at once, each with a different pending task id. The status
// observer counts "Resuming task: " messages, and exactly one is expected. This is repeated 60
// times so that the threads interleave in different ways.
TEST_F (StateConcurrency, RestoresRacingEachOtherResumeATaskOnce)
{
    constexpr int kThreads = 6;

    for (int round = 0; round < 60; ++round)
    {
        VornGeneratorProcessor processor;
        std::atomic<int> resumes { 0 };
        processor.statusObserver = [&resumes] (const juce::String& text)
        {
            if (text.startsWith ("Resuming task: "))
                ++resumes;
        };

        std::vector<juce::MemoryBlock> states;

        for (int i = 0; i < kThreads; ++i)
            // A later version: only the shared keys are read, so nothing else keeps the restores apart.
            states.push_back (toBlock (juce::ValueTree ("VornGen", { { "schemaVersion", 200 }, { "pendingTaskId", "task-" + juce::String (i) }, { "pendingSavedAt", juce::Time::currentTimeMillis() } })));

        StartLine start (kThreads);
        std::vector<std::thread> hosts;

        for (int i = 0; i < kThreads; ++i)
            hosts.emplace_back ([&, i]
                                {
                                    start.arriveAndWait();
                                    restoreState (processor, states[(size_t) i]); });

        for (auto& host : hosts)
            host.join();

        // The id that survived must match the status text, so one restore set both the id and the
        // message.
        EXPECT_EQ (resumes.load(), 1);
        ASSERT_TRUE (processor.pendingTaskActive);
        EXPECT_TRUE (processor.pendingTaskId.startsWith ("task-"));
        EXPECT_EQ (statusTextOf (processor), "Resuming task: " + processor.pendingTaskId);

        // The timer starts only once posted jobs run. It is stopped before the processor goes out
        // of scope at the end of the round.
        dispatchPostedJobs();
        EXPECT_TRUE (processor.isTimerRunning());
        processor.stopTimer();
    }
}

// Six threads restore the same block, which carries one instance id. Afterwards, a second
// processor can take that id only if the first one did not end up holding it.
TEST_F (StateConcurrency, RestoresRacingEachOtherLeaveOnlyTheHeldIdLive)
{
    constexpr int kThreads = 6;

    for (int round = 0; round < 20; ++round)
    {
        // Each round uses its own id.
        const auto storedId = "cafe-" + juce::String (round);
        const auto state = toBlock (juce::ValueTree ("VornGen", { { "instanceId", storedId } }));
        juce::String heldId;
        {
            VornGeneratorProcessor processor;
            StartLine start (kThreads);
            std::vector<std::thread> hosts;

            for (int i = 0; i < kThreads; ++i)
                hosts.emplace_back ([&]
                                    {
                                        start.arriveAndWait();
                                        restoreState (processor, state); });

            for (auto& host : hosts)
                host.join();

            heldId = processor.instanceId;

            // The stored id is live only if this processor holds it.
            VornGeneratorProcessor other;
            restoreState (other, state);
            // If heldId == storedId, the other processor must have been given a different id. If
            // the racing processor ended with a fresh id, the other processor must get storedId.
            EXPECT_EQ (other.instanceId == storedId, heldId != storedId) << heldId;
        }
    }
}
