#pragma once

#include <string>

namespace vorn::test
{
/** Nesting that JUCE's parser once followed until the stack overflowed (1,000 levels parsed fine). */
inline constexpr int kHostileNestingLevels = 100000;

/** `levels` arrays, each the only element of the one around it: "[[...]]". */
inline std::string nestedArrays (int levels)
{
    return std::string ((size_t) levels, '[') + std::string ((size_t) levels, ']');
}

/** A JSON object holding `members` (text such as "\"a\": 1") and then "x": 100,000 nested arrays. */
inline std::string withHostileNesting (const std::string& members)
{
    return "{" + members + (members.empty() ? "" : ", ") + "\"x\": " + nestedArrays (kHostileNestingLevels) + "}";
}
} // namespace vorn::test
