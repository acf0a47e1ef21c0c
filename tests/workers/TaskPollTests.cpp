#include "WorkersTestSupport.h"

#include <sys/stat.h>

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

juce::String pendingId (VornGeneratorProcessor& p)
{
    const std::lock_guard<std::mutex> lock (p.stateMutex);
    return p.pendingTaskId + "|" + p.pendingPollType;
}

class TaskPollTest : public ProcessorTest
{
protected:
    /** Serves the current status answer (see setStatusAnswer) and a balance of `credits`. */
    void serveTask (const std::string& answer, int credits = 9)
    {
        setStatusAnswer (answer);
        server.routes().Get ("/api/status", [this] (const httplib::Request&, httplib::Response& response)
                             {
                                 const std::lock_guard<std::mutex> lock (answerMutex);
                                 response.set_content (statusAnswer, "application/json"); });
        server.routes().Get ("/api/credits", [credits] (const httplib::Request&, httplib::Response& response)
                             { response.set_content (R"({"credits":)" + std::to_string (credits) + "}", "application/json"); });
        serve();
    }

    void setStatusAnswer (const std::string& answer)
    {
        const std::lock_guard<std::mutex> lock (answerMutex);
        statusAnswer = answer;
    }

    std::string completeWith (const juce::String& audioUrl, const std::string& more = {}) const
    {
        return R"({"isComplete":true,"status":"complete","audioUrl":")" + audioUrl.toStdString() + "\"" + more + "}";
    }

    juce::File resultFile (const juce::String& extension = ".wav") const
    {
        const std::lock_guard<std::mutex> lock (processor->stateMutex);
        return scratch->temp().getChildFile ("vorn_gen_" + processor->instanceId + extension);
    }

private:
    std::mutex answerMutex;
    std::string statusAnswer;
};
} // namespace

// The whole road of a resumed task, driven by the processor's own timer on a real message loop.
TEST_F (TaskPollTest, ResumedTaskIsPolledDownloadedDecodedAndResampled)
{
    const int fileLength = 22050; // 0.5 s at 44.1 kHz
    const auto wav = makeWav (44100.0, 2, fileLength, testTone);
    std::atomic<int> statusCalls { 0 };

    server.routes().Get ("/api/status", [&] (const httplib::Request&, httplib::Response& response)
                         { response.set_content (statusCalls++ == 0
                                                     ? std::string (R"({"status":"running"})")
                                                     : completeWith (server.url ("/result.wav"), R"(,"tracks":[{"id":"t1","audioUrl":"a1"}])"),
                                                 "application/json"); });
    server.routes().Get ("/result.wav", [&] (const httplib::Request&, httplib::Response& response)
                         { response.set_content (static_cast<const char*> (wav.getData()), wav.getSize(), "audio/wav"); });
    server.routes().Get ("/api/credits", [] (const httplib::Request&, httplib::Response& response)
                         { response.set_content (R"({"credits":9})", "application/json"); });
    serve();

    processor->hostSampleRate = 48000.0;
    processor->pollLimits.pollIntervalMs = 20;
    resumePendingTask (*processor, "task a&b", "x-1");
    juce::MessageManager::callAsync ([p = processor.get()]
                                     { p->startTimer (p->pollLimits.pollIntervalMs); });

    ASSERT_TRUE (status.waitFor ("Credits: 9"));

    EXPECT_EQ (status.texts(), (std::vector<juce::String> { "Polling... running", "Complete! Loading...", "Downloading audio...", "Decoding audio...", "Loaded 0.5s audio", "Credits: 9" }));
    EXPECT_EQ (server.requests().front(), "/api/status?taskId=task%20a%26b&type=x-1");
    EXPECT_FALSE (processor->isTimerRunning());
    EXPECT_FALSE (processor->pendingTaskActive);
    EXPECT_FALSE (processor->isGenerating);
    EXPECT_EQ (pendingId (*processor), "task a&b|x-1"); // kept after completion
    EXPECT_EQ (lastTaskId (*processor), "task a&b");
    EXPECT_EQ (processor->credits.load(), 9);

    // 44.1 to 48 kHz: 22050 × 48000 / 44100 samples, each interpolated between its two neighbours.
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

    struct stat info
    {
    };
    ASSERT_EQ (::lstat (resultFile().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISREG (info.st_mode));
    EXPECT_EQ (info.st_mode & 0777, 0600);
}

// Outcomes of a single poll, each from one status answer and what the result URL serves.
TEST_F (TaskPollTest, OutcomesOfAPoll)
{
    struct Case
    {
        const char* name;
        std::string answer;
        std::vector<juce::String> texts;
        bool taskEnds;
    };

    const std::vector<Case> cases {
        { "still running", R"({"status":"queued"})", { "Polling... queued" }, false },
        { "request failed", R"({"status":"x","error":"Server timed out"})", { "Polling... x" }, false },
        { "failed", R"({"hasFailed":true,"error":"quota used up"})", { "Failed: quota used up" }, true },
        { "failed and complete", R"({"isComplete":true,"hasFailed":true})", { "Done!" }, true },
        { "complete, nothing to load", R"({"isComplete":true})", { "Done!" }, true },
        { "complete, one stem beside bass", R"({"isComplete":true,"stems":{"bassUrl":"b","vocalUrl":"v"}})", { "Stems ready! 2 stems separated" }, true },
        { "complete, only bass", R"({"isComplete":true,"stems":{"bassUrl":"b"}})", { "Done!" }, true },
    };

    serveTask ("{}");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setStatusAnswer (c.answer);

        const auto before = status.texts().size();
        resumePendingTask (*processor, "t");
        pollOnce();

        const auto all = status.texts();
        EXPECT_EQ (std::vector<juce::String> (all.begin() + (long) before, all.end()), c.texts);
        EXPECT_EQ (processor->pendingTaskActive.load(), ! c.taskEnds);
        EXPECT_EQ (processor->isGenerating.load(), ! c.taskEnds);
        EXPECT_EQ (pendingId (*processor), "t|"); // only "not found" empties it
    }

    const std::lock_guard<std::mutex> lock (processor->stateMutex);
    EXPECT_EQ (processor->lastStems.vocals, "v"); // the bass-only answer left the stems alone
    EXPECT_EQ (processor->lastStems.bass, "b");
}

