// The process-wide circuit breaker: five failed requests in a row open it, an open circuit answers at
// once, and it closes 30,000 ms after its (last) opening, counted on the 32-bit millisecond counter
// across its wrap. The clock and the retry sleep are the test's.

#include "tests/client/ClientTest.h"
#include "tests/support/ClosedPort.h"
#include "tests/support/TempFolder.h"

namespace
{
using vorn::test::Answer;
namespace expected = vorn::test::expected;
namespace circuit = vorn::circuit;

constexpr juce::uint32 kWindowMs = 30000;

class CircuitBreaker : public vorn::test::ClientTest
{
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        recordWaits();
    }

    /** Opens the circuit at `openedAt` as five failures would have. */
    void openAt (juce::uint32 openedAt)
    {
        setClock (openedAt);
        circuit::setForTesting (openedAt, 5);
    }
};

TEST_F (CircuitBreaker, FiveFailedRequestsOpenItAndTheNextIsAnsweredWithoutConnecting)
{
    useManualClock (70000);
    vorn::test::ClosedPort closed;
    client.setServerUrl (closed.url());

    for (int failure = 1; failure <= 4; ++failure)
    {
        EXPECT_EQ (client.getRequest ("/api/credits"), expected::getNotReachable);
        EXPECT_EQ (circuit::snapshot().consecutiveFailures, failure);
        EXPECT_EQ (circuit::snapshot().openedAtMs, 0u);
    }

    setClock (71234);
    EXPECT_EQ (client.getRequest ("/api/credits"), expected::getNotReachable);
    EXPECT_EQ (circuit::snapshot().openedAtMs, 71234u);
    EXPECT_EQ (waits(), std::vector<int> (5, 1500)) << "each request made two attempts, 1,500 ms apart";

    // A live server now, but the open circuit answers every request itself.
    client.setServerUrl (server.url());
    EXPECT_EQ (client.getRequest ("/api/credits"), expected::circuitOpen);
    EXPECT_EQ (client.postRequest ("/api/login", "{}"), expected::circuitOpen);
    EXPECT_EQ (server.requestCount(), 0u);
    EXPECT_EQ (waits().size(), 5u);
    EXPECT_EQ (circuit::snapshot().consecutiveFailures, 5) << "an answer of the open circuit counts nothing";
}

TEST_F (CircuitBreaker, AnotherClientFindsItOpenToo)
{
    useManualClock (1000);
    openAt (1000);

    VornApiClient other;
    other.setServerUrl (server.url());
    EXPECT_EQ (other.getRequest ("/api/credits"), expected::circuitOpen);
    EXPECT_EQ (server.requestCount(), 0u);
}

//==============================================================================
class CircuitWindow : public CircuitBreaker,
                      public ::testing::WithParamInterface<juce::uint32>
{
};

TEST_P (CircuitWindow, StaysOpenForExactlyTheWindowThenOneFailureCountsOne)
{
    const auto openedAt = GetParam();
    useManualClock (openedAt);
    openAt (openedAt);

    setClock (openedAt + kWindowMs - 1); // wraps past 0 for openings near the counter's end
    EXPECT_EQ (client.getRequest ("/api/credits"), expected::circuitOpen);
    EXPECT_EQ (server.requestCount(), 0u);

    setClock (openedAt + kWindowMs);
    server.enqueue ("/api/credits", { Answer::json (503, "{}"), Answer::json (503, "{}") });
    EXPECT_EQ (client.getRequest ("/api/credits"), expected::serverUnavailable);
    EXPECT_EQ (server.requestCount(), 2u);

    const auto after = circuit::snapshot();
    EXPECT_EQ (after.consecutiveFailures, 1) << "not 6: the expired circuit started from nothing";
    EXPECT_EQ (after.openedAtMs, 0u);
}

INSTANTIATE_TEST_SUITE_P (OpeningTimes,
                          CircuitWindow,
                          ::testing::Values (5000u, 0xfffff000u, 0xffffffffu, 0xffff8ad0u),
                          [] (const auto& param)
                          { return "At" + std::to_string (param.param); });

//==============================================================================
TEST_F (CircuitBreaker, FailureWhileOpenRestampsTheOpening)
{
    useManualClock (100000);
    setFailureCount (4);
    server.enqueue ("/api/credits", { Answer::json (503, "{}"), Answer::json (503, "{}") });

    // The request has passed its circuit check; other requests open the circuit while it waits to retry.
    recordWaits ([this]
                 {
                     circuit::setForTesting (100000, 5);
                     setClock (110000); });

    EXPECT_EQ (client.getRequest ("/api/credits"), expected::serverUnavailable);

    const auto after = circuit::snapshot();
    EXPECT_EQ (after.openedAtMs, 110000u);
    EXPECT_EQ (after.consecutiveFailures, 6) << "the count is not capped";

    setClock (110000 + kWindowMs - 1);
    EXPECT_EQ (client.getRequest ("/api/credits"), expected::circuitOpen);
}

TEST_F (CircuitBreaker, AnswerOfARequestThatStartedBeforeTheOpeningClosesIt)
{
    useManualClock (100000);
    server.enqueue ("/api/credits", { Answer::json (503, "{}"), Answer::json (404, "{}") });
    recordWaits ([]
                 { circuit::setForTesting (100000, 5); });

    EXPECT_EQ (client.getRequest ("/api/credits"), expected::notFound);

    const auto after = circuit::snapshot();
    EXPECT_EQ (after.openedAtMs, 0u);
    EXPECT_EQ (after.consecutiveFailures, 0);
}

TEST_F (CircuitBreaker, ResetKeepsItFromOpeningOnTheNextFailure)
{
    vorn::test::ClosedPort closed;
    setFailureCount (4);
    server.enqueue ("/api/credits", Answer::json (404, "{}"));
    client.getRequest ("/api/credits");

    client.setServerUrl (closed.url());
    client.getRequest ("/api/credits");

    EXPECT_EQ (circuit::snapshot().consecutiveFailures, 1);
    EXPECT_EQ (circuit::snapshot().openedAtMs, 0u);
}

TEST_F (CircuitBreaker, AnswerWithoutHttpStatusLeavesItAlone)
{
    // A file URL gives a stream without any status: its body is passed on and the breaker untouched.
    vorn::test::TempFolder folder;
    ASSERT_TRUE (folder.child ("api/credits").create());
    ASSERT_TRUE (folder.child ("api/credits").replaceWithText (R"({"credits":3})"));
    client.setServerUrl (juce::URL (folder.path()).toString (false));
    setFailureCount (3);

    EXPECT_EQ (client.getRequest ("/api/credits"), R"({"credits":3})");
    EXPECT_EQ (failureCount(), 3);
}
} // namespace
