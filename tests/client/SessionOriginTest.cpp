// A session id is a bearer token of the server that issued it: it is sent to no other server, also
// when a restored project or a sign-in racing a restore points the client elsewhere.

#include "tests/client/ClientTest.h"

#include <future>

namespace
{
using namespace std::chrono_literals;
using vorn::test::Answer;
using vorn::test::LoopbackServer;

std::string loginAnswerWith (const std::string& sessionId)
{
    return R"({"success":true,"sessionId":")" + sessionId + R"(","username":"ann","credits":1})";
}

class SessionOrigin : public vorn::test::ClientTest
{
protected:
    void signInAt (LoopbackServer& at, const std::string& sessionId)
    {
        client.setServerUrl (at.url());
        at.enqueue ("/api/login", Answer::json (200, loginAnswerWith (sessionId)));
        ASSERT_TRUE (client.login ("ann", "pw").success);
        ASSERT_EQ (client.getSessionId(), juce::String (sessionId));
    }

    /** The session header of a credits request to `at`; "(none)" when none was sent. */
    std::string sessionSentTo (LoopbackServer& at)
    {
        const auto before = at.requestsTo ("/api/credits").size();
        client.getRequest ("/api/credits");
        const auto received = at.requestsTo ("/api/credits");

        if (received.size() != before + 1)
            return "(no request)";

        const auto& request = received.back();
        return request.hasHeader ("X-Session-Id") ? request.header ("X-Session-Id") : "(none)";
    }

