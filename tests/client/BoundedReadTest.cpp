// The bounded read of an answer: 10,485,760 bytes at most, a deadline from the start of reading that
// also ends a read waiting inside the stream, and a transfer that breaks off never passing for a
// whole body.

#include "client/BoundedRead.h"
#include "tests/client/ClientTest.h"

namespace
{
using namespace std::chrono_literals;
using vorn::test::Answer;
namespace expected = vorn::test::expected;

constexpr size_t kMaxBytes = 10485760;

class BoundedRead : public vorn::test::ClientTest
{
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        recordWaits();
    }
};

TEST_F (BoundedRead, BodyOfExactlyTheLimitIsReturnedWhole)
{
    server.enqueue ("/api/status", Answer::filled (kMaxBytes));

    const auto answer = client.getRequest ("/api/status?taskId=big");

    EXPECT_EQ ((size_t) answer.getNumBytesAsUTF8(), kMaxBytes);
    EXPECT_EQ (server.requestCount(), 1u);
    EXPECT_TRUE (waits().empty());
}

TEST_F (BoundedRead, OneByteMoreIsACutOffRead)
{
    server.always ("/api/status", Answer::filled (kMaxBytes + 1));
    setFailureCount (2);

    EXPECT_EQ (client.getRequest ("/api/status?taskId=big"), expected::timedOut);
    EXPECT_EQ (server.requestCount(), 2u);
    EXPECT_EQ (waits(), std::vector<int> { 1500 });
    EXPECT_EQ (failureCount(), 3);
}

TEST_F (BoundedRead, TimeBoundCutsABodyThatKeepsArriving)
{
    // The body keeps coming fast enough for the transport's own low-speed limit, for 6 s per attempt.
    vorn::clientTiming().maxResponseMs = 300;
    server.always ("/api/credits", Answer::trickle (120, 4096, 50ms));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ (client.getRequest ("/api/credits"), expected::timedOut);
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_EQ (server.requestCount(), 2u);
    EXPECT_EQ (waits(), std::vector<int> { 1500 });
    EXPECT_LT (elapsed, 5s) << "both attempts were cut long before their bodies ended";
}

TEST_F (BoundedRead, TimeBoundHoldsInsideAReadThatWaitsForATrickle)
{
    // 200 bytes a second keeps the transport's low-speed limit content, and one 8,192-byte read of
    // this answer would wait 40 s for its bytes.
    vorn::clientTiming().maxResponseMs = 1000;
    server.always ("/api/credits", Answer::trickle (400, 20, 100ms));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ (client.getRequest ("/api/credits"), expected::timedOut);
    const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();

    EXPECT_EQ (server.requestCount(), 2u);
    EXPECT_EQ (waits(), std::vector<int> { 1500 });
    EXPECT_LT (elapsedMs, 6000) << "each read ended about a second after its bound";
}

TEST_F (BoundedRead, TruncatedBodyIsNeverASuccess)
{
    // Content-Length announces more than arrives before the connection drops.
    server.always ("/api/credits", Answer::cutOff (R"({"credits":12345})", 5));

    EXPECT_EQ (client.getRequest ("/api/credits"), expected::timedOut);
    EXPECT_EQ (client.getCredits(), -1);
}

//==============================================================================
// The read loop itself, on in-memory streams.
struct ChunkCase
{
    const char* name;
    size_t bodyBytes;
    juce::int64 maxBytes;
    bool expectedAborted;
    size_t expectedKept;
};

void PrintTo (const ChunkCase& c, std::ostream* os) { *os << c.name; }

class ReadStreamBounded : public ::testing::TestWithParam<ChunkCase>
{
};

TEST_P (ReadStreamBounded, KeepsWholeChunksUpToTheLimit)
{
    const auto& c = GetParam();
    const std::string body (c.bodyBytes, 'z');
    juce::MemoryInputStream stream (body.data(), body.size(), false);
    const std::atomic<bool> cancelled { false };
    bool aborted = true;

    const auto text = vorn::readStreamBounded (stream, aborted, c.maxBytes, 30000, cancelled);

    EXPECT_EQ (aborted, c.expectedAborted);
    EXPECT_EQ ((size_t) text.length(), c.expectedKept);
}

INSTANTIATE_TEST_SUITE_P (Sizes,
                          ReadStreamBounded,
                          ::testing::Values (ChunkCase { "Empty", 0, 20000, false, 0 },
                                             ChunkCase { "OneChunk", 8192, 20000, false, 8192 },
                                             ChunkCase { "ExactlyTheLimit", 20000, 20000, false, 20000 },
                                             ChunkCase { "OverByOneKeepsTheChunksBefore", 20001, 20000, true, 16384 },
                                             ChunkCase { "FirstChunkTooLarge", 8192, 8191, true, 0 }),
                          vorn::test::caseName);

TEST (ReadStreamBoundedTime, ExactlyTheBoundStillReadsOneMoreChunk)
{
    // Each look at the clock moves it 10,000 ms: chunks are read at 10,000, 20,000 and 30,000 ms.
    juce::uint32 now = 0;
    vorn::clientTiming().millisecondCounter = [&now]
    {
        const auto current = now;
        now += 10000;
        return current;
    };

    const std::string body (5 * 8192, 'z');
    juce::MemoryInputStream stream (body.data(), body.size(), false);
    const std::atomic<bool> cancelled { false };
    bool aborted = false;

    const auto text = vorn::readStreamBounded (stream, aborted, 1 << 20, 30000, cancelled);
    vorn::resetClientTiming();

    EXPECT_TRUE (aborted);
    EXPECT_EQ (text.length(), 3 * 8192);
}

TEST (ReadStreamBoundedCancel, RaisedFlagStopsBeforeAnyRead)
{
    const std::string body (100, 'z');
    juce::MemoryInputStream stream (body.data(), body.size(), false);
    const std::atomic<bool> cancelled { true };
    bool aborted = false;

    EXPECT_TRUE (vorn::readStreamBounded (stream, aborted, 1 << 20, 30000, cancelled).isEmpty());
    EXPECT_TRUE (aborted);
    EXPECT_EQ (stream.getPosition(), 0);
}
} // namespace
