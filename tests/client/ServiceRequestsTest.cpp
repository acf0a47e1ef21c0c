// Sign-in, credit balance and task status: what each sends, and what it makes of every kind of answer.

#include "tests/client/ClientTest.h"
#include "tests/support/ClosedPort.h"
#include "tests/support/NestedJson.h"

#include <future>
#include <limits>

namespace
{
using namespace std::chrono_literals;
using vorn::test::Answer;

// Fixture for sign-in, credits and task-status requests; adds a helper that puts the client into a
// known signed-in state before a test changes it.
class ServiceRequests : public vorn::test::ClientTest
{
protected:
    // Uses ASSERT, so a failed sign-in is recorded as fatal but only ends this helper; the calling
    // test goes on with whatever session the client then holds.
    void signIn (const std::string& sessionId)
    {
        // The id is spliced into the JSON unescaped, so callers pass plain ids such as "old", "s1"
        // or "s2".
        server.enqueue ("/api/login", Answer::json (200, R"({"success":true,"sessionId":")" + sessionId + R"("})"));
        ASSERT_TRUE (client.login ("ann", "pw").success);
        ASSERT_EQ (client.getSessionId(), juce::String (sessionId));
    }
};

//==============================================================================
struct LoginCase
{
    // Serves as the test-name suffix through caseName and as the printed value through PrintTo.
    const char* name;
    Answer answer;
    // Expected members of the login result, compared after the client's own handling: the Success
    // case sends " tok\n" and expects "tok", so the id is trimmed.
    bool success;
    std::string sessionId;
    std::string username;
    int credits;
    std::string error;
    // "old" means the answer left the earlier session alone, "" means it was dropped, and any
    // other text means the answer's id replaced it.
    std::string clientSessionAfter; // the client held "old" before
};

// Found by argument-dependent lookup, so gtest prints the case name instead of a dump of the
// struct's bytes.
void PrintTo (const LoginCase& c, std::ostream* os) { *os << c.name; }

class Login : public ServiceRequests,
              public ::testing::WithParamInterface<LoginCase>
{
};

// Signs in as "old" first, so each case also shows whether its answer kept, replaced or cleared an
// existing session.
TEST_P (Login, ReadsTheAnswer)
{
    const auto& c = GetParam();
    signIn ("old");
    recordWaits();
    // The same answer is served for every login request, however many the client sends for this
    // one call.
    server.always ("/api/login", c.answer);

    const auto result = client.login ("ann", "pw");

    EXPECT_EQ (result.success, c.success);
    EXPECT_EQ (result.sessionId.toStdString(), c.sessionId);
    EXPECT_EQ (result.username.toStdString(), c.username);
    EXPECT_EQ (result.credits, c.credits);
    EXPECT_EQ (result.error.toStdString(), c.error);
    EXPECT_EQ (client.getSessionId().toStdString(), c.clientSessionAfter);
}

// Credits are read leniently on success: "7" becomes 7, 7.9 truncates to 7, and 4.5e9 or
// 3000000000 clamps to 2147483647. A missing or false success fails even with credits present and
// keeps "old". A 401 always clears the session; its error text is used only when readable,
// otherwise the fixed expiry message applies. Empty, HTML, array or too deeply nested 200 bodies
// keep "old", and a 503 keeps it too.
INSTANTIATE_TEST_SUITE_P (
    Answers,
    Login,
    ::testing::Values (
        LoginCase { "Success", Answer::json (200, R"({"success":true,"sessionId":" tok\n","username":"ann","credits":12})"), true, "tok", "ann", 12, "", "tok" },
        LoginCase { "SuccessOnly", Answer::json (200, R"({"success":true})"), true, "", "", 0, "", "" },
        LoginCase { "CreditsAsText", Answer::json (200, R"({"success":true,"sessionId":"s","credits":"7"})"), true, "s", "", 7, "", "s" },
        LoginCase { "CreditsFractionTruncated", Answer::json (200, R"({"success":true,"sessionId":"s","credits":7.9})"), true, "s", "", 7, "", "s" },
        LoginCase { "CreditsBeyondInt", Answer::json (200, R"({"success":true,"sessionId":"s","credits":4.5e9})"), true, "s", "", std::numeric_limits<int>::max(), "", "s" },
        LoginCase { "CreditsBeyondIntAsInteger", Answer::json (200, R"({"success":true,"sessionId":"s","credits":3000000000})"), true, "s", "", std::numeric_limits<int>::max(), "", "s" },
        LoginCase { "Refused", Answer::json (200, R"({"success":false,"error":"Locked"})"), false, "", "", 0, "Locked", "old" },
        LoginCase { "RefusedWithoutText", Answer::json (200, R"({"credits":3})"), false, "", "", 0, "", "old" },
        LoginCase { "UnauthorizedWithText", Answer::json (401, R"({"error":"Invalid credentials"})"), false, "", "", 0, "Invalid credentials", "" },
        LoginCase { "UnauthorizedEmpty", Answer::json (401, ""), false, "", "", 0, "Session expired - please login again", "" },
        LoginCase { "EmptyAnswer", Answer::json (200, ""), false, "", "", 0, "Server not reachable", "old" },
        LoginCase { "HtmlAnswer", Answer::text (200, "<html>hello</html>"), false, "", "", 0, "Bad response", "old" },
        LoginCase { "ArrayAnswer", Answer::json (200, "[true]"), false, "", "", 0, "Bad response", "old" },
        LoginCase { "NestedTooDeeply", Answer::json (200, vorn::test::withHostileNesting (R"("success": true, "sessionId": "deep")")), false, "", "", 0, "Bad response", "old" },
        LoginCase { "UnauthorizedNestedTooDeeply", Answer::json (401, vorn::test::withHostileNesting (R"("error": "hidden")")), false, "", "", 0, "Session expired - please login again", "" },
        LoginCase { "ServerError", Answer::json (503, "{}"), false, "", "", 0, "Server temporarily unavailable - retrying in the background", "old" }),
    vorn::test::caseName);

// Leading and trailing blanks survive, the quote and backslash are JSON-escaped, and the body is
// one compact line with a space after each colon.
TEST_F (ServiceRequests, LoginSendsTheCredentialsUnchangedOnOneLine)
{
    server.enqueue ("/api/login", Answer::json (200, R"({"success":true})"));
    client.login (" ann ", "p\"w\\1");

    // at (0) throws when no request arrived, so a missing request fails the test instead of
    // reading past the end.
    const auto request = server.requests().at (0);
    EXPECT_EQ (request.method, "POST");
    EXPECT_EQ (request.target, "/api/login");
    EXPECT_EQ (request.body, R"({"username": " ann ", "password": "p\"w\\1"})");
}

