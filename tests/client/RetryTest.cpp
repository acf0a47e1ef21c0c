// The at-most-one retry: which outcomes are retried, after which wait, what comes back and what the
// circuit breaker makes of it. Waits are recorded through the client's timing instead of slept,
// except in the few cases that measure them as the server saw them.

#include "tests/client/ClientTest.h"
#include "tests/support/ClosedPort.h"

namespace
{
using namespace std::chrono_literals;
using vorn::test::Answer;
namespace expected = vorn::test::expected;

// Failures counted before each case, so that a reset (0) and a counted failure (+1) both show.
constexpr int kFailuresBefore = 2;

// Success body used wherever a scripted attempt succeeds.
const std::string okBody = R"({"ok":true})";

struct RetryCase
{
    const char* name;
    bool post;
    std::string path;
    // Answers the server gives to this path, in order, one for each request.
    std::vector<Answer> answers;
    std::string expectedAnswer;
    // Requests the server must see, so 2 means exactly one retry.
    size_t expectedRequests;
    // Recorded waits in milliseconds, one entry for each retry.
    std::vector<int> expectedWaits;
    // Failure count afterwards: reset (0) or counted (kFailuresBefore + 1).
    int expectedFailures;
};

// Lets gtest show a failing case by its name.
void PrintTo (const RetryCase& c, std::ostream* os) { *os << c.name; }

class Retry : public vorn::test::ClientTest,
              public ::testing::WithParamInterface<RetryCase>
{
};

TEST_P (Retry, FollowsTheRules)
{
    const auto& c = GetParam();
    // The server scripts answers by path without its query, while the client is sent the full
    // path.
    const auto scriptedPath = c.path.substr (0, c.path.find ('?'));
    server.enqueue (scriptedPath, c.answers);
    // From here on, retry waits are recorded rather than slept, so the table cases run without
    // real delays.
    recordWaits();
    // Starting at 2 lets a reset (0) and an added failure (3) be told apart.
    setFailureCount (kFailuresBefore);

    const auto answer = c.post ? client.postRequest (c.path, "{}") : client.getRequest (c.path);

    EXPECT_EQ (answer.toStdString(), c.expectedAnswer);
    EXPECT_EQ (server.requestCount(), c.expectedRequests);
    EXPECT_EQ (waits(), c.expectedWaits);
    EXPECT_EQ (failureCount(), c.expectedFailures);
    // A single request, starting from two failures, must not open the circuit breaker.
    EXPECT_EQ (vorn::circuit::snapshot().openedAtMs, 0u);
}

const auto reset = 0;
const auto counted = kFailuresBefore + 1;

// A server error or a cut-off answer is retried once after 1500 ms. A 429 is retried after the
// wait parsed from its body, or after 3000 ms when that gives 0, as with no JSON or an explicit
// zero. The last attempt's outcome is returned. A final server error, cut-off or timeout counts as
// a failure, while a success or a final 429 resets the count. A 404, a 401, a 400 and an empty 200
// are final at once, with no wait.
INSTANTIATE_TEST_SUITE_P (
    Get,
    Retry,
    ::testing::Values (
        RetryCase { "ServerErrorThenSuccess", false, "/api/credits", { Answer::json (503, "{}"), Answer::json (200, okBody) }, okBody, 2, { 1500 }, reset },
        RetryCase { "ServerErrorTwiceGivesSecondBodyText", false, "/api/credits", { Answer::text (500, "<html/>"), Answer::json (502, R"({"error":"Bad gateway"})") }, R"({"success": false, "error": "Bad gateway"})", 2, { 1500 }, counted },
        RetryCase { "ServerErrorTwiceWithoutText", false, "/api/credits", { Answer::json (500, "{}"), Answer::json (599, "{}") }, expected::serverUnavailable, 2, { 1500 }, counted },
        RetryCase { "TooManyWithSeconds", false, "/api/credits", { Answer::json (429, R"({"retryAfter":2})"), Answer::json (200, okBody) }, okBody, 2, { 2000 }, reset },
        RetryCase { "TooManyWithMilliseconds", false, "/api/credits", { Answer::json (429, R"({"retryAfterMs":250})"), Answer::json (200, okBody) }, okBody, 2, { 250 }, reset },
        RetryCase { "TooManyWithoutJson", false, "/api/credits", { Answer::text (429, "slow down"), Answer::json (200, okBody) }, okBody, 2, { 3000 }, reset },
        RetryCase { "TooManyWithZeroWait", false, "/api/credits", { Answer::json (429, R"({"retryAfter":0})"), Answer::json (200, okBody) }, okBody, 2, { 3000 }, reset },
        RetryCase { "TooManyTwiceResets", false, "/api/credits", { Answer::json (429, "{}"), Answer::json (429, "{}") }, expected::tooManyRequests, 2, { 3000 }, reset },
        RetryCase { "TooManyThenServerError", false, "/api/credits", { Answer::json (429, "{}"), Answer::json (503, "{}") }, expected::serverUnavailable, 2, { 3000 }, counted },
        RetryCase { "ServerErrorThenTooMany", false, "/api/credits", { Answer::json (503, "{}"), Answer::json (429, R"({"retryAfter":1})") }, expected::tooManyRequests, 2, { 1500 }, reset },
        RetryCase { "NotFoundIsFinal", false, "/api/credits", { Answer::json (404, "{}") }, expected::notFound, 1, {}, reset },
        RetryCase { "UnauthorizedIsFinal", false, "/api/credits", { Answer::json (401, R"({"error":"Token revoked"})") }, R"({"success": false, "error": "Token revoked"})", 1, {}, reset },
        RetryCase { "BadRequestIsFinal", false, "/api/credits", { Answer::json (400, "") }, R"x({"success":false,"error":"Server error (400)"})x", 1, {}, reset },
        RetryCase { "EmptySuccessBody", false, "/api/credits", { Answer::json (200, "") }, "", 1, {}, reset },
        RetryCase { "CutOffThenSuccess", false, "/api/credits", { Answer::cutOff (okBody, 4), Answer::json (200, okBody) }, okBody, 2, { 1500 }, reset },
        RetryCase { "CutOffTwice", false, "/api/credits", { Answer::cutOff (okBody, 4), Answer::cutOff (okBody, 4) }, expected::timedOut, 2, { 1500 }, counted },
        RetryCase { "CutOffThenServerError", false, "/api/credits", { Answer::cutOff (okBody, 4), Answer::json (503, "{}") }, expected::serverUnavailable, 2, { 1500 }, counted }),
    vorn::test::caseName);

// POSTs are retried like GETs unless the path is on the list of paths not to retry. For a listed
// path, a server error or cut-off answer is final, but a 429 is still retried. The list matches
// the whole path with case, so a query, a trailing slash, different case or a longer path makes it
// unlisted.
INSTANTIATE_TEST_SUITE_P (
    Post,
    Retry,
    ::testing::Values (
        RetryCase { "ServerErrorThenSuccess", true, "/api/login", { Answer::json (502, "{}"), Answer::json (200, okBody) }, okBody, 2, { 1500 }, reset },
        RetryCase { "CutOffThenSuccess", true, "/api/login", { Answer::cutOff (okBody, 4), Answer::json (200, okBody) }, okBody, 2, { 1500 }, reset },
        RetryCase { "ListedServerErrorIsFinal", true, "/api/generate", { Answer::json (502, "{}"), Answer::json (200, okBody) }, expected::serverUnavailable, 1, {}, counted },
        RetryCase { "ListedCutOffIsFinal", true, "/api/generate", { Answer::cutOff (okBody, 4), Answer::json (200, okBody) }, expected::timedOut, 1, {}, counted },
        RetryCase { "ListedTooManyIsRetried", true, "/api/generate", { Answer::json (429, R"({"retryAfter":1})"), Answer::json (200, okBody) }, okBody, 2, { 1000 }, reset },
        RetryCase { "PathWithQueryIsNotListed", true, "/api/extend?x=1", { Answer::json (502, "{}"), Answer::json (200, okBody) }, okBody, 2, { 1500 }, reset },
        RetryCase { "ListingIsCaseSensitive", true, "/api/Generate", { Answer::json (502, "{}"), Answer::json (200, okBody) }, okBody, 2, { 1500 }, reset },
        RetryCase { "ListingIsWholePath", true, "/api/stems/", { Answer::json (502, "{}"), Answer::json (200, okBody) }, okBody, 2, { 1500 }, reset },
        RetryCase { "PrefixOfListedPathIsNotListed", true, "/api/extend-up", { Answer::json (502, "{}"), Answer::json (200, okBody) }, okBody, 2, { 1500 }, reset }),
    vorn::test::caseName);

//==============================================================================
class NoRetryPath : public vorn::test::ClientTest,
                    public ::testing::WithParamInterface<std::string>
{
};

// Each listed path returns the first server error's own text after a single request and counts one
// failure; the second scripted answer is never asked for.
TEST_P (NoRetryPath, ServerErrorIsNotRetried)
{
    // A 200 is queued behind the error, so a retry would show as a second request and a changed
    // answer.
    server.enqueue (GetParam(), { Answer::json (500, R"({"error":"generation failed"})"), Answer::json (200, okBody) });
    recordWaits();

    EXPECT_EQ (client.postRequest (GetParam(), "{}"), R"({"success": false, "error": "generation failed"})");
    EXPECT_EQ (server.requestCount(), 1u);
    EXPECT_EQ (failureCount(), 1);
}

// The test names keep only lower-case letters, since gtest accepts only letters, digits and
// underscores; for example, "/api/extend-upload" becomes "apiextendupload".
INSTANTIATE_TEST_SUITE_P (Listed,
                          NoRetryPath,
                          ::testing::Values ("/api/generate",
                                             "/api/sounds",
                                             "/api/cover",
                                             "/api/extend-upload",
                                             "/api/extend",
                                             "/api/mashup",
                                             "/api/persona",
                                             "/api/replace-section",
                                             "/api/add-instrumental",
                                             "/api/add-vocals",
                                             "/api/stems"),
                          [] (const auto& param)
                          { return juce::String (param.param).retainCharacters ("abcdefghijklmnopqrstuvwxyz").toStdString(); });

//==============================================================================
struct NoConnectionCase
{
    const char* name;
    bool post;
    std::string path;
    std::string expectedAnswer;
};

void PrintTo (const NoConnectionCase& c, std::ostream* os) { *os << c.name; }

class NoConnection : public vorn::test::ClientTest,
                     public ::testing::WithParamInterface<NoConnectionCase>
{
};

// Nothing listens at the closed port, so every attempt fails to connect. Even a listed POST is
// tried once more after 1500 ms, and the failure is counted.
TEST_P (NoConnection, TriesOnceMoreAfterTheRetryDelay)
{
    vorn::test::ClosedPort closed;
    client.setServerUrl (closed.url());
    recordWaits();
    setFailureCount (kFailuresBefore);

    const auto& c = GetParam();
    const auto answer = c.post ? client.postRequest (c.path, "{}") : client.getRequest (c.path);

    EXPECT_EQ (answer.toStdString(), c.expectedAnswer);
    EXPECT_EQ (waits(), std::vector<int> { 1500 });
    EXPECT_EQ (failureCount(), counted);
}

// GET and POST have different texts for an unreachable server.
INSTANTIATE_TEST_SUITE_P (
    Methods,
    NoConnection,
    ::testing::Values (NoConnectionCase { "Get", false, "/api/credits", expected::getNotReachable },
                       NoConnectionCase { "Post", true, "/api/login", expected::postNotReachable },
                       NoConnectionCase { "ListedPost", true, "/api/generate", expected::postNotReachable }),
    vorn::test::caseName);

//==============================================================================
// The real wait, as the server saw it between the two attempts.
struct MeasuredCase
{
    const char* name;
    Answer first;
    // Least gap expected between the two arrivals at the server.
    std::chrono::milliseconds wait;
};

void PrintTo (const MeasuredCase& c, std::ostream* os) { *os << c.name; }

class MeasuredRetryWait : public vorn::test::ClientTest,
                          public ::testing::WithParamInterface<MeasuredCase>
{
};

// Waits are not recorded here, so the client really sleeps and the arrival times show the wait.
TEST_P (MeasuredRetryWait, SecondAttemptArrivesAfterTheWait)
{
    server.enqueue ("/api/credits", { GetParam().first, Answer::json (200, okBody) });

    EXPECT_EQ (client.getRequest ("/api/credits").toStdString(), okBody);

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 2u);
    const auto gap = requests[1].arrival - requests[0].arrival;
    // Only a lower bound is checked.
    EXPECT_GE (gap, GetParam().wait); // how long beyond depends on the machine's load
}

// The three waits: 1500 ms after a server error, 2000 ms from "retryAfter":2, and 3000 ms for a
// 429 without JSON.
INSTANTIATE_TEST_SUITE_P (
    Waits,
    MeasuredRetryWait,
    ::testing::Values (MeasuredCase { "AfterServerError", Answer::json (503, "{}"), 1500ms },
                       MeasuredCase { "AfterTooManyWithSeconds", Answer::json (429, R"({"retryAfter":2})"), 2000ms },
                       MeasuredCase { "AfterTooManyWithoutJson", Answer::text (429, "<html>busy</html>"), 3000ms }),
    vorn::test::caseName);
} // namespace
