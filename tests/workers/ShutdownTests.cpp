#include "WorkersTestSupport.h"

// Destroying the processor while its workers wait on the network: nothing further is stored or
// posted, and the destructor returns once the workers notice. The "[ measure  ]" lines give the time.
namespace
{
class ShutdownTest : public ProcessorTest
{
protected:
    void TearDown() override
    {
        serverMayFinish = true;
        ProcessorTest::TearDown();
    }

    /** Answers with `firstPart` at once, then holds the rest back until the test ends. */
    void serveStalled (const std::string& path, const std::string& firstPart)
    {
        server.routes().Get (path, [this, firstPart] (const httplib::Request&, httplib::Response& response)
                             { response.set_chunked_content_provider ("application/octet-stream", [this, firstPart] (size_t offset, httplib::DataSink& sink)
                                                                      {
                                                                            if (offset == 0)
                                                                            {
                                                                                requestsSeen++;
                                                                                return firstPart.empty() || sink.write (firstPart.data(), firstPart.size());
                                                                            }
                                                                            while (! serverMayFinish && sink.is_writable())
                                                                                std::this_thread::sleep_for (std::chrono::milliseconds (10));
                                                                            return false; }); });
    }

    double destroyAndReport (const char* what)
    {
        const auto ms = destroyProcessor();
        std::cout << "[ measure  ] destroyed " << what << " in " << ms << " ms" << std::endl;
        return ms;
    }

    std::atomic<bool> serverMayFinish { false };
    std::atomic<int> requestsSeen { 0 };
};
} // namespace

TEST_F (ShutdownTest, DuringAStatusRequestBeingRead)
{
    serveStalled ("/api/status", "{");
    serve();
    resumePendingTask (*processor, "t");
    processor->timerCallback();
    ASSERT_TRUE (pumpMessagesUntil ([this]
                                    { return requestsSeen > 0; }));
    std::this_thread::sleep_for (std::chrono::milliseconds (200));

    EXPECT_LT (destroyAndReport ("during a status read"), 10000.0);
    EXPECT_TRUE (status.texts().empty());
}

TEST_F (ShutdownTest, DuringTheResultDownload)
{
    // The result arrives at about 80 kB/s: the download is running when the processor goes.
    server.routes().Get ("/api/status", [this] (const httplib::Request&, httplib::Response& response)
                         { response.set_content (R"({"isComplete":true,"audioUrl":")" + server.url ("/slow.wav").toStdString() + "\"}", "application/json"); });
    server.routes().Get ("/slow.wav", [this] (const httplib::Request&, httplib::Response& response)
                         { response.set_content_provider (50000000, "audio/wav", [this] (size_t, size_t, httplib::DataSink& sink)
                                                          {
                                                                static const std::string block (8192, 'x');
                                                                requestsSeen++;
                                                                std::this_thread::sleep_for (std::chrono::milliseconds (100));
                                                                return ! serverMayFinish && sink.write (block.data(), block.size()); }); });
    serve();
    resumePendingTask (*processor, "t");
    processor->timerCallback();
    ASSERT_TRUE (pumpMessagesUntil ([this]
                                    { return requestsSeen > 5; }));

    juce::File target;
    {
        const std::lock_guard<std::mutex> lock (processor->stateMutex);
        target = scratch->temp().getChildFile ("vorn_gen_" + processor->instanceId + ".wav");
    }
    EXPECT_GT (target.getSize(), 0);

    EXPECT_LT (destroyAndReport ("during the result download"), 10000.0);
    EXPECT_EQ (status.texts(), (std::vector<juce::String> { "Complete! Loading...", "Downloading audio..." }));
    EXPECT_FALSE (target.exists());
}

TEST_F (ShutdownTest, ATimerStopPostedBeforeDestructionFindsTheProcessorGone)
{
    server.routes().Get ("/api/status", [] (const httplib::Request&, httplib::Response& response)
                         { response.set_content (R"({"isComplete":true})", "application/json"); });
    serve();
    resumePendingTask (*processor, "t");

    processor->pollTaskStatus ("t", {}); // posts the stop of the timer
    destroyProcessor();

    pumpMessagesUntil ([]
                       { return false; },
                       50);
    EXPECT_EQ (status.texts(), (std::vector<juce::String> { "Done!" }));
}

// The slowest cases, measured on demand (--gtest_also_run_disabled_tests): a service that accepts the
// status request but never sends a byte, and a result download that stalls half-way.
TEST_F (ShutdownTest, DISABLED_WorstCaseStatusServerSilent)
{
    serveStalled ("/api/status", "");
    serve();
    resumePendingTask (*processor, "t");
    processor->timerCallback();
    ASSERT_TRUE (pumpMessagesUntil ([this]
                                    { return requestsSeen > 0; }));

    destroyAndReport ("while the status request waits for its first byte");
}

TEST_F (ShutdownTest, DISABLED_WorstCaseResultDownloadStalled)
{
    server.routes().Get ("/api/status", [this] (const httplib::Request&, httplib::Response& response)
                         { response.set_content (R"({"isComplete":true,"audioUrl":")" + server.url ("/stalled.wav").toStdString() + "\"}", "application/json"); });
    serveStalled ("/stalled.wav", std::string (100, 'x'));
    serve();
    resumePendingTask (*processor, "t");
    processor->timerCallback();
    ASSERT_TRUE (pumpMessagesUntil ([this]
                                    { return requestsSeen > 0; }));
    std::this_thread::sleep_for (std::chrono::milliseconds (200));

    destroyAndReport ("while the result download stalls");
}
