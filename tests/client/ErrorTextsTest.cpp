// The error texts that stand in for an answer body, the reading of a server-given retry wait and the
// cleaning of a session id: pure functions, checked against tables.

#include "client/ErrorTexts.h"
#include "client/VornApiClient.h"
#include "tests/client/ClientTest.h"
#include "tests/support/NestedJson.h"

#include <gtest/gtest.h>

namespace
{
namespace expected = vorn::test::expected;

// Builds the compact form, with no blank after a colon, that the tests expect when the client
// supplies the error text itself; for example, fixed ("Server error (400)") gives
// {"success":false,"error":"Server error (400)"}.
std::string fixed (const std::string& message)
{
    return R"({"success":false,"error":")" + message + R"("})";
}

// Builds the spaced form expected when the server's own error text is carried over. The argument
// is pasted between the quotes as it stands, so it must already be JSON-escaped, as in the
// QuoteAndBackslash case.
std::string rewrapped (const std::string& escapedMessage)
{
    return R"({"success": false, "error": ")" + escapedMessage + R"("})";
}

//==============================================================================
struct ErrorJsonCase
{
    const char* name;
    int status;
    // Raw answer body bytes, read as UTF-8 by the test.
    std::string body;
    // The exact text buildErrorJson must return, byte for byte.
    std::string expected;
};

// Lets gtest show a failing parameter by its case name instead of dumping the struct's bytes.
void PrintTo (const ErrorJsonCase& c, std::ostream* os) { *os << c.name; }

class BuildErrorJson : public ::testing::TestWithParam<ErrorJsonCase>
{
};

TEST_P (BuildErrorJson, GivesTheExactText)
{
    const auto& c = GetParam();
    // The body is read as UTF-8, so multi-byte sequences such as those in NonAsciiAsUtf8 arrive as
    // single characters rather than one character per byte.
    const auto text = vorn::errors::buildErrorJson (c.status, juce::String::fromUTF8 (c.body.c_str()));
    EXPECT_EQ (text.toStdString(), c.expected);

    // Whatever the form, readers parse it: "success" false first, then "error", nothing else.
    const auto parsed = juce::JSON::parse (text);
    // Stops the case here when the text is not a JSON object, before the properties are read
    // through a null pointer.
    const auto* object = parsed.getDynamicObject();
    ASSERT_NE (object, nullptr);
    const auto& properties = object->getProperties();
    // Exactly two members, so a text carrying any extra member fails here even if the exact-text
    // check above were loosened.
    ASSERT_EQ (properties.size(), 2);
    EXPECT_EQ (properties.getName (0).toString(), "success");
    EXPECT_TRUE (properties.getValueAt (0).isBool());
    EXPECT_FALSE ((bool) properties.getValueAt (0));
    EXPECT_EQ (properties.getName (1).toString(), "error");
}

// Empty bodies, so only the status decides. 401, 404 and 429 have their own texts, and 500 through
// 599 share one. Every other status falls back to "Server error (N)". The neighbours 499, 600, 428
// and 430 pin the edges of those ranges.
INSTANTIATE_TEST_SUITE_P (
    Statuses,
    BuildErrorJson,
    ::testing::Values (
        ErrorJsonCase { "Status401", 401, "", expected::sessionExpired },
        ErrorJsonCase { "Status402", 402, "", fixed ("Payment required - check your subscription") },
        ErrorJsonCase { "Status403", 403, "", fixed ("Not enough credits or access denied") },
        ErrorJsonCase { "Status404", 404, "", expected::notFound },
        ErrorJsonCase { "Status429", 429, "", expected::tooManyRequests },
        ErrorJsonCase { "Status500", 500, "", expected::serverUnavailable },
        ErrorJsonCase { "Status599", 599, "", expected::serverUnavailable },
        ErrorJsonCase { "Status400", 400, "", fixed ("Server error (400)") },
        ErrorJsonCase { "Status405", 405, "", fixed ("Server error (405)") },
        ErrorJsonCase { "Status418", 418, "", fixed ("Server error (418)") },
        ErrorJsonCase { "Status428", 428, "", fixed ("Server error (428)") },
        ErrorJsonCase { "Status430", 430, "", fixed ("Server error (430)") },
        ErrorJsonCase { "Status499", 499, "", fixed ("Server error (499)") },
        ErrorJsonCase { "Status600", 600, "", fixed ("Server error (600)") }),
    vorn::test::caseName);

// A non-empty error member of a JSON object replaces the status text and comes back in the spaced
// form; the number 42 becomes the text "42". An empty or null error member, a missing one, an
// array, an HTML page or text nested beyond the parser's bound all fall back to the status text.
// Quotes, backslashes and control characters are escaped again on output, so the expected escapes
// match the input's.
INSTANTIATE_TEST_SUITE_P (
    Bodies,
    BuildErrorJson,
    ::testing::Values (
        ErrorJsonCase { "ServerTextWinsOver401", 401, R"({"error":"Token revoked"})", rewrapped ("Token revoked") },
        ErrorJsonCase { "ServerTextWinsOver5xx", 503, R"({"success":false,"error":"Down for maintenance"})", rewrapped ("Down for maintenance") },
        ErrorJsonCase { "EmptyServerText", 401, R"({"error":""})", expected::sessionExpired },
        ErrorJsonCase { "NullServerText", 401, R"({"error":null})", expected::sessionExpired },
        ErrorJsonCase { "NoErrorMember", 403, R"({"message":"nope"})", fixed ("Not enough credits or access denied") },
        ErrorJsonCase { "HtmlPage", 500, "<html><body>Bad gateway</body></html>", expected::serverUnavailable },
        ErrorJsonCase { "JsonArray", 404, R"(["error","x"])", expected::notFound },
        ErrorJsonCase { "NumberAsText", 400, R"({"error":42})", rewrapped ("42") },
        ErrorJsonCase { "QuoteAndBackslash", 400, R"({"error":"say \"hi\" \\ bye"})", rewrapped (R"(say \"hi\" \\ bye)") },
        ErrorJsonCase { "ControlCharacters", 400, R"({"error":"a\tb\nc\r\b\f\u0001"})", rewrapped (R"(a\tb\nc\r\b\f\u0001)") },
        ErrorJsonCase { "NonAsciiAsUtf8", 400, "{\"error\":\"Gr\xc3\xbc\xc3\x9f"
                                               "e \xe2\x80\x94 ok\"}",
                        rewrapped ("Gr\xc3\xbc\xc3\x9f"
                                   "e \xe2\x80\x94 ok") },
        ErrorJsonCase { "NestedTooDeeply", 500, vorn::test::withHostileNesting (R"("error": "hidden")"), expected::serverUnavailable }),
    vorn::test::caseName);

