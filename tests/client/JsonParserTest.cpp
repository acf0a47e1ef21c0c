// JUCE's JSON parser with our patches: text nested deeper than any answer, file or page message needs
// is a parse error, also on a thread whose stack is as small as a secondary thread's on macOS (512 KB),
// where unbounded recursion failed after a few thousand levels; and numbers that would overflow while
// being read are read without overflowing.

#include "tests/support/NestedJson.h"
#include "tests/support/SmallStack.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
using vorn::test::runOnSmallStack;

constexpr int kDeepestAccepted = juce::JSON::maximumNestingDepth;

std::string nestedObjects (int levels)
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += R"({"a": )";
    return text + "1" + std::string ((size_t) levels, '}');
}

bool parses (const std::string& text)
{
    juce::var parsed;
    const auto ok = juce::JSON::parse (juce::String (text), parsed).wasOk();
    return ok && ! juce::JSON::fromString (juce::String (text)).isVoid();
}
} // namespace

TEST (JsonNesting, DeeperThanTheBoundIsAParseErrorOnASmallStack)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool parses;
    };

    const std::vector<Case> cases {
        { "arrays at the bound", vorn::test::nestedArrays (kDeepestAccepted), true },
        { "objects at the bound", nestedObjects (kDeepestAccepted), true },
        { "arrays one level deeper", vorn::test::nestedArrays (kDeepestAccepted + 1), false },
        { "objects one level deeper", nestedObjects (kDeepestAccepted + 1), false },
        { "hostile arrays", vorn::test::nestedArrays (vorn::test::kHostileNestingLevels), false },
        { "hostile objects", nestedObjects (vorn::test::kHostileNestingLevels), false },
    };

    runOnSmallStack ([&]
                     {
                         for (const auto& c : cases)
                             EXPECT_EQ (parses (c.text), c.parses) << c.name; });
}

TEST (JsonNumbers, NumbersBeyondTheirTypeAreReadWithoutOverflow)
{
    struct Case
    {
        std::string text;
        const char* kind; // "int64", "double" or "error"
        double value;
    };

    constexpr auto infinity = std::numeric_limits<double>::infinity();
    const auto zeros = [] (size_t count)
    { return std::string (count, '0'); };

    for (const auto& c : std::initializer_list<Case> {
             { "[9223372036854775807]", "int64", 9223372036854775807.0 },
             { "[9223372036854775808]", "double", 9223372036854775808.0 },
             { "[-9223372036854775809]", "double", -9223372036854775809.0 },
             { "[18446744073709551617]", "double", 18446744073709551617.0 }, // once wrapped to 1
             { "[1e99999999999]", "double", infinity },
             { "[-1e99999999999]", "double", -infinity },
             { "[1e-99999999999]", "double", 0.0 },
             // Integers of a thousand digits and more: once read as 1e17 and the like.
             { "[1" + zeros (1000) + "]", "double", infinity },
             { "[1" + zeros (1500) + "]", "double", infinity },
             { "[-1" + zeros (1500) + "]", "double", -infinity },
             { "[1" + zeros (100000) + "]", "double", infinity },
             { "[1" + zeros (1500) + ".5]", "double", infinity },
             { "[1" + zeros (1500) + "e-1500]", "double", 1.0 },
             // Zeros after the point before the first significant digit: once read as 0.
             { "[0." + zeros (18) + "1]", "double", 1e-19 },
             { "[-0." + zeros (300) + "1]", "double", -1e-301 },
             { "[0." + zeros (1500) + "1]", "double", 0.0 },
             { "[0." + zeros (1500) + "1e1600]", "double", 1e99 },
             { "[-\x19"
               "99999999999999999999]",
               "error",
               0.0 }, // a minus sign before no digit
         })
    {
        const auto shown = c.text.size() <= 40 ? c.text : c.text.substr (0, 20) + "..." + c.text.substr (c.text.size() - 12) + " (" + std::to_string (c.text.size()) + " characters)";
        juce::var parsed;
        const auto ok = juce::JSON::parse (juce::String (c.text), parsed).wasOk();
        const auto kind = juce::String (c.kind);
        ASSERT_EQ (ok, kind != "error") << shown;

        if (! ok)
            continue;

        EXPECT_EQ (parsed[0].isInt64(), kind == "int64") << shown;
        EXPECT_EQ (parsed[0].isDouble(), kind == "double") << shown;
        EXPECT_EQ ((double) parsed[0], c.value) << shown;
    }
}