    LoopbackServer other;
};

TEST_F (SessionOrigin, AnotherServerGetsNoSessionAndSigningInThereWorksAsBefore)
{
    server.always ("/api/credits", Answer::json (200, R"({"credits":1})"));
    other.always ("/api/credits", Answer::json (200, R"({"credits":1})"));

    signInAt (server, "session-of-a");
    EXPECT_EQ (sessionSentTo (server), "session-of-a");

    EXPECT_TRUE (client.setServerUrl (other.url())) << "moving to another server signs out";
    EXPECT_FALSE (client.hasSession());
    EXPECT_EQ (sessionSentTo (other), "(none)");

    signInAt (other, "session-of-b");
    EXPECT_EQ (sessionSentTo (other), "session-of-b");

    // And back: the first server's session is gone for good, the second's never reaches it.
    EXPECT_TRUE (client.setServerUrl (server.url()));
    EXPECT_EQ (sessionSentTo (server), "(none)");
}

TEST_F (SessionOrigin, AnotherAddressOfTheSameOriginKeepsTheSession)
{
    server.always ("/api/credits", Answer::json (200, R"({"credits":1})"));
    signInAt (server, "kept");

    const juce::String url (server.url());
    const auto port = juce::String (server.port());

    // The same scheme, host and port, however written: still the server that issued the session.
    for (const auto& sameOrigin : { url, url + "/", "HTTP://127.0.0.1:" + port, "http://user@127.0.0.1:" + port, url + "/base" })
    {
        SCOPED_TRACE (sameOrigin);
        EXPECT_FALSE (client.setServerUrl (sameOrigin));
        EXPECT_EQ (client.getSessionId(), "kept");
    }

    client.setServerUrl (url);
    EXPECT_EQ (sessionSentTo (server), "kept");

    // Another port, scheme or host is another origin.
    for (const auto& otherOrigin : { "http://127.0.0.1:" + juce::String (server.port() + 1), "https://127.0.0.1:" + port, "http://localhost:" + port })
    {
        SCOPED_TRACE (otherOrigin);
        client.setServerUrl (url);
        signInAt (server, "kept");
        EXPECT_TRUE (client.setServerUrl (otherOrigin));
        EXPECT_FALSE (client.hasSession());
    }
}

TEST_F (SessionOrigin, WithoutASessionThereIsNothingToDrop)
{
    EXPECT_FALSE (client.setServerUrl (other.url()));
    EXPECT_FALSE (client.setServerUrl ("not a url"));
}

TEST_F (SessionOrigin, ASignInAnsweredAfterTheServerChangedKeepsNoSession)
{
    other.always ("/api/credits", Answer::json (200, R"({"credits":1})"));
    server.enqueue ("/api/login", Answer::json (200, loginAnswerWith ("late")).after (1500ms));
    client.setServerUrl (server.url());

    auto signIn = std::async (std::launch::async, [this]
                              { return client.login ("ann", "pw"); });
    ASSERT_TRUE (server.waitForRequests (1, 10s));

    // A project of another server is restored while the first server's answer is on its way.
    client.setServerUrl (other.url());
    const auto result = signIn.get();

    EXPECT_FALSE (result.success);
    EXPECT_EQ (result.error, "Request cancelled");
    EXPECT_FALSE (client.hasSession());
    EXPECT_EQ (sessionSentTo (other), "(none)");
}
// The issuing server may send a request on elsewhere: the request follows, the session does not
// (the transport on its own would send every header line of ours along).
TEST_F (SessionOrigin, ARedirectTakesTheSessionOnlyBackToItsServer)
{
    signInAt (server, "issued-by-a");
    other.always ("/elsewhere", Answer::json (302, "{}").withHeader ("Location", server.url() + "/back"));
    server.always ("/back", Answer::json (200, R"({"credits":4})"));
    server.always ("/api/credits", Answer::json (302, "{}").withHeader ("Location", other.url() + "/elsewhere"));

    EXPECT_EQ (client.getCredits(), 4);

    const auto atOther = other.requestsTo ("/elsewhere");
    ASSERT_EQ (atOther.size(), 1u);
    EXPECT_FALSE (atOther[0].hasHeader ("X-Session-Id")) << "sent: " << atOther[0].header ("X-Session-Id");

    const auto backHome = server.requestsTo ("/back");
    ASSERT_EQ (backHome.size(), 1u);
    EXPECT_EQ (backHome[0].header ("X-Session-Id"), "issued-by-a");
}

// Followed by hand as the transport would: at most five redirects; a POST goes on as a GET after
// 301, 302 and 303, and is not sent again after 307 and 308.
TEST_F (SessionOrigin, RedirectsWithASessionAreFollowedAsTheTransportWould)
{
    recordWaits();
    signInAt (server, "s");
    other.always ("/api/login", Answer::json (200, "{}"));

    for (const int status : { 301, 302, 303, 307, 308 })
    {
        SCOPED_TRACE (status);
        const auto before = other.requestsTo ("/api/login").size();
        const auto redirect = Answer::json (status, "{}").withHeader ("Location", other.url() + "/api/login");
        server.always ("/api/login", redirect);

        const auto answer = client.postRequest ("/api/login", R"({"password":"pw"})");
        const auto received = other.requestsTo ("/api/login");

        if (status == 307 || status == 308)
        {
            EXPECT_EQ (answer, vorn::test::expected::postNotReachable);
            EXPECT_EQ (received.size(), before);
        }
        else
        {
            EXPECT_EQ (answer, "{}");
            ASSERT_EQ (received.size(), before + 1);
            EXPECT_EQ (received.back().method, "GET");
            EXPECT_EQ (received.back().body, "");
            EXPECT_FALSE (received.back().hasHeader ("X-Session-Id"));
        }
    }

    // Six redirects are one too many: no connection, as the transport says.
    server.always ("/loop", Answer::json (302, "{}").withHeader ("Location", "/loop"));
    EXPECT_EQ (client.getRequest ("/loop"), vorn::test::expected::getNotReachable);
    EXPECT_EQ (server.requestsTo ("/loop").size(), 12u) << "six answers on each of the two attempts";
}

// An address without a scheme reaches its server all the same; being the very same text, it stays
// that server's.
TEST_F (SessionOrigin, AServerUrlWithoutAnOriginKeepsItsOwnSession)
{
    const auto withoutScheme = "127.0.0.1:" + juce::String (server.port());
    client.setServerUrl (withoutScheme);
    server.enqueue ("/api/login", Answer::json (200, loginAnswerWith ("plain")));

    const auto result = client.login ("ann", "pw");
    EXPECT_TRUE (result.success) << result.error;
    EXPECT_FALSE (client.setServerUrl (withoutScheme));
    EXPECT_EQ (client.getSessionId(), "plain");
    EXPECT_TRUE (client.setServerUrl (other.url()));
}
} // namespace