// Three other origins are tried: a different port, the https scheme, and the name localhost in
// place of the address. Each must fail before connecting; then the same origin, written with an
// upper-case scheme and a trailing slash, is accepted.
TEST_F (ServiceRequests, LoginBoundToAServerSendsThePairOnlyThere)
{
    // The server URL is the loopback server's; a pair bound to another origin is never sent to it.
    const auto port = juce::String (server.port());
    server.always ("/api/login", Answer::json (200, R"({"success":true,"sessionId":"s1"})"));

    for (const auto* other : { "http://127.0.0.1:1", "https://127.0.0.1:PORT", "http://localhost:PORT" })
    {
        // "PORT" is replaced by the live server's port, so only the scheme or host differs from
        // the client's server.
        const auto result = client.login ("ann", "pw", juce::String (other).replace ("PORT", port));
        EXPECT_FALSE (result.success) << other;
        EXPECT_EQ (result.error, "Request cancelled") << other;
    }

    // Zero requests shows the refusal happens before any connection, not after a reply.
    EXPECT_EQ (server.requestCount(), 0u);
    EXPECT_TRUE (client.getSessionId().isEmpty());

    EXPECT_TRUE (client.login ("ann", "pw", "HTTP://127.0.0.1:" + port + "/").success);
    EXPECT_EQ (server.requestCount(), 1u);
}

