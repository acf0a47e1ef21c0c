// What the server receives: the request line, the header lines in the order sent, the session header
// rules and the body bytes.

#include "tests/client/ClientTest.h"
#include "tests/support/RawCaptureServer.h"

#include <algorithm>

namespace
{
using namespace std::chrono_literals;
using vorn::test::Answer;
using vorn::test::RawCaptureServer;

// The fixture's scripted server and client come from ClientTest; the helpers add sign-in and
// checks on raw header lines.
class RequestHeaders : public vorn::test::ClientTest
{
protected:
    // Builds the login answer through a DynamicObject so the id is JSON-escaped, letting ids with
    // CR, LF or tabs reach the client intact. answerVar holds a reference to the object so it
    // stays alive while it is serialised.
    void signInAs (const std::string& sessionIdInAnswer)
    {
        auto* answer = new juce::DynamicObject();
        const juce::var answerVar (answer);
        answer->setProperty ("success", true);
        answer->setProperty ("sessionId", juce::String::fromUTF8 (sessionIdInAnswer.c_str()));
        server.enqueue ("/api/login", Answer::json (200, juce::JSON::toString (answerVar, true).toStdString()));
        // ASSERT inside a void helper only ends this helper; the calling test goes on after a
        // failed sign-in.
        ASSERT_TRUE (client.login ("ann", "pw").success);
    }

    /** A whole HTTP answer signing in with `sessionId`, for a capture server to give every request. */
    static std::string signInResponse (const std::string& sessionId)
    {
        // The id is pasted without escaping, so callers pass ids with no quote or backslash.
        return RawCaptureServer::jsonResponse (R"({"success":true,"sessionId":")" + sessionId + R"("})");
    }

    /** Signs in at the capture server itself: a session goes only to the server that issued it. */
    void signInAt (RawCaptureServer& capture)
    {
        client.setServerUrl (capture.url());
        // This login is the capture server's first request, which is why the tests read capture
        // index 1 for the request under test.
        ASSERT_TRUE (client.login ("ann", "pw").success);
    }

    /** The lines of `lines` from the first one starting with `firstName` on, as many as `count`. */
    static std::vector<std::string> runFrom (const std::vector<std::string>& lines, const std::string& firstName, size_t count)
    {
        // rfind with position 0 is a starts-with test; it matches the name and colon with case,
        // unlike countStartingWith.
        const auto first = std::find_if (lines.begin(), lines.end(), [&] (const std::string& line)
                                         { return line.rfind (firstName + ":", 0) == 0; });

        if (first == lines.end())
            return {};

        // The count is clamped to the lines left, so a run cut short by the end of the headers
        // comes back shorter and fails the comparison instead of reading past the end.
        return { first, first + (std::ptrdiff_t) std::min (count, (size_t) (lines.end() - first)) };
    }