TEST_F (TaskPollTest, ACompletedAnswerStoresItsTracksAndKeepsTheFirstTrackFieldsWhenItHasNone)
{
    serveTask (R"({"isComplete":true,"tracks":[{"id":"a","audioUrl":""},{"id":"b","audioUrl":"u2","duration":"12.5"}]})");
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
    EXPECT_EQ (status.texts().back(), "Done!");

    setStatusAnswer (R"({"isComplete":true})");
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
    // Once with the server's own words in capitals, once with the client's text for a bare 404.
    std::atomic<int> calls { 0 };
    server.routes().Get ("/api/status", [&] (const httplib::Request&, httplib::Response& response)
                         {
                             response.status = 404;
                             if (calls++ == 0)
                                 response.set_content (R"({"error":"Task NOT FOUND"})", "application/json"); });
    serve();

    for (int i = 0; i < 2; ++i)
    {
        resumePendingTask (*processor, "gone", "music");
        processor->startTimer (60000);
        pollOnce();

        EXPECT_EQ (status.texts().back(), "Previous task no longer available");
        EXPECT_EQ (pendingId (*processor), "|");
        EXPECT_FALSE (processor->pendingTaskActive);
        EXPECT_FALSE (processor->isTimerRunning());
    }
}

TEST_F (TaskPollTest, AnAnswerForAReplacedTaskIsIgnored)
{
    serveTask (R"({"isComplete":true})");
    resumePendingTask (*processor, "new");

    processor->pollTaskStatus ("old", {});

    EXPECT_TRUE (status.texts().empty());
    EXPECT_TRUE (processor->pendingTaskActive);
    EXPECT_EQ (lastTaskId (*processor), "");
}

TEST_F (TaskPollTest, GivesUpOnTheTickAfterTheLastAttemptAndSkippedTicksDoNotCount)
{
    serveTask (R"({"status":"running"})");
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
    EXPECT_EQ (pendingId (*processor), "slow|");
    EXPECT_EQ (server.requests().size(), 2u);
}

// What the result URL serves decides the texts after "Complete! Loading...".
TEST_F (TaskPollTest, DownloadAndDecodeOutcomes)
{
    const auto goodWav = makeWav (48000.0, 1, 478, testTone);
    juce::MemoryBlock longer (goodWav);
    longer.append ("x", 1);
    const juce::MemoryBlock garbage ("this is not audio at all", 24);

    server.routes().Get ("/file/cut.wav", [&] (const httplib::Request&, httplib::Response& response)
                         {
                             // Announces the whole file, sends 500 bytes and drops the connection.
                             response.set_content_provider (goodWav.getSize(), "audio/wav", [&] (size_t offset, size_t, httplib::DataSink& sink)
                                                            {
                                                                if (offset > 0)
                                                                {
                                                                    // Lets the client take the first part as a started download.
                                                                    std::this_thread::sleep_for (std::chrono::milliseconds (300));
                                                                    return false;
                                                                }
                                                                sink.write (static_cast<const char*> (goodWav.getData()), 500);
                                                                return true;
                                                            }); });
    server.routes().Get (R"(/file/(\w+)\.wav)", [&] (const httplib::Request& request, httplib::Response& response)
                         {
                             const auto& which = request.matches[1];
                             const auto& bytes = which == "exact" ? goodWav : which == "longer" ? longer : garbage;
                             response.set_content (static_cast<const char*> (bytes.getData()), bytes.getSize(), "audio/wav"); });
    serveTask ("{}", 1);

    processor->pollLimits.maxResultDownloadBytes = (juce::int64) goodWav.getSize();
    const auto closedPort = juce::String ("http://127.0.0.1:9/file.wav");

    struct Case
    {
        const char* name;
        juce::String url;
        juce::String text;
        bool fileStays;
    };
    const std::vector<Case> cases {
        { "exactly at the byte limit", server.url ("/file/exact.wav"), "Loaded 0.0s audio", true },
        { "one byte past the limit", server.url ("/file/longer.wav"), "Download too large", false },
        { "not audio", server.url ("/file/junk.wav"), "Decode failed.", true },
        { "cut off mid-transfer", server.url ("/file/cut.wav"), kDownloadFailed, false },
        { "nobody listening", closedPort, kDownloadFailed, false },
        { "not a web address", "file:///etc/passwd.wav", kDownloadFailed, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        resultFile().deleteFile();
        setStatusAnswer (R"({"isComplete":true,"audioUrl":")" + c.url.toStdString() + R"(","tracks":[{"id":"1"},{"id":"2"}]})");

        resumePendingTask (*processor, "t");
        pollOnce();
        ASSERT_TRUE (status.waitFor ("Credits: 1"));

        // The credit refresh may post before or after the last text of the poll itself.
        auto texts = status.texts();
        texts.erase (std::find (texts.begin(), texts.end(), juce::String ("Credits: 1")));
        EXPECT_EQ (texts.back(), "2 tracks ready - A/B to compare");
        EXPECT_EQ (texts[texts.size() - 2], c.text);
        EXPECT_EQ (resultFile().existsAsFile(), c.fileStays);

        status.clear();
    }
}
