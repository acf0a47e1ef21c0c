#include "client/CircuitBreaker.h"

#include "client/ClientTiming.h"

#include <atomic>

namespace vorn::circuit
{
namespace
{
    // The millisecond counter's value (widened) at which the circuit opened; 0 means closed.
    std::atomic<juce::uint64> circuitOpenedAtMs { 0 };
    std::atomic<int> circuitConsecutiveFailures { 0 };
} // namespace

bool isOpen()
{
    const auto openedAt = circuitOpenedAtMs.load();

    if (openedAt == 0)
        return false;

    // Unsigned 32-bit difference: harmless across the counter's wrap after about 49.7 days.
    const auto elapsed = (juce::uint32) (clientTiming().millisecondCounter() - (juce::uint32) openedAt);

    if (elapsed < kCircuitOpenMs)
        return true;

    reset();
    return false;
}

void countFailure()
{
    if (circuitConsecutiveFailures.fetch_add (1) >= kCircuitFailureThreshold - 1)
        circuitOpenedAtMs.store (clientTiming().millisecondCounter());
}

void reset()
{
    circuitConsecutiveFailures.store (0);
    circuitOpenedAtMs.store (0);
}

Snapshot snapshot()
{
    return { circuitOpenedAtMs.load(), circuitConsecutiveFailures.load() };
}

void setForTesting (juce::uint64 openedAtMs, int consecutiveFailures)
{
    circuitConsecutiveFailures.store (consecutiveFailures);
    circuitOpenedAtMs.store (openedAtMs);
}
} // namespace vorn::circuit
