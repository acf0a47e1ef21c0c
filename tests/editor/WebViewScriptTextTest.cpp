// The web view hands every answer to the page as a text between apostrophes in a script, escaped in
// one pass. It must come out byte for byte as two plain String::replace calls make it, which are
// right but copy the whole text for every occurrence: minutes for the largest answers.

#include <juce_gui_extra/juce_gui_extra.h>

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>

namespace
{
using juce::detail::WebViewScriptText;

/** The escape done with String::replace: right, but quadratic in the number of occurrences. */
juce::String escapedByReplacing (const juce::String& text)
{
    return text.replace ("\\", "\\\\").replace ("'", "\\'");
}

juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

/** `length` characters drawn from those that need escaping, their neighbours and some beyond ASCII. */
juce::String randomText (juce::Random& random, int length)
{
    static const juce::String alphabet = "\\'\"\x01\n/u0a " + utf8 ("\xc3\xa9\xe2\x80\xa8\xe2\x80\xa9\xf0\x9f\x8e\xb5");

    juce::String text;
    for (int i = 0; i < length; ++i)
        text += alphabet[random.nextInt (alphabet.length())];
    return text;
}

bool sameBytes (const juce::String& a, const juce::String& b)
{
    return a.getNumBytesAsUTF8() == b.getNumBytesAsUTF8()
           && std::memcmp (a.toRawUTF8(), b.toRawUTF8(), a.getNumBytesAsUTF8()) == 0;
}
} // namespace

TEST (WebViewScriptText, EscapesAsTheReplacingDidByteForByte)
{
    juce::String controlCharacters;
    for (juce::juce_wchar c = 1; c < 32; ++c)
        controlCharacters += juce::String::charToString (c);

    const juce::String texts[] = {
        "",
        "plain text without either character",
        "\\",
        "'",
        "\\'",
        "'\\",
        "\\\\\\",
        "'''",
        "\"\\\"'\"",
        "\\u0041 \\n \\' \\\\'",
        "'); alert(1); ('",
        "{\"a\": \"b\\\\\\\"c\", 'd': '\\''}",
        controlCharacters,
        utf8 ("\xe2\x80\xa8\\\xe2\x80\xa9'"),
        utf8 ("'\xf0\x9f\x8e\xb5\\\xf4\x8f\xbf\xbd'"),
        utf8 ("\xc3\xa9\\\xc3\xa9'\xc3\xa9"),
    };

    for (const auto& text : texts)
    {
        SCOPED_TRACE (text.toStdString());
        EXPECT_TRUE (sameBytes (WebViewScriptText::escapeForSingleQuotes (text), escapedByReplacing (text)));
    }
}

TEST (WebViewScriptText, RandomTextsEscapeAsTheReplacingDid)
{
    juce::Random random (20260703);

    for (int i = 0; i < 2000; ++i)
    {
        const auto text = randomText (random, random.nextInt (300));
        SCOPED_TRACE (text.toStdString());
        ASSERT_TRUE (sameBytes (WebViewScriptText::escapeForSingleQuotes (text), escapedByReplacing (text)));
    }
}

TEST (WebViewScriptText, TheLargestTextOfBackslashesAndApostrophesIsEscapedAtOnce)
{
    // The largest workspace text, each of its bytes escaped: the replacing took minutes here.
    const auto text = juce::String::repeatedString ("\\'", 131072);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto escaped = WebViewScriptText::escapeForSingleQuotes (text);
    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - started;

    std::cout << "[ MEASURE  ] escaping 262,144 backslashes and apostrophes: " << tookMs << " ms" << std::endl;
    EXPECT_TRUE (sameBytes (escaped, juce::String::repeatedString ("\\\\\\'", 131072)));
    EXPECT_LT (tookMs, 2000.0);
}
