#include "WorkersTestSupport.h"

#include "tests/support/CaseName.h"
#include "tests/support/DroppedSynPort.h"
#include "tests/support/UnansweringServer.h"

#include <iostream>

// Destroying the processor while a request has not even got its connection: a peer that drops every
// SYN (the connect is never answered) or a TLS server that accepts and never says a word (the
// handshake never ends). The transport alone would wait there for the rest of the connect time-out,
// 15 s for a status request, 30 s for a sign-in, 60 s for the result download. The "[ measure  ]"
// lines give the time the destructor took.
namespace
{
using vorn::test::Answer;

// However the network behaves, destroying a processor returns within this bound.
constexpr double kPromptMs = 2000.0;

// How long the request has been waiting when the processor goes.
constexpr int kIntoTheWaitMs = 500;

// Longer than a dropped SYN takes to be sent again: a connect left open would show by then.
constexpr int kAfterwardsMs = 1200;

enum class Peer
{
    dropsSyns,
    neverHandshakes
};

enum class Request
{
    status,
    signIn,
    resultDownload
};

struct Case
{
    const char* name;
    Peer peer;
    Request request;
};

void PrintTo (const Case& c, std::ostream* out) { *out << c.name; }

class StalledConnectShutdownTest : public ProcessorTest,
                                   public testing::WithParamInterface<Case>
{
protected:
    void SetUp() override
    {
        ProcessorTest::SetUp();

        if (GetParam().peer == Peer::neverHandshakes)
        {
            silentTls = std::make_unique<vorn::test::UnansweringServer>();
            return;
        }

        droppedSyns = std::make_unique<vorn::test::DroppedSynPort>();

        if (! droppedSyns->isReady())
            GTEST_SKIP() << "no port that drops SYNs here: " << droppedSyns->whyNotReady();

        // The workers start from here on inside the port's private network: the service that
        // sends them on to the result must answer there.
        serviceInside = std::make_unique<vorn::test::LoopbackServer>();
    }

    /** Where the stalled request goes. */
    std::string peerUrl() const
    {
        return droppedSyns != nullptr ? droppedSyns->url() : "https://127.0.0.1:" + std::to_string (silentTls->port());
    }

    /** Connections the peer has seen begin: SYNs dropped (resends included), or connections accepted. */
    int attempts() const
    {
        return droppedSyns != nullptr ? droppedSyns->droppedSyns() : silentTls->connectionsAccepted();
    }

    vorn::test::LoopbackServer& service() { return serviceInside != nullptr ? *serviceInside : server; }

    /** Starts the request of this case; answers the status texts it posts before it connects. */
    std::vector<juce::String> start (Request request)
    {
        if (request == Request::signIn)
        {
            processor->apiClient.setServerUrl (peerUrl());
            processor->login ("ada", "secret");
            return { "Logging in..." };
        }

        if (request == Request::status)
        {
            processor->apiClient.setServerUrl (peerUrl());
            resumePendingTask (*processor, "t");
            processor->timerCallback();
            return {};
        }

        service().always ("/api/status", Answer::json (200, R"({"isComplete":true,"audioUrl":")" + peerUrl() + "/result.wav\"}"));
        processor->apiClient.setServerUrl (service().url());
        resumePendingTask (*processor, "t");
        processor->timerCallback();
        return { "Complete! Loading...", "Downloading audio..." };
    }

    std::unique_ptr<vorn::test::DroppedSynPort> droppedSyns;
    std::unique_ptr<vorn::test::LoopbackServer> serviceInside;
    std::unique_ptr<vorn::test::UnansweringServer> silentTls;
};
} // namespace

TEST_P (StalledConnectShutdownTest, DestroyingTheProcessorEndsTheWaitAtOnceAndNothingFollows)
{
    const auto postedBeforeTheWait = start (GetParam().request);
    const auto target = resultFile();

    ASSERT_TRUE (pumpMessagesUntil ([this]
                                    { return attempts() >= 1; },
                                    10000))
        << "the request never reached its peer";
    pumpMessagesFor (kIntoTheWaitMs);

    const auto ms = destroyProcessor();
    const auto attemptsAtTheEnd = attempts();
    std::cout << "[ measure  ] destroyed during " << GetParam().name << " in " << ms << " ms" << std::endl;

    EXPECT_LT (ms, kPromptMs);
    EXPECT_EQ (status.texts(), postedBeforeTheWait) << "nothing is posted once the wait has begun";
    EXPECT_FALSE (target.exists());

    // No second attempt, and the first one is over: a connect still open would send its SYN again,
    // a TLS connection would stay open.
    pumpMessagesFor (kAfterwardsMs);
    EXPECT_EQ (attempts(), attemptsAtTheEnd);

    if (silentTls != nullptr)
    {
        EXPECT_EQ (silentTls->connectionsAccepted(), 1);
        EXPECT_EQ (silentTls->openConnections(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P (EveryRequestAndPeer,
                          StalledConnectShutdownTest,
                          testing::Values (Case { "StatusRequestToAPortThatDropsSyns", Peer::dropsSyns, Request::status },
                                           Case { "SignInToAPortThatDropsSyns", Peer::dropsSyns, Request::signIn },
                                           Case { "ResultDownloadFromAPortThatDropsSyns", Peer::dropsSyns, Request::resultDownload },
                                           Case { "StatusRequestToATlsServerThatNeverAnswers", Peer::neverHandshakes, Request::status },
                                           Case { "SignInToATlsServerThatNeverAnswers", Peer::neverHandshakes, Request::signIn },
                                           Case { "ResultDownloadFromATlsServerThatNeverAnswers", Peer::neverHandshakes, Request::resultDownload }),
                          vorn::test::caseName);