// The transport's message for a port with no listener differs from "Server not reachable", which
// an empty 200 body produces.
TEST_F (ServiceRequests, LoginWithoutServerGivesTheTransportMessage)
{
    vorn::test::ClosedPort closed;
    client.setServerUrl (closed.url());
    recordWaits();

    const auto result = client.login ("ann", "pw");
    EXPECT_FALSE (result.success);
    EXPECT_EQ (result.error, "Server not reachable - is the server running?");
}

//==============================================================================
struct CreditsCase
{
    const char* name;
    Answer answer;
    // -1 is what getCredits gives for any answer it cannot use.
    int expected;
};

void PrintTo (const CreditsCase& c, std::ostream* os) { *os << c.name; }

class Credits : public ServiceRequests,
                public ::testing::WithParamInterface<CreditsCase>
{
};

// Runs without signing in; every balance must be fetched with GET.
TEST_P (Credits, ReadsTheBalance)
{
    recordWaits();
    server.enqueue ("/api/credits", GetParam().answer);

    EXPECT_EQ (client.getCredits(), GetParam().expected);
    EXPECT_EQ (server.requests().at (0).method, "GET");
}

// Numbers truncate toward zero and clamp at both int limits: 1e20, 2147483648 and even
// 18446744073709551617 give 2147483647, while -3e9 and -2147483649 give -2147483648. Text is
// parsed from its leading number, so " -99999999999999999999 left" clamps to the minimum. A
// negative balance such as -4 passes through. Any error member, even null, a false success, a
// missing member, a non-object, an empty body, too deep nesting or a 401 gives -1.
INSTANTIATE_TEST_SUITE_P (
    Answers,
    Credits,
    ::testing::Values (CreditsCase { "Plain", Answer::json (200, R"({"credits":5})"), 5 },
                       CreditsCase { "WithSuccess", Answer::json (200, R"({"success":true,"credits":5})"), 5 },
                       CreditsCase { "Fraction", Answer::json (200, R"({"credits":7.9})"), 7 },
                       CreditsCase { "Text", Answer::json (200, R"({"credits":"7"})"), 7 },
                       CreditsCase { "Negative", Answer::json (200, R"({"credits":-4})"), -4 },
                       CreditsCase { "BeyondInt", Answer::json (200, R"({"credits":1e20})"), std::numeric_limits<int>::max() },
                       CreditsCase { "FarBelowInt", Answer::json (200, R"({"credits":-3e9})"), std::numeric_limits<int>::min() },
                       CreditsCase { "LargestInt", Answer::json (200, R"({"credits":2147483647})"), std::numeric_limits<int>::max() },
                       CreditsCase { "TwoToThe31", Answer::json (200, R"({"credits":2147483648})"), std::numeric_limits<int>::max() },
                       CreditsCase { "SmallestInt", Answer::json (200, R"({"credits":-2147483648})"), std::numeric_limits<int>::min() },
                       CreditsCase { "BelowSmallestInt", Answer::json (200, R"({"credits":-2147483649})"), std::numeric_limits<int>::min() },
                       CreditsCase { "BeyondInt64", Answer::json (200, R"({"credits":18446744073709551617})"), std::numeric_limits<int>::max() },
                       CreditsCase { "TextBeyondInt", Answer::json (200, R"({"credits":"3000000000"})"), std::numeric_limits<int>::max() },
                       CreditsCase { "TextFarBelowInt", Answer::json (200, R"({"credits":" -99999999999999999999 left"})"), std::numeric_limits<int>::min() },
                       CreditsCase { "NestedTooDeeply", Answer::json (200, vorn::test::withHostileNesting (R"("credits": 5)")), -1 },
                       CreditsCase { "SuccessFalse", Answer::json (200, R"({"success":false,"credits":5})"), -1 },
                       CreditsCase { "NullError", Answer::json (200, R"({"credits":5,"error":null})"), -1 },
                       CreditsCase { "NoCredits", Answer::json (200, "{}"), -1 },
                       CreditsCase { "Array", Answer::json (200, "[5]"), -1 },
                       CreditsCase { "Empty", Answer::json (200, ""), -1 },
                       CreditsCase { "Unauthorized", Answer::json (401, R"({"credits":5})"), -1 }),
    vorn::test::caseName);