//==============================================================================
struct RetryAfterCase
{
    const char* name;
    std::string body;
    // The wait in milliseconds that parseRetryAfterMs must return for this body.
    int expectedMs;
};

void PrintTo (const RetryAfterCase& c, std::ostream* os) { *os << c.name; }

class ParseRetryAfter : public ::testing::TestWithParam<RetryAfterCase>
{
};

TEST_P (ParseRetryAfter, GivesTheWait)
{
    EXPECT_EQ (vorn::errors::parseRetryAfterMs (GetParam().body), GetParam().expectedMs);
}

// retryAfter and retry_after are read as seconds up to 600 and as milliseconds above that;
// retryAfterMs is always milliseconds. The result is truncated and clamped to 0 through 60000:
// 0.25 gives 250, 600 gives 600000 and is clamped to 60000, 600.5 is taken as milliseconds and
// gives 600, and 0.0004 gives 0.4 and so 0. retryAfter is taken before retryAfterMs whatever their
// order in the body. Strings and null are passed over, but a boolean yields 0, and so does an
// object followed by an array. Anything that is not a JSON object also yields 0.
INSTANTIATE_TEST_SUITE_P (
    Bodies,
    ParseRetryAfter,
    ::testing::Values (
        RetryAfterCase { "SecondsInteger", R"({"retryAfter":2})", 2000 },
        RetryAfterCase { "SecondsFraction", R"({"retry_after":0.25})", 250 },
        RetryAfterCase { "SixHundredIsSeconds", R"({"retryAfter":600})", 60000 },
        RetryAfterCase { "AboveSixHundredIsMilliseconds", R"({"retryAfter":601})", 601 },
        RetryAfterCase { "JustAboveSixHundred", R"({"retryAfter":600.5})", 600 },
        RetryAfterCase { "MillisecondsTruncated", R"({"retryAfterMs":1500.9})", 1500 },
        RetryAfterCase { "MillisecondsClamped", R"({"retryAfterMs":90000})", 60000 },
        RetryAfterCase { "HugeInt64Clamped", R"({"retryAfterMs":1000000000000})", 60000 },
        RetryAfterCase { "HugeDoubleClamped", R"({"retryAfter":1e300})", 60000 },
        RetryAfterCase { "NegativeGivesZero", R"({"retryAfter":-3})", 0 },
        RetryAfterCase { "BelowOneMillisecond", R"({"retryAfter":0.0004})", 0 },
        RetryAfterCase { "StringIsPassedOver", R"({"retryAfter":"5","retry_after":7})", 7000 },
        RetryAfterCase { "NullIsPassedOver", R"({"retryAfter":null,"retryAfterMs":250})", 250 },
        RetryAfterCase { "FirstNumberWins", R"({"retryAfterMs":100,"retryAfter":1})", 1000 },
        RetryAfterCase { "BooleanGivesZero", R"({"retryAfter":true})", 0 },
        RetryAfterCase { "ObjectAndArrayGiveZero", R"({"retryAfter":{},"retry_after":[3]})", 0 },
        RetryAfterCase { "EmptyBody", "", 0 },
        RetryAfterCase { "NotJson", "Too many requests", 0 },
        RetryAfterCase { "JsonArray", "[2]", 0 },
        RetryAfterCase { "JsonNumber", "2", 0 },
        RetryAfterCase { "NestedTooDeeply", vorn::test::withHostileNesting (R"("retryAfter": 2)"), 0 }),
    vorn::test::caseName);

