/*
 * Each accessor returns a reference to one anonymous-namespace atomic, so every editor in the
 * process shares the same counter.
 */
#include "editor/WebViewCounters.h"

namespace vorn::editor
{
namespace
{
    std::atomic<bool> probing { false };
    std::atomic<int> probesInFlight { 0 };
    std::atomic<int> asyncCallsInFlight { 0 };
} // namespace

std::atomic<bool>& webViewProbing() { return probing; }
std::atomic<int>& webViewProbesInFlight() { return probesInFlight; }
std::atomic<int>& webViewAsyncCallsInFlight() { return asyncCallsInFlight; }
} // namespace vorn::editor