// The circuit is forced open on a manual clock, so getCredits must give -1 without sending a
// request.
TEST_F (ServiceRequests, CreditsWhileTheCircuitIsOpen)
{
    useManualClock (1000);
    vorn::circuit::setForTesting (1000, 5);

    EXPECT_EQ (client.getCredits(), -1);
    EXPECT_EQ (server.requestCount(), 0u);
}

//==============================================================================
struct StatusPathCase
{
    const char* name;
    std::string taskId;
    std::string type;
    // Exact request target expected, query string included.
    std::string expectedTarget;
};

void PrintTo (const StatusPathCase& c, std::ostream* os) { *os << c.name; }

class StatusPath : public ServiceRequests,
                   public ::testing::WithParamInterface<StatusPathCase>
{
};

// An empty type must leave the &type parameter out entirely.
TEST_P (StatusPath, EscapesTaskIdAndType)
{
    const auto& c = GetParam();
    client.getTaskStatus (juce::String::fromUTF8 (c.taskId.c_str()), juce::String::fromUTF8 (c.type.c_str()));

    EXPECT_EQ (server.requests().at (0).target, c.expectedTarget);
}

// A blank becomes %20 and & becomes %26. Letters, digits and _ - . ~ ( ) stay as they are. Each
// UTF-8 byte is escaped in upper-case hex, as are /, ?, = and + in both parameters.
INSTANTIATE_TEST_SUITE_P (
    Ids,
    StatusPath,
    ::testing::Values (StatusPathCase { "BlankAndAmpersand", "a b&c", "", "/api/status?taskId=a%20b%26c" },
                       StatusPathCase { "WithType", "a b&c", "x-1", "/api/status?taskId=a%20b%26c&type=x-1" },
                       StatusPathCase { "LegalCharactersStay", "Az09_-.~()", "", "/api/status?taskId=Az09_-.~()" },
                       StatusPathCase { "Utf8BytesUpperHex", "\xc3\xbc/?=", "a+b", "/api/status?taskId=%C3%BC%2F%3F%3D&type=a%2Bb" },
                       StatusPathCase { "EmptyId", "", "", "/api/status?taskId=" }),
    vorn::test::caseName);