//==============================================================================
struct SessionIdCase
{
    const char* name;
    std::string id;
    std::string expected;
};

void PrintTo (const SessionIdCase& c, std::ostream* os) { *os << c.name; }

class SanitizeSessionId : public ::testing::TestWithParam<SessionIdCase>
{
};

TEST_P (SanitizeSessionId, CleansTheId)
{
    // The byte count is passed explicitly, so the whole std::string is converted rather than
    // stopping at a NUL byte.
    const auto cleaned = VornApiClient::sanitizeSessionId (juce::String::fromUTF8 (GetParam().id.data(), (int) GetParam().id.size()));
    EXPECT_EQ (cleaned.toStdString(), GetParam().expected);
}

// Characters below 0x20, and 0x7f, are dropped wherever they stand, then blanks are trimmed from
// both ends; inner blanks and non-ASCII characters stay. Order matters: for " ab\x01 ", dropping
// first gives " ab ", which trims to "ab", whereas trimming first would leave the trailing blank
// shielded by the control byte.
INSTANTIATE_TEST_SUITE_P (
    Ids,
    SanitizeSessionId,
    ::testing::Values (
        SessionIdCase { "CrLfInsideJoinsTheParts", "abc\r\ndef", "abcdef" },
        SessionIdCase { "BlanksAndTabsAtBothEnds", " \tabc\t ", "abc" },
        SessionIdCase { "BlankInsideIsKept", "ab cd", "ab cd" },
        SessionIdCase { "OnlyControlCharacters", "\t\r\n\x01\x1f", "" },
        SessionIdCase { "DeleteIsDropped", "ab\x7f"
                                           "cd",
                        "abcd" },
        SessionIdCase { "ControlDroppedBeforeTrim", " ab\x01 ", "ab" },
        SessionIdCase { "NonAsciiIsKept", "\xc2\x80id\xe2\x80\x94\xc3\xa9", "\xc2\x80id\xe2\x80\x94\xc3\xa9" },
        SessionIdCase { "Empty", "", "" }),
    vorn::test::caseName);
} // namespace
