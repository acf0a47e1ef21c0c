/*
 * Resets the process-wide breaker and client timing before and after each test, and swaps the
 * client's retry wait and millisecond counter for ones that record waits or read a test-set clock.
 */
#include "tests/client/ClientTest.h"

namespace vorn::test
{
void ClientTest::SetUp()
{
    circuit::reset();
    resetClientTiming();
    client.setServerUrl (server.url());
}

void ClientTest::TearDown()
{
    circuit::reset();
    resetClientTiming();
}

void ClientTest::recordWaits (std::function<void()> during)
{
    // Holding the shared log keeps it alive for as long as clientTiming keeps this wait.
    clientTiming().waitBeforeRetry = [log = waitLog, during = std::move (during)] (int ms, const juce::WaitableEvent&)
    {
        {
            const std::lock_guard<std::mutex> lock (log->mutex);
            log->waits.push_back (ms);
        }

        if (during)
            during();
    };
}

std::vector<int> ClientTest::waits() const
{
    const std::lock_guard<std::mutex> lock (waitLog->mutex);
    return waitLog->waits;
}

void ClientTest::useManualClock (juce::uint32 start)
{
    clock->store (start);
    clientTiming().millisecondCounter = [c = clock]
    { return c->load(); };
}
} // namespace vorn::test
