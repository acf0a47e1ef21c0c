// The nesting bound of JUCE's JSON parser (a patch of ours): text nested deeper than any answer, file
// or page message needs is a parse error, also on a thread whose stack is as small as a secondary
// thread's on macOS (512 KB), where unbounded recursion failed after a few thousand levels.

#include "tests/support/NestedJson.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <pthread.h>

#include <functional>

namespace
{
constexpr int kDeepestAccepted = 256;

void* runJob (void* job)
{
    (*static_cast<std::function<void()>*> (job))();
    return nullptr;
}

/** Runs `work` to its end on a new thread with a 512 KB stack. */
void runOnSmallStack (std::function<void()> work)
{
    pthread_attr_t attributes;
    ASSERT_EQ (pthread_attr_init (&attributes), 0);
    ASSERT_EQ (pthread_attr_setstacksize (&attributes, 512 * 1024), 0);

    pthread_t thread;
    const auto started = pthread_create (&thread, &attributes, runJob, &work);
    pthread_attr_destroy (&attributes);
    ASSERT_EQ (started, 0);
    pthread_join (thread, nullptr);
}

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

TEST (JsonNesting, AnIntegerBeyondInt64IsReadAsADouble)
{
    const auto numbers = juce::JSON::parse ("[9223372036854775807, 9223372036854775808, -9223372036854775809, 18446744073709551617]");

    EXPECT_TRUE (numbers[0].isInt64());
    EXPECT_EQ ((juce::int64) numbers[0], std::numeric_limits<juce::int64>::max());

    for (int i : { 1, 2, 3 })
        EXPECT_TRUE (numbers[i].isDouble()) << i;

    EXPECT_EQ ((double) numbers[1], 9223372036854775808.0);
    EXPECT_EQ ((double) numbers[2], -9223372036854775809.0);
    EXPECT_EQ ((double) numbers[3], 18446744073709551617.0);
}
