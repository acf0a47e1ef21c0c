/*
 * Answers the state's time from the real clock, unless a test has stored a nonzero fixed time in
 * an atomic.
 */
#include "plugin/StateFormat.h"

#include <atomic>

namespace vorn::state
{
namespace
{
    std::atomic<juce::int64> fixedClockMillis { 0 };
} // namespace

juce::int64 stateClockMillis()
{
    const auto fixed = fixedClockMillis.load();
    // Zero means unset, so the clock cannot be fixed at the epoch itself.
    return fixed != 0 ? fixed : juce::Time::currentTimeMillis();
}

void setStateClockForTests (juce::int64 fixedMillis)
{
    fixedClockMillis = fixedMillis;
}
} // namespace vorn::state
