// The page's calls reach the native side as JSON text, read by juce::detail::WebBridgeMessage. A
// message the JSON reader takes is read exactly as the reader reads it. One it refuses is mended so
// that the call is still made: every lone surrogate becomes U+FFFD, and an argument that cannot be
// read where it stands (a NUL, nesting past the reader's bound) becomes null, the others kept.

#include "tests/support/NestedJson.h"
#include "tests/support/SmallStack.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <gtest/gtest.h>

#include <iostream>

namespace
{
using juce::detail::WebBridgeMessage;

/** The message the page's script posts for a call of `name` with `params` (a JSON array's text
    without its brackets).
*/
std::string call (const std::string& params, const std::string& name = "f")
{
    return R"({"eventId": "__juce__invoke", "payload": {"name": ")" + name + R"(", "params": [)" + params + R"(], "resultId": 7}})";
}

juce::String fromUtf8 (const std::string& text) { return juce::String::fromUTF8 (text.data(), (int) text.size()); }

/** A parsed message as one-line JSON text, for comparing. */
std::string shown (const juce::var& message) { return juce::JSON::toString (message, true).toStdString(); }

/** What the reader makes of `message`, which it must take. */
std::string asTheReaderReadsIt (const std::string& message)
{
    const auto parsed = juce::JSON::fromString (fromUtf8 (message));
    EXPECT_FALSE (parsed.isVoid()) << message;
    return shown (parsed);
}

std::string readBack (const std::string& message) { return shown (WebBridgeMessage::parse (fromUtf8 (message))); }

/** `levels` arrays around a string that, were its brackets counted, would close them all and then
    start another argument.
*/
std::string nestedAroundBrackets (int levels)
{
    const std::string closing ((size_t) levels, ']');
    return std::string ((size_t) levels, '[') + "\"" + closing + R"(, [{\"'")" + closing;
}

// Where an argument's outermost array stands in a message: the message's object, the payload and
// the array of arguments come first.
constexpr int kDeepestArgument = juce::JSON::maximumNestingDepth - 3;
} // namespace

TEST (WebBridgeMessage, MessagesTheReaderTakesAreReadAsItReadsThem)
{
    for (const auto& message : {
             call (R"("plain", 1, true, null, {"a": [2.5]})"),
             call (vorn::test::nestedArrays (200)),
             call (vorn::test::nestedArrays (kDeepestArgument)),
             call (R"("\ud83c\udfb5", "\uD834\uDD1E", {"\udbff\udfff": 1})"),
             call ("\"\xf0\x9f\x8e\xb5 \xc3\xa9\""),
             call (R"("\" \\ \/ \b \f \n \r \t \u0041 \u00e9 \\ud800 \\u0000")"),
         })
    {
        SCOPED_TRACE (message.substr (0, 200));
        EXPECT_EQ (readBack (message), asTheReaderReadsIt (message));
    }
}

