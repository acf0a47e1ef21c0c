#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace vorn
{
/** Longest time spent reading one answer, counted from the start of reading. */
inline constexpr juce::int64 kMaxResponseMs = 30000;

/** Largest answer body kept. */
inline constexpr juce::int64 kMaxResponseBytes = 10485760;

/** The clock, the retry wait and the read bounds that the service client works with. Production code
    never changes them; tests shorten the bounds or drive the clock so that the circuit breaker's
    window and the 32-bit millisecond counter's wrap can be checked in milliseconds.
*/
struct ClientTiming
{
    std::function<juce::uint32()> millisecondCounter = []
    { return juce::Time::getMillisecondCounter(); };
    /** The wait before a second attempt. `cancelled` is signalled only once the client is being
        destroyed, which ends the wait at once; for a live client it is a plain sleep.
    */
    std::function<void (int ms, const juce::WaitableEvent& cancelled)> waitBeforeRetry = [] (int ms, const juce::WaitableEvent& cancelled)
    { cancelled.wait ((double) ms); };
    juce::int64 maxResponseMs = kMaxResponseMs;
    juce::int64 maxResponseBytes = kMaxResponseBytes;
};

/** The process-wide timing. Change it only while no request runs. */
ClientTiming& clientTiming();

/** Restores the production clock, wait and bounds. */
void resetClientTiming();
} // namespace vorn
