#include "WorkersTestSupport.h"

#include "tests/support/HeldNameLookups.h"
#include "tests/workers/ResultAudioFiles.h"

#include <malloc.h>

using vorn::test::Answer;

// Destroying the processor while its workers wait on the network: nothing further is stored or
// posted, and the destructor returns once the workers notice. The "[ measure  ]" lines give the time.
namespace
{
// However the network behaves, destroying a processor returns within this bound.
constexpr double kPromptMs = 2000.0;

// A decode stops within one block, a few milliseconds of work: far below what decoding a long result
// whole takes even on a fast machine (close to a second for ten minutes of FLAC, more for WAV and MP3).
constexpr double kDecodeStopMs = 500.0;

class ShutdownTest : public ProcessorTest
{
protected:
    void completeWithResultAt (const std::string& path)
    {
        server.always ("/api/status", Answer::json (200, R"({"isComplete":true,"audioUrl":")" + server.url() + path + "\"}"));
    }

    void startPollAndWaitFor (const std::string& path)
    {
        resumePendingTask (*processor, "t");
        processor->timerCallback();
        ASSERT_TRUE (pumpMessagesUntil ([&]
                                        { return ! server.requestsTo (path).empty(); }));
        std::this_thread::sleep_for (std::chrono::milliseconds (300)); // the answer is being read
    }

    double destroyAndReport (const char* what)
    {
        const auto ms = destroyProcessor();
        std::cout << "[ measure  ] destroyed " << what << " in " << ms << " ms" << std::endl;
        return ms;
    }

    // An answer whose first half comes at once and whose second half would come after a minute.
    static Answer stalledHalfWay (std::string body) { return Answer::json (200, std::move (body)).inChunks (2, std::chrono::minutes (1)); }
};
} // namespace

TEST_F (ShutdownTest, DuringAStatusRequestBeingRead)
{
    server.always ("/api/status", stalledHalfWay (R"({"status":"running"})"));
    startPollAndWaitFor ("/api/status");

    EXPECT_LT (destroyAndReport ("during a status read"), kPromptMs);
    EXPECT_TRUE (status.texts().empty());
}

TEST_F (ShutdownTest, DuringTheResultDownload)
{
    completeWithResultAt ("/slow.wav");
    server.always ("/slow.wav", Answer::trickle (1000, 8192, std::chrono::milliseconds (100)));
    startPollAndWaitFor ("/slow.wav");

    // The copy has begun once the first bytes are in the file; on a loaded machine that may take a
    // while after the server saw the request.
    const auto target = resultFile();
    ASSERT_TRUE (pumpMessagesUntil ([&]
                                    { return target.getSize() > 0; }));

    EXPECT_LT (destroyAndReport ("during the result download"), kPromptMs);
    EXPECT_EQ (status.texts(), (std::vector<juce::String> { "Complete! Loading...", "Downloading audio..." }));
    EXPECT_FALSE (target.exists());
}

TEST_F (ShutdownTest, ATimerStopPostedBeforeDestructionFindsTheProcessorGone)
{
    server.always ("/api/status", Answer::json (200, R"({"isComplete":true})"));
    resumePendingTask (*processor, "t");

    processor->pollTaskStatus ("t", {}); // posts the stop of the timer
    destroyProcessor();

    pumpMessagesFor (50);
    EXPECT_EQ (status.texts(), (std::vector<juce::String> { "Done!" }));
}

// The worst cases: once the processor is being destroyed, no wait of the network holds it up, whether
// the service sends nothing at all, a result download stalls or the service asks for a minute's pause.
TEST_F (ShutdownTest, WhileTheStatusRequestWaitsForItsFirstByte)
{
    server.always ("/api/status", Answer::json (200, "{}").after (std::chrono::minutes (2)));
    startPollAndWaitFor ("/api/status");

    EXPECT_LT (destroyAndReport ("while the status request waits for its first byte"), kPromptMs);
    EXPECT_TRUE (status.texts().empty());
}

