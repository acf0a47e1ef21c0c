#pragma once

#include <juce_core/juce_core.h>

/** The process-wide circuit breaker shared by every service client of the host process. Five failed
    requests in a row open it; while open, requests are answered at once without network work. After
    30,000 ms the next request closes it again. The breaker takes no lock: its two fields are atomics.
*/
namespace vorn::circuit
{
inline constexpr int kCircuitFailureThreshold = 5;
inline constexpr juce::uint32 kCircuitOpenMs = 30000;

/** True when the circuit is open. An open circuit whose time has run out is closed here. */
bool isOpen();

/** Counts one failed request; the fifth in a row (or a later one) (re)stamps the opening time. */
void countFailure();

/** Closes the circuit and clears the failure count. */
void reset();

/** What the breaker holds, for tests and diagnostics. */
struct Snapshot
{
    juce::uint64 openedAtMs = 0; // 0 = closed
    int consecutiveFailures = 0;
};
Snapshot snapshot();

/** Sets the breaker's fields directly (tests only). */
void setForTesting (juce::uint64 openedAtMs, int consecutiveFailures);
} // namespace vorn::circuit
