/*
 * Runs tables of native calls through the page driver and checks each answer, either against exact
 * JSON or, when the expected text is wrapped in angle brackets, against the kind of value only.
 */
#include "PageExpectations.h"

#include <gtest/gtest.h>

namespace vorn::e2e
{
juce::Array<juce::var> parseArgs (const char* json) { return *juce::JSON::parse (juce::String::fromUTF8 (json)).getArray(); }

void expectAnswers (const PageDriver& driver, const PageDriver::Load& page, const std::vector<ExpectedAnswer>& cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.name) + " with " + c.argsJson);
        const auto answer = driver.call (page, c.name, parseArgs (c.argsJson));
        // On a time-out the assertion returns from this function, so the rest of the cases are not
        // run.
        ASSERT_FALSE (answer.timedOut);

        const auto expected = juce::String::fromUTF8 (c.expected);
        // For "<number>" the check keeps the text between the first and last characters and
        // compares it with the answer's kind, "number".
        if (expected.startsWithChar ('<'))
            EXPECT_EQ (answer.kind, expected.substring (1, expected.length() - 1));
        else
            EXPECT_EQ (answer.json(), expected);
    }
}
} // namespace vorn::e2e
