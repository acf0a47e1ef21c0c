#include "WorkersTestSupport.h"

#include "tests/support/ClosedPort.h"
#include "tests/support/MessageLoop.h"

#include <sys/stat.h>

using vorn::test::Answer;

namespace
{
const juce::String kDownloadFailed = juce::String::fromUTF8 ("Download failed \xe2\x80\x94 server not reachable");

float testTone (int channel, int i)
{
    return (float) (0.5 * std::sin (0.01 * i + channel));
}

juce::String lastTaskId (VornGeneratorProcessor& p)
{
    const std::lock_guard<std::mutex> lock (p.stateMutex);
    return p.lastTaskId;
}

juce::String pendingTask (VornGeneratorProcessor& p)
{
    const std::lock_guard<std::mutex> lock (p.stateMutex);
    return p.pendingTaskId + "|" + p.pendingPollType;
}

std::string completedWith (const std::string& audioUrl, const std::string& more = {})
{
    return R"({"isComplete":true,"status":"complete","audioUrl":")" + audioUrl + "\"" + more + "}";
}

using TaskPollTest = ProcessorTest;
} // namespace

// The whole road of a resumed task, driven by the processor's own timer on a real message loop.
TEST_F (TaskPollTest, ResumedTaskIsPolledDownloadedDecodedAndResampled)
{
    const int fileLength = 22050; // 0.5 s at 44.1 kHz
    server.enqueue ("/api/status", { Answer::json (200, R"({"status":"running"})"), Answer::json (200, completedWith (server.url() + "/result.wav", R"(,"tracks":[{"id":"t1","audioUrl":"a1"}])")) });
    server.always ("/result.wav", Answer::binary (makeWav (44100.0, 2, fileLength, testTone), "audio/wav"));
    server.always ("/api/credits", Answer::json (200, R"({"credits":9})"));

    processor->hostSampleRate = 48000.0;
    processor->pollLimits.pollIntervalMs = 20;
    resumePendingTask (*processor, "task a&b", "x-1");
    juce::MessageManager::callAsync ([p = processor.get()]
                                     { p->startTimer (p->pollLimits.pollIntervalMs); });

    ASSERT_TRUE (status.waitFor ("Credits: 9"));

    EXPECT_EQ (status.texts(), (std::vector<juce::String> { "Polling... running", "Complete! Loading...", "Downloading audio...", "Decoding audio...", "Loaded 0.5s audio", "Credits: 9" }));
    EXPECT_EQ (server.requests().front().target, "/api/status?taskId=task%20a%26b&type=x-1");
    EXPECT_FALSE (processor->isTimerRunning());
    EXPECT_FALSE (processor->pendingTaskActive);
    EXPECT_FALSE (processor->isGenerating);
    EXPECT_EQ (pendingTask (*processor), "task a&b|x-1"); // kept after completion
    EXPECT_EQ (lastTaskId (*processor), "task a&b");
    EXPECT_EQ (processor->credits.load(), 9);

    // 44.1 to 48 kHz: 22050 × 48000 / 44100 samples, each interpolated between its two neighbours.
    {
        const juce::ScopedLock lock (processor->audioLock);
        const auto& out = processor->playbackBuffer;
        ASSERT_EQ (out.getNumChannels(), 2);
        ASSERT_EQ (out.getNumSamples(), 24000);
        EXPECT_EQ (processor->playbackSampleRate.load(), 48000.0);
        EXPECT_EQ (processor->playPosition.load(), 0);

        for (int i : { 0, 1, 12345, 23999 })
        {
            const double p = i / (48000.0 / 44100.0);
            const auto i0 = juce::jmin ((int) p, fileLength - 1);
            const auto f = p - (int) p;
            const auto expected = testTone (1, i0) * (1.0 - f) + testTone (1, juce::jmin (i0 + 1, fileLength - 1)) * f;
            EXPECT_NEAR (out.getSample (1, i), expected, 1.0 / 16384) << i; // 16-bit file
        }
    }

    struct stat info
    {
    };
    ASSERT_EQ (::lstat (resultFile().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISREG (info.st_mode));
    EXPECT_EQ (info.st_mode & 0777, 0600);
}

// The same road from a saved project: a task pending a moment ago is resumed by the instance that the
// host restores the state into.
TEST_F (TaskPollTest, ATaskSavedAMomentAgoIsResumedByARestoredInstance)
{
    server.enqueue ("/api/status", { Answer::json (200, R"({"status":"running"})"), Answer::json (200, completedWith (server.url() + "/result.wav")) });
    server.always ("/result.wav", Answer::binary (makeWav (44100.0, 2, 22050, testTone), "audio/wav"));
    server.always ("/api/credits", Answer::json (200, R"({"credits":9})"));

    resumePendingTask (*processor, "saved-task", "music");
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);

    if (saved.isEmpty())
        GTEST_SKIP() << "the state writer is not part of this build";

    StatusLog restoredStatus;
    VornGeneratorProcessor restored;
    restoredStatus.attachTo (restored);
    restored.hostSampleRate = 48000.0;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());

    ASSERT_TRUE (restoredStatus.waitFor ("Credits: 9"));
    EXPECT_EQ (restoredStatus.texts(), (std::vector<juce::String> { "Resuming task: saved-task", "Polling... running", "Complete! Loading...", "Downloading audio...", "Decoding audio...", "Loaded 0.5s audio", "Credits: 9" }));
    EXPECT_EQ (server.requests().front().target, "/api/status?taskId=saved-task&type=music");

    const juce::ScopedLock lock (restored.audioLock);
    EXPECT_EQ (restored.playbackBuffer.getNumSamples(), 24000);
    EXPECT_EQ (restored.playbackSampleRate.load(), 48000.0);
}