//==============================================================================
TEST_F (ServiceRequests, StatusReadsEveryMember)
{
    // The tracks array mixes a number, a sparse object, a full object, a string and a nested
    // array. Only the two objects become tracks, and the extra member is ignored. "vocalsUrl" must
    // not be taken for vocalUrl.
    server.enqueue ("/api/status", Answer::json (200, R"({
        "status": "complete", "audioUrl": "https://cdn/a.mp3", "isComplete": true, "hasFailed": false, "error": "",
        "tracks": [1, {"id": "x", "duration": "12.5"},
                   {"id": "t2", "audioUrl": "au", "streamUrl": "su", "imageUrl": "iu", "title": "ti", "tags": "ta",
                    "prompt": "pr", "modelName": "mo", "duration": 61.25, "extra": 1}, "text", [{"id": "nested"}]],
        "stems": {"vocalUrl": "v", "instrumentalUrl": "i", "drumsUrl": "d", "bassUrl": "b", "guitarUrl": "g",
                  "keyboardUrl": "k", "percussionUrl": "p", "stringsUrl": "s", "synthUrl": "y", "fxUrl": "f",
                  "brassUrl": "r", "woodwindsUrl": "w", "backingVocalsUrl": "bv", "vocalsUrl": "wrong"}
    })"));

    // An empty type, so no type parameter is sent.
    const auto result = client.getTaskStatus ("t", {});

    EXPECT_EQ (result.status, "complete");
    EXPECT_EQ (result.audioUrl, "https://cdn/a.mp3");
    EXPECT_TRUE (result.isComplete);
    EXPECT_FALSE (result.hasFailed);
    EXPECT_EQ (result.error, "");

    // Five entries in, two tracks out.
    ASSERT_EQ (result.tracks.size(), 2) << "entries that are not objects are skipped";
    EXPECT_EQ (result.tracks[0].id, "x");
    EXPECT_EQ (result.tracks[0].audioUrl, "");
    EXPECT_FLOAT_EQ (result.tracks[0].duration, 12.5f);

    const auto& full = result.tracks[1];
    // Comparing as one vector shows every mismatching field in a single failure.
    const std::vector<juce::String> fields { full.id, full.audioUrl, full.streamUrl, full.imageUrl, full.title, full.tags, full.prompt, full.modelName };
    EXPECT_EQ (fields, (std::vector<juce::String> { "t2", "au", "su", "iu", "ti", "ta", "pr", "mo" }));
    EXPECT_FLOAT_EQ (full.duration, 61.25f);

    // Thirteen stems in the order of the answer's stems object; vocalUrl comes from "vocalUrl"
    // alone.
    const std::vector<juce::String> stems { result.vocalUrl, result.instrumentalUrl, result.drumsUrl, result.bassUrl, result.guitarUrl, result.keyboardUrl, result.percussionUrl, result.stringsUrl, result.synthUrl, result.fxUrl, result.brassUrl, result.woodwindsUrl, result.backingVocalsUrl };
    EXPECT_EQ (stems, (std::vector<juce::String> { "v", "i", "d", "b", "g", "k", "p", "s", "y", "f", "r", "w", "bv" }));
}

