// Cancelling is scoped to one client: its reads stop at once, its later requests answer "Request
// cancelled" without connecting, and every other client of the process goes on untouched.

#include "client/LiveStreamRegistry.h"
#include "tests/client/ClientTest.h"
#include "tests/support/ClosedPort.h"

#include <future>

namespace
{
using namespace std::chrono_literals;
using vorn::test::Answer;
namespace expected = vorn::test::expected;

class Cancel : public vorn::test::ClientTest
{
protected:
    static bool waitForLiveStreams (size_t count)
    {
        for (auto waited = 0ms; waited < 5s; waited += 10ms)
        {
            if (vorn::streams::liveStreamCount() >= count)
                return true;

            std::this_thread::sleep_for (10ms);
        }

        return false;
    }
};

TEST_F (Cancel, StopsThisClientsReadAtOnceAndLeavesTheOtherClientReading)
{
    // Both answers trickle in; each client sits inside a read when the first one is cancelled.
    server.always ("/slow-a", Answer::trickle (100, 64, 100ms));
    server.always ("/slow-b", Answer::trickle (15, 64, 100ms));
    server.always ("/api/credits", Answer::json (200, R"({"credits":9})"));

    VornApiClient other;
    other.setServerUrl (server.url());

    auto cancelledRead = std::async (std::launch::async, [this]
                                     { return client.getRequest ("/slow-a"); });
    auto otherRead = std::async (std::launch::async, [&other]
                                 { return other.getRequest ("/slow-b"); });
    ASSERT_TRUE (waitForLiveStreams (2));

    const auto cancelledAt = std::chrono::steady_clock::now();
    client.cancelAllInFlight();

    ASSERT_EQ (cancelledRead.wait_for (3s), std::future_status::ready);
    EXPECT_LT (std::chrono::steady_clock::now() - cancelledAt, 1500ms);
    EXPECT_EQ (cancelledRead.get(), expected::cancelled);

    EXPECT_EQ (otherRead.get(), juce::String::repeatedString ("x", 15 * 64));
    EXPECT_EQ (other.getCredits(), 9);

    // The cancelled client's later requests never reach the server.
    EXPECT_EQ (client.getCredits(), -1);
    EXPECT_EQ (client.getRequest ("/api/credits"), expected::cancelled);
    EXPECT_EQ (server.requestsTo ("/api/credits").size(), 1u);
    EXPECT_EQ (vorn::streams::liveStreamCount(), 0u);
}

TEST_F (Cancel, RequestAfterTheCancelAnswersWithoutConnectingOrCounting)
{
    setFailureCount (2);
    client.cancelAllInFlight();

    EXPECT_EQ (client.getRequest ("/api/credits"), expected::cancelled);
    EXPECT_EQ (client.postRequest ("/api/login", "{}"), expected::cancelled);
    EXPECT_EQ (server.requestCount(), 0u);
    EXPECT_EQ (failureCount(), 2);
}

TEST_F (Cancel, OpenCircuitAnswersBeforeTheCancel)
{
    client.cancelAllInFlight();
    useManualClock (1000);
    vorn::circuit::setForTesting (1000, 5);

    EXPECT_EQ (client.getRequest ("/api/credits"), expected::circuitOpen);
}

// Every wait of a cancelled client's request ends at once, and what cut it short is not held against
// the server: the request answers "Request cancelled" and nothing is counted.
TEST_F (Cancel, RequestWaitingForTheAnswersHeadEndsAtOnce)
{
    server.enqueue ("/api/credits", Answer::json (200, R"({"credits":1})").after (1min));
    setFailureCount (2);

    auto request = std::async (std::launch::async, [this]
                               { return client.getRequest ("/api/credits"); });
    ASSERT_TRUE (server.waitForRequests (1, 5s));
    client.cancelAllInFlight();

    ASSERT_EQ (request.wait_for (2s), std::future_status::ready);
    EXPECT_EQ (request.get(), expected::cancelled);
    EXPECT_EQ (failureCount(), 2);
}

TEST_F (Cancel, RequestWaitingToRetryEndsAtOnceWithoutASecondAttempt)
{
    server.always ("/api/credits", Answer::json (429, R"({"retryAfter":60})"));
    setFailureCount (2);

    // The client's own wait, which tells the test when it has begun.
    std::promise<int> waitBegan;
    auto& timing = vorn::clientTiming();
    timing.waitBeforeRetry = [&waitBegan, wait = timing.waitBeforeRetry] (int ms, const juce::WaitableEvent& cancelled)
    {
        waitBegan.set_value (ms);
        wait (ms, cancelled);
    };

    auto request = std::async (std::launch::async, [this]
                               { return client.getRequest ("/api/credits"); });
    auto began = waitBegan.get_future();
    ASSERT_EQ (began.wait_for (5s), std::future_status::ready);
    EXPECT_EQ (began.get(), 60000);
    client.cancelAllInFlight();

    ASSERT_EQ (request.wait_for (2s), std::future_status::ready);
    EXPECT_EQ (request.get(), expected::cancelled);
    EXPECT_EQ (server.requestCount(), 1u);
    EXPECT_EQ (failureCount(), 2);
}

TEST_F (Cancel, ConnectionFailureFollowedByACancelMakesNoSecondAttempt)
{
    vorn::test::ClosedPort closed;
    client.setServerUrl (closed.url());
    setFailureCount (2);
    recordWaits ([this]
                 { client.cancelAllInFlight(); });

    EXPECT_EQ (client.getRequest ("/api/credits"), expected::cancelled);
    EXPECT_EQ (waits(), std::vector<int> { 1500 });
    EXPECT_EQ (failureCount(), 2);
}
} // namespace