    static size_t countStartingWith (const std::vector<std::string>& lines, const std::string& prefix)
    {
        // Ignores case, so a lower-case "content-type:" line from the transport also counts.
        return (size_t) std::count_if (lines.begin(), lines.end(), [&] (const std::string& line)
                                       { return juce::String (line).startsWithIgnoreCase (prefix); });
    }
};

TEST_F (RequestHeaders, PostSendsItsHeaderLinesInOrderWithContentTypeFirst)
{
    RawCaptureServer capture (signInResponse ("s-1"));
    signInAt (capture);

    client.postRequest ("/api/login", R"({"a":1})");
    // Two captures: the sign-in and the post under test.
    ASSERT_TRUE (capture.waitForCaptures (2, 5s));

    const auto raw = capture.captures().at (1);
    EXPECT_EQ (raw.rfind ("POST /api/login HTTP/1.1\r\n", 0), 0u);

    const auto lines = RawCaptureServer::headerLines (raw);
    const std::vector<std::string> ours { "Content-Type: application/json", "X-Plugin-Version: 174.0.0", "X-Session-Id: s-1" };
    // The three lines must be adjacent and in this order, with Content-Type first.
    EXPECT_EQ (runFrom (lines, "Content-Type", 3), ours);
    EXPECT_EQ (countStartingWith (lines, "Content-Type:"), 1u) << "the transport's own form type must not be added";
}

TEST_F (RequestHeaders, GetSendsVersionThenSessionAndNoContentType)
{
    RawCaptureServer capture (signInResponse ("s-2"));
    signInAt (capture);

    // The path is reused with a GET; the capture server gives the same answer to every request.
    client.getRequest ("/api/credits");
    ASSERT_TRUE (capture.waitForCaptures (2, 5s));

    const auto raw = capture.captures().at (1);
    EXPECT_EQ (raw.rfind ("GET /api/credits HTTP/1.1\r\n", 0), 0u);

    const auto lines = RawCaptureServer::headerLines (raw);
    const std::vector<std::string> ours { "X-Plugin-Version: 174.0.0", "X-Session-Id: s-2" };
    EXPECT_EQ (runFrom (lines, "X-Plugin-Version", 2), ours);
    EXPECT_EQ (countStartingWith (lines, "Content-Type:"), 0u);
}

TEST_F (RequestHeaders, NoSessionHeaderWithoutASession)
{
    // No sign-in has happened, so neither request may carry a session.
    client.getRequest ("/api/credits");
    client.postRequest ("/api/login", "{}");

    for (const auto& request : server.requests())
    {
        EXPECT_EQ (request.header ("X-Plugin-Version"), "174.0.0");
        EXPECT_FALSE (request.hasHeader ("X-Session-Id"));
    }
}

TEST_F (RequestHeaders, SessionHeaderCarriesTheCleanedId)
{
    // The CR and LF are dropped and the blank and tab at the ends are trimmed, so the header must
    // read "abcd".
    signInAs (" ab\r\ncd\t");
    client.getRequest ("/api/credits");

    const auto request = server.requestsTo ("/api/credits").at (0);
    EXPECT_EQ (request.header ("X-Session-Id"), "abcd");
    EXPECT_EQ (request.headerCount ("X-Session-Id"), 1u);
}

TEST_F (RequestHeaders, SignInWithoutSessionIdStopsTheSessionHeader)
{
    signInAs ("s-3");
    // A later sign-in whose answer has no sessionId; the earlier "s-3" must not be sent
    // afterwards.
    server.enqueue ("/api/login", Answer::json (200, R"({"success":true})"));
    ASSERT_TRUE (client.login ("ann", "pw").success);

    client.getRequest ("/api/credits");
    EXPECT_FALSE (server.requestsTo ("/api/credits").at (0).hasHeader ("X-Session-Id"));
}

TEST_F (RequestHeaders, PostBodyGoesAsItsUtf8Bytes)
{
    const auto body = juce::String::fromUTF8 ("{\"name\":\"Gr\xc3\xbc\xc3\x9f"
                                              "e \xe2\x80\x94\"}");
    client.postRequest ("/api/persona", body);

    const auto request = server.requests().at (0);
    EXPECT_EQ (request.method, "POST");
    EXPECT_EQ (request.body, body.toStdString());
    // Content-Length counts UTF-8 bytes, which exceed the character count here because of the
    // multi-byte characters.
    EXPECT_EQ (request.header ("Content-Length"), std::to_string (body.getNumBytesAsUTF8()));
}

TEST_F (RequestHeaders, RequestUrlIsServerUrlAndPathJoinedAsTheyAre)
{
    // The path is appended to the server address as it stands: no slash handling, and the percent
    // escape is kept.
    client.setServerUrl (server.url() + "/base");
    client.getRequest ("/api/status?taskId=a%20b");

    EXPECT_EQ (server.requests().at (0).target, "/base/api/status?taskId=a%20b");
}
} // namespace
