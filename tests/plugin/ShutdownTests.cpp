#include "plugin/CredentialsFile.h"
#include "plugin/PluginProcessor.h"
#include "tests/plugin/ScratchHome.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <chrono>

// Destroying a processor while its workers are busy.

namespace
{
using namespace std::chrono_literals;

class ProcessorShutdownTest : public testing::Test
{
protected:
    void SetUp() override { folder = brindlewave::test::freshAppDataFolder(); }

    juce::File folder;
};

TEST_F (ProcessorShutdownTest, CancelsAndJoinsASignInThatIsReadingTheAnswer)
{
    // The sign-in answer starts at once and would take 100 s to arrive in full.
    vorn::test::LoopbackServer server;
    server.always ("/api/login", vorn::test::Answer::trickle (1000, 1, 100ms));

    auto processor = std::make_unique<VornGeneratorProcessor>();
    processor->apiClient.setServerUrl (server.url());

    struct Outcome
    {
        std::atomic<bool> finished { false };
        LoginResult result;
        bool sawShuttingDown = false, hadSession = false, stored = false;
    } outcome;

    // What the sign-in job does: sign in, then store the pair unless the processor is going away.
    auto& p = *processor;
    p.launchProtectedGenThread ([&p, &outcome]
                                {
                                    outcome.result = p.apiClient.login ("ada", "secret");
                                    outcome.sawShuttingDown = p.shuttingDown;
                                    outcome.hadSession = p.apiClient.hasSession();

                                    if (outcome.result.success && ! p.shuttingDown)
                                        outcome.stored = vorn::credentials::writeCredentialsFile ("ada", "secret", "https://service.example");

                                    outcome.finished = true; });

    ASSERT_TRUE (server.waitForRequests (1, 30s));

    const auto start = std::chrono::steady_clock::now();
    processor.reset();
    const auto destruction = std::chrono::steady_clock::now() - start;

    EXPECT_TRUE (outcome.finished) << "joined before the destructor returned";
    EXPECT_TRUE (outcome.sawShuttingDown);
    EXPECT_FALSE (outcome.result.success);
    EXPECT_EQ (outcome.result.error, "Request cancelled");
    EXPECT_FALSE (outcome.hadSession);
    EXPECT_FALSE (outcome.stored);
    EXPECT_FALSE (folder.getChildFile ("credentials.json").exists());

    // The answer would only have been cut off by the client's 30-second read limit.
    EXPECT_LT (destruction, 20s);
}

TEST_F (ProcessorShutdownTest, JoinsAWorkerAddedWhileTheDestructorJoins)
{
    auto processor = std::make_unique<VornGeneratorProcessor>();
    auto& p = *processor;

    std::atomic<bool> lateWorkerFinished { false };
    std::atomic<bool> firstWorkerFinished { false };

    // Stands for a worker that had passed its own shutting-down test when the destructor began: it
    // adds its thread only once shutdown is under way.
    p.launchProtectedGenThread ([&p, &lateWorkerFinished, &firstWorkerFinished]
                                {
                                    while (! p.shuttingDown)
                                        std::this_thread::sleep_for (1ms);

                                    std::this_thread::sleep_for (50ms);
                                    {
                                        const std::lock_guard<std::mutex> lock (p.workerThreadsMutex);
                                        p.workerThreads.emplace_back ([&lateWorkerFinished]
                                                                      {
                                                                          std::this_thread::sleep_for (100ms);
                                                                          lateWorkerFinished = true; });
                                    }
                                    firstWorkerFinished = true; });

    const juce::WeakReference<VornGeneratorProcessor> weak (processor.get());
    processor.reset();

    EXPECT_TRUE (firstWorkerFinished);
    EXPECT_TRUE (lateWorkerFinished);
    EXPECT_EQ (weak.get(), nullptr);
}
} // namespace