TEST_F (ShutdownTest, WhileTheResultDownloadStalls)
{
    completeWithResultAt ("/stalled.wav");
    server.always ("/stalled.wav", stalledHalfWay (std::string (200, 'x')));
    startPollAndWaitFor ("/stalled.wav");
    const auto target = resultFile();

    EXPECT_LT (destroyAndReport ("while the result download stalls"), kPromptMs);
    EXPECT_EQ (status.texts(), (std::vector<juce::String> { "Complete! Loading...", "Downloading audio..." }));
    EXPECT_FALSE (target.exists());
}

TEST_F (ShutdownTest, WhileTheStatusRequestWaitsToRetryAfterA429)
{
    server.always ("/api/status", Answer::json (429, R"({"retryAfter":60})"));
    startPollAndWaitFor ("/api/status");

    EXPECT_LT (destroyAndReport ("while the status request waits 60 s to retry after a 429"), kPromptMs);
    EXPECT_TRUE (status.texts().empty());
    EXPECT_EQ (server.requestsTo ("/api/status").size(), 1u) << "no second attempt";
}

// The request has not even found its server: the name lookup hangs. Cancelling the request leaves
// the lookup to end on its own rather than waiting for it with every stream of the host held up.
TEST_F (ShutdownTest, WhileTheStatusRequestWaitsForANameLookup)
{
    vorn::test::HeldNameLookups lookups;

    if (! lookups.isReady())
        GTEST_SKIP() << "no name lookups that hang here: " << lookups.whyNotReady();

    processor->apiClient.setServerUrl ("http://service.held-lookup.test");
    resumePendingTask (*processor, "t");
    processor->timerCallback();
    ASSERT_TRUE (lookups.waitForQueries (1));

    EXPECT_LT (destroyAndReport ("while the status request waits for a name lookup"), kPromptMs);
    EXPECT_TRUE (lookups.isHolding()) << "the destructor waited until the lookup was answered";
    EXPECT_TRUE (status.texts().empty());
}

//==============================================================================
namespace
{
// Bytes the program holds from the heap, large blocks included.
size_t heapInUse()
{
    const auto info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

class DestroyWhileDecodingTest : public ShutdownTest,
                                 public testing::WithParamInterface<result_files::Format>
{
};
} // namespace

// Ten minutes of stereo at 44.1 kHz for a 48 kHz host: the longest result there is, read and
// resampled. The destructor does not wait for the decode, and what the decode held is given back.
TEST_P (DestroyWhileDecodingTest, ALongResultStopsWithinABlock)
{
    const auto format = GetParam();
    const auto extension = result_files::extensionOf (format);
    const auto source = result_files::makeToneFile (scratch->temp().getChildFile ("fixtures"), format, 44100.0, 2, 600.0);
    ASSERT_TRUE (source.existsAsFile());

    const auto path = ("/result" + extension).toStdString();
    server.always (path, Answer::file (source, result_files::contentTypeOf (format)));
    completeWithResultAt (path);
    processor->hostSampleRate = 48000.0;
    resumePendingTask (*processor, "t");
    const auto heapBefore = heapInUse();

    processor->timerCallback();
    ASSERT_TRUE (status.waitFor ("Decoding audio..."));
    std::this_thread::sleep_for (std::chrono::milliseconds (50));

    EXPECT_LT (destroyAndReport (("50 ms into the decode of a 10-minute " + extension.substring (1)).toRawUTF8()), kDecodeStopMs);
    EXPECT_EQ (status.texts(), (std::vector<juce::String> { "Complete! Loading...", "Downloading audio...", "Decoding audio..." }));

    // The samples of the file and the resampled result take about 210 and 230 MB. The server's
    // thread lets go of its own copy of the answer (the whole file) in its own time after the last
    // byte has gone out, so the heap is given time to come down to the bound.
    const auto bound = heapBefore + 1024 * 1024;
    auto heapAfter = heapInUse();
    pumpMessagesUntil ([&]
                       { return (heapAfter = heapInUse()) < bound; });
    EXPECT_LT (heapAfter, bound) << heapBefore << " bytes before, " << heapAfter << " after";
}

INSTANTIATE_TEST_SUITE_P (Formats,
                          DestroyWhileDecodingTest,
                          testing::Values (result_files::Format::wav, result_files::Format::flac, result_files::Format::mp3),
                          [] (const auto& testCase)
                          { return result_files::extensionOf (testCase.param).substring (1).toStdString(); });
