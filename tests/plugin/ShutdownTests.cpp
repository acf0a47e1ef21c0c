#include "plugin/CredentialsFile.h"
#include "plugin/PluginProcessor.h"
#include "tests/plugin/ScratchHome.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>

// Destroying a processor while its workers are busy.

namespace
{
using namespace std::chrono_literals;

/** A loopback server whose sign-in answer starts and never ends, until the server stops. */
class StalledSignInServer
{
public:
    StalledSignInServer()
    {
        server.Post ("/api/login", [this] (const httplib::Request&, httplib::Response& response)
                     { response.set_chunked_content_provider ("application/json", [this] (size_t offset, httplib::DataSink& sink)
                                                              { return sendSomeBody (offset, sink); }); });

        port = server.bind_to_any_port ("127.0.0.1");
        listener = std::thread ([this]
                                { server.listen_after_bind(); });
    }

    ~StalledSignInServer()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            stopping = true;
        }
        changed.notify_all();
        server.stop();
        listener.join();
    }

    juce::String url() const { return "http://127.0.0.1:" + juce::String (port); }

    /** Waits until the answer's first bytes went out. */
    bool waitForBodyStarted (std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, limit, [this]
                                 { return bodyStarted; });
    }

private:
    bool sendSomeBody (size_t offset, httplib::DataSink& sink)
    {
        // A valid start of a successful answer, then white space now and then, forever.
        const std::string text = offset == 0 ? R"({"success": true, "sessionId": "stalled")" : " ";

        if (! sink.write (text.data(), text.size()))
            return false;

        std::unique_lock<std::mutex> lock (mutex);
        bodyStarted = true;
        changed.notify_all();
        changed.wait_for (lock, 100ms, [this]
                          { return stopping; });
        return ! stopping;
    }

    httplib::Server server;
    int port = 0;
    std::thread listener;

    std::mutex mutex;
    std::condition_variable changed;
    bool bodyStarted = false, stopping = false;
};

class ProcessorShutdownTest : public testing::Test
{
protected:
    void SetUp() override { folder = brindlewave::test::freshAppDataFolder(); }

    juce::File folder;
};

TEST_F (ProcessorShutdownTest, CancelsAndJoinsASignInThatIsReadingTheAnswer)
{
    StalledSignInServer server;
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
                                        outcome.stored = vorn::credentials::writeCredentialsFile ("ada", "secret");

                                    outcome.finished = true; });

    ASSERT_TRUE (server.waitForBodyStarted (30s));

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
