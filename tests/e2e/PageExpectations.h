#pragma once

#include "PageDriver.h"

#include <vector>

/** Tables of native calls made by the page and the answers they must get. */
namespace vorn::e2e
{
/** A JSON array of arguments, as the page passes them. */
juce::Array<juce::var> parseArgs (const char* json);

/** One native call and what it must answer: JSON text, or "<kind>" for any value of that kind. */
struct ExpectedAnswer
{
    const char* name;
    const char* argsJson;
    const char* expected;
};

/** Has the page make each call in turn and checks each answer. */
void expectAnswers (const PageDriver& driver, const PageDriver::Load& page, const std::vector<ExpectedAnswer>& cases);
} // namespace vorn::e2e