// Outcomes of a single poll that load no audio, each from one status answer.
TEST_F (TaskPollTest, OutcomesOfAPoll)
{
    struct Case
    {
        const char* name;
        std::string answer;
        juce::String text;
        bool taskEnds;
    };

    const std::vector<Case> cases {
        { "still running", R"({"status":"queued"})", "Polling... queued", false },
        { "request failed otherwise", R"({"status":"x","error":"Server timed out"})", "Polling... x", false },
        { "failed", R"({"hasFailed":true,"error":"quota used up"})", "Failed: quota used up", true },
        { "failed and complete", R"({"isComplete":true,"hasFailed":true})", "Done!", true },
        { "complete, nothing to load", R"({"isComplete":true})", "Done!", true },
        { "complete, vocal and bass stems", R"({"isComplete":true,"stems":{"bassUrl":"b","vocalUrl":"v"}})", "Stems ready! 2 stems separated", true },
        { "complete, only a bass stem", R"({"isComplete":true,"stems":{"bassUrl":"b2"}})", "Done!", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        server.enqueue ("/api/status", Answer::json (200, c.answer));
        status.clear();
        resumePendingTask (*processor, "t");
        pollOnce();

        EXPECT_EQ (status.texts(), std::vector<juce::String> { c.text });
        EXPECT_EQ (processor->pendingTaskActive.load(), ! c.taskEnds);
        EXPECT_EQ (processor->isGenerating.load(), ! c.taskEnds);
        EXPECT_EQ (pendingTask (*processor), "t|"); // only "not found" empties it
    }

    EXPECT_EQ (server.requestCount(), cases.size()); // no credit refresh without a download

    const std::lock_guard<std::mutex> lock (processor->stateMutex);
    EXPECT_EQ (processor->lastStems.vocals, "v"); // the bass-only answer left the stems alone
    EXPECT_EQ (processor->lastStems.bass, "b");
}

TEST_F (TaskPollTest, ACompletedAnswerStoresItsTracksAndKeepsTheFirstTrackFieldsWhenItHasNone)
{
    server.enqueue ("/api/status", { Answer::json (200, R"({"isComplete":true,"tracks":[{"id":"a","audioUrl":""},{"id":"b","audioUrl":"u2","duration":"12.5"}]})"), Answer::json (200, R"({"isComplete":true})") });
    resumePendingTask (*processor, "t1");
    processor->selectedTrack = 1;
    pollOnce();

    {
        const std::lock_guard<std::mutex> lock (processor->stateMutex);
        EXPECT_EQ (processor->lastTracks.size(), 2);
        EXPECT_EQ (processor->lastTracks[1].duration, 12.5f);
        EXPECT_EQ (processor->lastAudioId, "a");
        EXPECT_EQ (processor->trackAUrl, "");
        EXPECT_EQ (processor->trackBUrl, "u2");
        EXPECT_EQ (processor->selectedTrack.load(), 0);
        processor->trackAUrl = "kept";
    }
    EXPECT_EQ (status.texts().back(), "Done!"); // the second track's URL is not a result URL

    resumePendingTask (*processor, "t2");
    pollOnce();

    const std::lock_guard<std::mutex> lock (processor->stateMutex);
    EXPECT_TRUE (processor->lastTracks.isEmpty());
    EXPECT_EQ (processor->lastAudioId, "a");
    EXPECT_EQ (processor->trackAUrl, "kept");
    EXPECT_EQ (processor->trackBUrl, "");
    EXPECT_EQ (processor->lastTaskId, "t2");
}

TEST_F (TaskPollTest, ATaskTheServiceNoLongerKnowsIsGivenUp)
{
    // Once in the server's own words in capitals, once the client's text for a bare 404.
    server.enqueue ("/api/status", { Answer::json (404, R"({"error":"Task NOT FOUND"})"), Answer::json (404, "") });

    for (int i = 0; i < 2; ++i)
    {
        resumePendingTask (*processor, "gone", "music");
        processor->startTimer (60000);
        pollOnce();

        EXPECT_EQ (status.texts().back(), "Previous task no longer available");
        EXPECT_EQ (pendingTask (*processor), "|");
        EXPECT_FALSE (processor->pendingTaskActive);
        EXPECT_FALSE (processor->isGenerating);
        EXPECT_FALSE (processor->isTimerRunning());
    }
}

// The host restores a project just as a poll learns that its task is gone: the restore resumes the
// project's task the moment the poll has ended the old one, and that task must keep its id and stay
// pending, with its timer running.
TEST_F (TaskPollTest, ATaskResumedAsThePollGivesUpTheOldOneKeepsItsId)
{
    server.always ("/api/status", Answer::json (404, R"({"error":"Task not found"})"));

    VornGeneratorProcessor saving;
    saving.apiClient.setServerUrl (server.url());
    resumePendingTask (saving, "next", "music");
    juce::MemoryBlock saved;
    saving.getStateInformation (saved);

    processor->taskEndedObserver = [this, &saved]
    { processor->setStateInformation (saved.getData(), (int) saved.getSize()); };
    resumePendingTask (*processor, "gone");
    processor->startTimer (60000);
    pollOnce();

    EXPECT_TRUE (status.contains ("Resuming task: next"));
    EXPECT_EQ (pendingTask (*processor), "next|music");
    EXPECT_TRUE (processor->pendingTaskActive);
    EXPECT_TRUE (processor->isGenerating);
    EXPECT_TRUE (processor->isTimerRunning());
}

TEST_F (TaskPollTest, AnAnswerForAReplacedTaskIsIgnored)
{
    server.always ("/api/status", Answer::json (200, R"({"isComplete":true})"));
    resumePendingTask (*processor, "new");

    processor->pollTaskStatus ("old", {});

    EXPECT_TRUE (status.texts().empty());
    EXPECT_TRUE (processor->pendingTaskActive);
    EXPECT_EQ (lastTaskId (*processor), "");
}

TEST_F (TaskPollTest, GivesUpOnTheTickAfterTheLastAttemptAndSkippedTicksDoNotCount)
{
    server.always ("/api/status", Answer::json (200, R"({"status":"running"})"));
    processor->pollLimits.maxPollAttempts = 2;
    resumePendingTask (*processor, "slow");
    processor->startTimer (60000);

    processor->pollInFlight = true; // a poll still running: the tick neither counts nor polls
    processor->timerCallback();
    EXPECT_EQ (processor->pollAttempts.load(), 0);
    processor->pollInFlight = false;

    pollOnce();
    pollOnce(); // the last allowed poll
    EXPECT_EQ (status.texts(), (std::vector<juce::String> { "Polling... running", "Polling... running" }));

    processor->timerCallback();
    EXPECT_EQ (status.texts().back(), "Timed out waiting for result");
    EXPECT_FALSE (processor->isTimerRunning());
    EXPECT_FALSE (processor->pendingTaskActive);
    EXPECT_FALSE (processor->isGenerating);
    EXPECT_EQ (pendingTask (*processor), "slow|");
    EXPECT_EQ (server.requestCount(), 2u);
}

// What the result URL serves decides the texts after "Complete! Loading..." and "Downloading audio...".
TEST_F (TaskPollTest, DownloadAndDecodeOutcomes)
{
    const auto wav = makeWav (48000.0, 1, 478, testTone);
    processor->pollLimits.maxResultDownloadBytes = (juce::int64) wav.size();
    processor->hostSampleRate = 48000.0;

    server.always ("/exact.wav", Answer::binary (wav, "audio/wav"));
    server.always ("/longer.wav", Answer::binary (wav + "x", "audio/wav"));
    server.always ("/junk.wav", Answer::binary ("this is not audio at all", "audio/wav"));
    server.always ("/hollow.wav", Answer::binary (makeHollowWav (1, 1000, 600), "audio/wav"));
    server.always ("/cut.wav", Answer::cutOff (wav, 500));
    server.always ("/api/credits", Answer::json (200, R"({"credits":1})"));
    const vorn::test::ClosedPort closedPort;

    struct Case
    {
        const char* name;
        std::string url;
        std::vector<juce::String> texts; // after "Downloading audio..."
        bool fileStays;
    };
    const std::vector<Case> cases {
        { "exactly at the byte limit", server.url() + "/exact.wav", { "Decoding audio...", "Loaded 0.0s audio" }, true },
        { "one byte past the limit", server.url() + "/longer.wav", { "Download too large" }, false },
        { "not audio", server.url() + "/junk.wav", { "Decoding audio...", "Decode failed." }, true },
        { "1,000 channels at 1 Hz to resample", server.url() + "/hollow.wav", { "Decoding audio...", "Audio too large to decode" }, true },
        { "cut off part-way", server.url() + "/cut.wav", { kDownloadFailed }, false },
        { "nobody listening", closedPort.url() + "/a.wav", { kDownloadFailed }, false },
        { "not a web address", "file:///etc/hostname.wav", { kDownloadFailed }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        resultFile().deleteFile();
        server.enqueue ("/api/status", Answer::json (200, completedWith (c.url, R"(,"tracks":[{"id":"1"},{"id":"2"}])")));
        status.clear();
        resumePendingTask (*processor, "t");
        pollOnce();
        ASSERT_TRUE (status.waitFor ("Credits: 1"));

        // The credit refresh runs beside the end of the poll: its text may come before or after.
        auto texts = status.texts();
        texts.erase (std::find (texts.begin(), texts.end(), juce::String ("Credits: 1")));

        std::vector<juce::String> expected { "Complete! Loading...", "Downloading audio..." };
        expected.insert (expected.end(), c.texts.begin(), c.texts.end());
        expected.push_back ("2 tracks ready - A/B to compare");
        EXPECT_EQ (texts, expected);
        EXPECT_EQ (resultFile().existsAsFile(), c.fileStays);
    }
}

// A restore may resume the next task the moment a poll has ended the previous one, and the new task's
// start of the timer may then run before the stop that the ending poll posted. That stop must leave
// the timer alone: the new task would stay pending without polls, and every later task be refused.
TEST_F (TaskPollTest, TheStopPostedForAnEndedTaskLeavesTheTimerOfATaskResumedSince)
{
    server.always ("/api/status", Answer::json (200, R"({"hasFailed":true,"error":"gone wrong"})"));
    resumePendingTask (*processor, "ending");
    processor->startTimer (60000);

    processor->pollTaskStatus ("ending", {}); // ends the task and posts the stop of its timer

    resumePendingTask (*processor, "next");
    processor->startTimer (60000);
    vorn::test::dispatchPostedJobs();

    EXPECT_TRUE (processor->isTimerRunning());
    EXPECT_TRUE (processor->pendingTaskActive);
}