TEST (WebBridgeMessage, RefusedMessagesAreMendedAndTheirOtherArgumentsKept)
{
    struct Case
    {
        const char* what;
        std::string message, expected;
    };

    const std::vector<Case> cases {
        // Lone surrogates, anywhere.
        { "lone high surrogate at the start", call (R"("\ud800abc")"), call (R"("\ufffdabc")") },
        { "lone high surrogate at the end", call (R"("abc\udbff")"), call (R"("abc\ufffd")") },
        { "lone low surrogate in the middle", call (R"("a\udc00b")"), call (R"("a\ufffdb")") },
        { "upper-case hex digits", call (R"("\uD800")"), call (R"("\ufffd")") },
        { "high surrogate before an escape of no low one", call (R"("\ud800\u0041")"), call (R"("\ufffdA")") },
        { "high surrogate before a pair", call (R"("\ud800\ud83c\udfb5")"), call (R"("\ufffd\ud83c\udfb5")") },
        { "low surrogate before a high one", call (R"("\udfb5\ud83c")"), call (R"("\ufffd\ufffd")") },
        { "high surrogate before an escaped backslash", call (R"("\ud800\\udc00")"), call (R"("\ufffd\\udc00")") },
        { "an escaped backslash before text like an escape", call (R"("\\ud800", "\ud800")"), call (R"("\\ud800", "\ufffd")") },
        { "property name", call (R"({"k\ud800": {"\udc00": 1}})"), call (R"({"k\ufffd": {"\ufffd": 1}})") },
        { "name of the function", call ("", R"(f\ud800)"), call ("", R"(f\ufffd)") },
        { "string between apostrophes", call (R"('it\ud800')"), call (R"("it\ufffd")") },

        // Arguments that cannot be read where they stand.
        { "NUL in a string argument", call (R"("n\u0000ul.wav")"), call ("null") },
        { "NUL in a property name", call (R"(1, {"a": [{"b\u0000": 2}]})"), call ("1, null") },
        { "NUL in the second of three", call (R"("a", "b\u0000", "c")"), call (R"("a", null, "c")") },
        { "empty property name", call (R"({"": 1}, 2)"), call ("null, 2") },
        { "NUL beside a lone surrogate", call (R"("x\ud800", "\u0000")"), call (R"("x\ufffd", null)") },
        { "300 levels", call ("1, " + vorn::test::nestedArrays (300) + ", 2"), call ("1, null, 2") },
        { "one level past the bound", call (vorn::test::nestedArrays (kDeepestArgument + 1) + ", 2"), call ("null, 2") },
        { "deepest beside a NUL",
          call (vorn::test::nestedArrays (kDeepestArgument) + R"(, "\u0000")"),
          call (vorn::test::nestedArrays (kDeepestArgument) + ", null") },
        { "brackets and quotes inside strings",
          call (nestedAroundBrackets (kDeepestArgument) + R"(, "]\u0000", "it's [", '"]')"),
          call (nestedAroundBrackets (kDeepestArgument) + R"(, null, "it's [", "\"]")") },
        { "argument of broken syntax", call (R"("a\ud800", 1 2)"), call (R"("a\ufffd", null)") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (juce::JSON::fromString (fromUtf8 (c.message)).isVoid()) << "the reader takes the message as it is";
        EXPECT_EQ (readBack (c.message), asTheReaderReadsIt (c.expected));
    }
}

TEST (WebBridgeMessage, TextsThatAreNoMessageStayUnread)
{
    for (const auto& text : {
             std::string ("not JSON \\ud800"),
             std::string (R"({"eventId": "__juce__invoke", "payload": {"params": ["\u0000")"),
             std::string (R"({"eventId": "__juce__invoke", "payload": {"params": [1]}, "other": "\u0000"})"),
             std::string (R"({"eventId": "__juce__invoke", "params": ["\u0000"]})"),
             call ("1").substr (0, call ("1").size() - 1),
             std::string ((size_t) vorn::test::kHostileNestingLevels, '['),
         })
    {
        SCOPED_TRACE (text.substr (0, 200));
        EXPECT_TRUE (WebBridgeMessage::parse (fromUtf8 (text)).isVoid());
    }
}

TEST (WebBridgeMessage, AnArgumentOfAHundredThousandLevelsIsMendedAtOnceOnASmallStack)
{
    const auto message = call (R"("a", )" + vorn::test::nestedArrays (vorn::test::kHostileNestingLevels) + R"(, "b")");

    vorn::test::runOnSmallStack ([&]
                                 {
                                     const auto started = juce::Time::getMillisecondCounterHiRes();
                                     const auto read = readBack (message);
                                     const auto tookMs = juce::Time::getMillisecondCounterHiRes() - started;

                                     std::cout << "[ MEASURE  ] reading a call with an argument of 100,000 levels: " << tookMs << " ms" << std::endl;
                                     EXPECT_EQ (read, asTheReaderReadsIt (call (R"("a", null, "b")")));
                                     EXPECT_LT (tookMs, 1000.0); });
}
