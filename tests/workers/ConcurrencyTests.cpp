#include "WorkersTestSupport.h"

#include "client/ClientTiming.h"

// The workers and the poll running while a host thread saves and restores the plug-in state over and
// over, and while their network waits are ended from other threads. Meant for the ThreadSanitizer
// build (CTest label "concurrency"): the assertions only check that the work ends, the sanitizer
// checks how the threads shared the fields on the way.

using vorn::test::Answer;

namespace
{
class ConcurrencyTest : public ProcessorTest
{
protected:
    void SetUp() override
    {
        ProcessorTest::SetUp();

        const auto wav = makeWav (44100.0, 2, 4410, [] (int, int i)
                                  { return (float) (i % 100) / 100.0f; });
        server.always ("/api/status", Answer::json (200, R"({"isComplete":true,"audioUrl":")" + server.url() + R"(/r.wav","tracks":[{"id":"1","audioUrl":"a"},{"id":"2","audioUrl":"b"}]})"));
        server.enqueue ("/api/status", { Answer::json (200, R"({"status":"running"})"), Answer::json (200, R"({"status":"running"})") });
        server.always ("/r.wav", Answer::binary (wav, "audio/wav").inChunks (4, std::chrono::milliseconds (20)));
        server.always ("/api/credits", Answer::json (200, R"({"credits":3})"));
        server.always ("/api/login", Answer::json (200, R"({"success":true,"sessionId":"s","username":"u","credits":2})"));

        processor->hostSampleRate = 48000.0;
        processor->pollLimits.pollIntervalMs = 5;
    }

    /** Saves the processor's state and restores it into the processor itself and into `other`, until
        `stop` is raised.
    */
    void startHostThread (VornGeneratorProcessor& other)
    {
        hostThread = std::thread ([this, &other]
                                  {
                                      while (! stopHost)
                                      {
                                          juce::MemoryBlock block;
                                          processor->getStateInformation (block);
                                          processor->setStateInformation (block.getData(), (int) block.getSize());
                                          other.setStateInformation (block.getData(), (int) block.getSize());
                                          ++hostRounds;
                                      } });
    }

    void stopHostThread()
    {
        stopHost = true;

        if (hostThread.joinable())
            hostThread.join();
    }

    void TearDown() override
    {
        stopHostThread();
        ProcessorTest::TearDown();
    }

    std::thread hostThread;
    std::atomic<bool> stopHost { false };
    std::atomic<int> hostRounds { 0 };
};
} // namespace

TEST_F (ConcurrencyTest, WorkersAndPollBesideTheStateWriterAndReader)
{
    VornGeneratorProcessor other;
    startHostThread (other);

    resumePendingTask (*processor, "task");
    processor->startTimer (processor->pollLimits.pollIntervalMs);

    for (int i = 0; i < 4; ++i)
    {
        processor->login ("u", "p");
        processor->refreshCredits();
    }

    ASSERT_TRUE (status.waitFor ("Loaded 0.1s audio"));
    ASSERT_TRUE (pumpMessagesUntil ([this]
                                    { return hostRounds > 10; }));
    stopHostThread();

    // A restore from a block saved during the poll may resume the task once more; let that end too.
    EXPECT_TRUE (pumpMessagesUntil ([this]
                                    { return ! processor->pendingTaskActive && ! processor->pollInFlight; }));
}

TEST_F (ConcurrencyTest, DestroyedWhileWorkersPollAndTheHostSavesState)
{
    VornGeneratorProcessor other;
    startHostThread (other);

    server.always ("/r.wav", Answer::trickle (200, 8192, std::chrono::milliseconds (20)));
    resumePendingTask (*processor, "task");
    processor->startTimer (processor->pollLimits.pollIntervalMs);
    processor->login ("u", "p");

    ASSERT_TRUE (status.waitFor ("Downloading audio..."));
    processor->login ("u", "p");
    stopHostThread(); // a host never saves or restores a plug-in it is destroying

    destroyProcessor();
    EXPECT_FALSE (status.contains ("Loaded 0.1s audio"));
}

// Every kind of network wait ended from another thread while the readers look at their streams: a
// sign-in waiting for the answer's head, a credit request waiting a minute to retry, and status reads
// cut by their deadline, then all of them by the destructor.
TEST_F (ConcurrencyTest, DestroyedWhileRequestsConnectReadAndWaitToRetry)
{
    vorn::clientTiming().maxResponseMs = 300;
    server.always ("/api/login", Answer::json (200, "{}").after (std::chrono::minutes (1)));
    server.always ("/api/credits", Answer::json (429, R"({"retryAfter":60})"));
    server.always ("/api/status", Answer::trickle (1000, 20, std::chrono::milliseconds (100)));

    resumePendingTask (*processor, "task");
    processor->startTimer (processor->pollLimits.pollIntervalMs);
    processor->login ("u", "p");
    processor->refreshCredits();

    // Two polls answer "running"; the third one's reads are cut by their deadline, twice.
    ASSERT_TRUE (pumpMessagesUntil ([this]
                                    { return server.requestsTo ("/api/status").size() >= 4; }));

    EXPECT_LT (destroyProcessor(), 2000.0);
}
