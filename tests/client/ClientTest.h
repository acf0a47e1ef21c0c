#pragma once

#include "client/CircuitBreaker.h"
#include "client/ClientTiming.h"
#include "client/VornApiClient.h"
#include "tests/support/CaseName.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vorn::test
{
/** The client's own error texts, spelled out independently of the client's constants. */
namespace expected
{
    inline constexpr const char* circuitOpen = R"({"success":false,"error":"Server unreachable (circuit open) - try again shortly"})";
    inline constexpr const char* cancelled = R"({"success":false,"error":"Request cancelled"})";
    inline constexpr const char* getNotReachable = R"({"success":false,"error":"Server not reachable"})";
    inline constexpr const char* postNotReachable = R"({"success":false,"error":"Server not reachable - is the server running?"})";
    inline constexpr const char* timedOut = R"({"success":false,"error":"Server timed out - try again shortly"})";
    inline constexpr const char* serverUnavailable = R"({"success":false,"error":"Server temporarily unavailable - retrying in the background"})";
    inline constexpr const char* tooManyRequests = R"({"success":false,"error":"Too many requests - try again in a moment"})";
    inline constexpr const char* sessionExpired = R"({"success":false,"error":"Session expired - please login again"})";
    inline constexpr const char* notFound = R"({"success":false,"error":"Endpoint not found - update Brindlewave to the latest version"})";
} // namespace expected

/** A client pointed at a fresh loopback server, with the process-wide breaker and the client's
    timing restored before and after each test.
*/
class ClientTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** Replaces the client's wait before a second attempt with one that records the wait and returns at once;
        `during` (optional) runs inside every wait, on the requesting thread.
    */
    void recordWaits (std::function<void()> during = {});
    std::vector<int> waits() const;

    /** Hands the client's millisecond counter to the test, starting at `start`. */
    void useManualClock (juce::uint32 start);
    void setClock (juce::uint32 now) { clock->store (now); }
    juce::uint32 clockNow() const { return clock->load(); }

    /** Sets the breaker's failure count, leaving the circuit closed. */
    static void setFailureCount (int count) { circuit::setForTesting (0, count); }
    static int failureCount() { return circuit::snapshot().consecutiveFailures; }

    LoopbackServer server;
    VornApiClient client;

private:
    struct WaitLog
    {
        std::mutex mutex;
        std::vector<int> waits;
    };

    std::shared_ptr<WaitLog> waitLog = std::make_shared<WaitLog>();
    std::shared_ptr<std::atomic<juce::uint32>> clock = std::make_shared<std::atomic<juce::uint32>> (0);
};
} // namespace vorn::test