// A number beyond float clamps to float's largest magnitude with its sign: 1e39 gives max, -1e39
// gives -max, and 1e999, beyond even double, gives max. The text "1e300" is clamped the same way,
// and the text "nan" becomes 0.
TEST_F (ServiceRequests, TrackDurationsBeyondFloatAreHeldAtItsRange)
{
    constexpr auto largest = std::numeric_limits<float>::max();

    const std::vector<std::pair<const char*, float>> cases {
        { "61.25", 61.25f },
        { "\"12.5\"", 12.5f },
        { "3.4028234663852886e38", largest },
        { "1e39", largest },
        { "-1e39", -largest },
        { "1e999", largest },
        { "\"1e300\"", largest },
        { "\"nan\"", 0.0f },
    };

    juce::String tracks;
    // Builds a comma-separated list of {"duration": X} objects, one per case, in case order.
    for (const auto& [duration, expected] : cases)
        tracks << (tracks.isEmpty() ? "" : ", ") << R"({"duration": )" << duration << "}";

    server.enqueue ("/api/status", Answer::json (200, (R"({"tracks": [)" + tracks + "]}").toStdString()));
    const auto result = client.getTaskStatus ("t", {});

    // Every entry survives, so clamping never drops a track.
    ASSERT_EQ (result.tracks.size(), (int) cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ (result.tracks[(int) i].duration, cases[i].second) << cases[i].first;
}

struct StatusAnswerCase
{
    const char* name;
    Answer answer;
    std::string expectedError;
    std::string expectedStatus;
    std::string expectedDrumsUrl;
};

void PrintTo (const StatusAnswerCase& c, std::ostream* os) { *os << c.name; }

class StatusAnswer : public ServiceRequests,
                     public ::testing::WithParamInterface<StatusAnswerCase>
{
};

// Passes a type, so each failing answer is read with both parameters sent.
TEST_P (StatusAnswer, GivesItsErrorAndMembers)
{
    recordWaits();
    server.enqueue ("/api/status", GetParam().answer);

    const auto result = client.getTaskStatus ("t", "x");

    EXPECT_EQ (result.error.toStdString(), GetParam().expectedError);
    EXPECT_EQ (result.status.toStdString(), GetParam().expectedStatus);
    EXPECT_EQ (result.drumsUrl.toStdString(), GetParam().expectedDrumsUrl);
    // Whatever the case, members it doesn't set stay at their defaults.
    EXPECT_EQ (result.vocalUrl, "");
    EXPECT_TRUE (result.tracks.isEmpty());
    EXPECT_FALSE (result.isComplete);
}

// An empty 200 body gives "No response", unlike login's "Server not reachable". A 404 gets its own
// fixed text, and a 400 with an error member passes the server's text through. A numeric status is
// kept as the text "3". Tracks given as an object, or stems given as an array, are ignored.
INSTANTIATE_TEST_SUITE_P (
    Answers,
    StatusAnswer,
    ::testing::Values (
        StatusAnswerCase { "Empty", Answer::json (200, ""), "No response", "", "" },
        StatusAnswerCase { "Html", Answer::text (200, "<html/>"), "Bad response", "", "" },
        StatusAnswerCase { "Array", Answer::json (200, "[]"), "Bad response", "", "" },
        StatusAnswerCase { "NotFound", Answer::json (404, ""), "Endpoint not found - update Brindlewave to the latest version", "", "" },
        StatusAnswerCase { "ServerText", Answer::json (400, R"({"error":"Task not found"})"), "Task not found", "", "" },
        StatusAnswerCase { "NumbersAsText", Answer::json (200, R"({"status":3,"error":"late"})"), "late", "3", "" },
        StatusAnswerCase { "OnlyDrumStem", Answer::json (200, R"({"status":"running","stems":{"drumsUrl":"d"},"tracks":{"id":"x"}})"), "", "running", "d" },
        StatusAnswerCase { "StemsArrayIgnored", Answer::json (200, R"({"stems":[{"drumsUrl":"d"}]})"), "", "", "" },
        StatusAnswerCase { "NestedTooDeeply", Answer::json (200, vorn::test::withHostileNesting (R"("status": "complete", "error": "hidden")")), "Bad response", "", "" }),
    vorn::test::caseName);

//==============================================================================
TEST_F (ServiceRequests, UnauthorizedClearsTheSessionItWasSentWith)
{
    // The 401 must clear the session, and the status request must have carried "s1", so the
    // cleared session is the one it was sent with.
    signIn ("s1");
    server.enqueue ("/api/status", Answer::json (401, ""));

    EXPECT_EQ (client.getTaskStatus ("t", {}).error, "Session expired - please login again");
    EXPECT_EQ (server.requestsTo ("/api/status").at (0).header ("X-Session-Id"), "s1");
    EXPECT_FALSE (client.hasSession());
}

TEST_F (ServiceRequests, UnauthorizedKeepsASessionReplacedMeanwhile)
{
    signIn ("s1");
    // The 401 arrives after one second, leaving time to sign in again while the credits request is
    // open.
    server.enqueue ("/api/credits", Answer::json (401, "").after (1000ms));

    auto credits = std::async (std::launch::async, [this]
                               { return client.getCredits(); });
    // Two requests: the "s1" login and the credits request, so the credits call is in flight
    // before "s2" is set.
    ASSERT_TRUE (server.waitForRequests (2, 5s));
    signIn ("s2");

    // The call still fails, but its 401 belonged to "s1", so "s2" must survive.
    EXPECT_EQ (credits.get(), -1);
    EXPECT_EQ (server.requestsTo ("/api/credits").at (0).header ("X-Session-Id"), "s1");
    EXPECT_EQ (client.getSessionId(), "s2");
}
} // namespace
