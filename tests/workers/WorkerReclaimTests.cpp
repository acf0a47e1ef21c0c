#include "WorkersTestSupport.h"

#include <thread>

using vorn::test::Answer;

// Workers that have finished are joined and dropped at the next launch or poll tick, so that a long
// session does not pile up ended threads; a worker still at work is left for the destructor to join.
namespace
{
class WorkerReclaimTest : public ProcessorTest
{
protected:
    size_t workerCount()
    {
        const std::lock_guard<std::mutex> lock (processor->workerThreadsMutex);
        return processor->workerThreads.size();
    }
};
} // namespace

TEST_F (WorkerReclaimTest, RepeatedSignInsAndPollsLeaveOnlyTheirLatestWorkers)
{
    server.always ("/api/login", Answer::json (200, R"({"success":true,"sessionId":"s","username":"ann","credits":5})"));
    server.always ("/api/status", Answer::json (200, R"({"status":"running"})"));
    resumePendingTask (*processor, "t");

    size_t mostWorkers = 0;

    for (int round = 1; round <= 10; ++round)
    {
        processor->login ("ann", "pw");
        pollOnce(); // a tick: reclaims, then launches a poll
        mostWorkers = std::max (mostWorkers, workerCount());

        ASSERT_TRUE (pumpMessagesUntil ([&]
                                        {
                                            const auto texts = status.texts();
                                            return std::count (texts.begin(), texts.end(), "Welcome ann! Credits: 5") == round; }));
    }

    // At most this round's two workers and the last round's two, still finishing.
    EXPECT_LE (mostWorkers, 4u);

    // A tick reclaims also when no task is pending.
    processor->pendingTaskActive = false;
    EXPECT_TRUE (pumpMessagesUntil ([this]
                                    {
                                        processor->timerCallback();
                                        return workerCount() == 0; }));
}

TEST_F (WorkerReclaimTest, AWorkerStillAtWorkIsLeftForTheDestructor)
{
    std::atomic<bool> release { false }, ended { false };

    // Released by the test, or after 5 s, so that a tick that wrongly waits for it fails, not hangs.
    processor->launchProtectedGenThread ([&release, &ended]
                                         {
                                             for (int i = 0; i < 5000 && ! release; ++i)
                                                 std::this_thread::sleep_for (std::chrono::milliseconds (1));

                                             ended = true; });
    processor->launchProtectedGenThread ([] {});

    ASSERT_TRUE (pumpMessagesUntil ([this]
                                    {
                                        processor->timerCallback();
                                        return workerCount() == 1; }));
    EXPECT_FALSE (ended) << "the tick waited for the worker at work";

    std::thread releaser ([&release]
                          {
                              std::this_thread::sleep_for (std::chrono::milliseconds (100));
                              release = true; });
    destroyProcessor();
    EXPECT_TRUE (ended) << "the destructor joined it";
    releaser.join();
}
