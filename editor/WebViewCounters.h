#pragma once

#include <atomic>

/** Process-wide counts of the editors' pending background work, shared by every editor in the host
    process. An editor's destructor waits (boundedly) for them to drain.
*/
namespace vorn::editor
{
/** A health probe is running somewhere in the process; at most one runs at a time. */
std::atomic<bool>& webViewProbing();

/** Detached editor threads whose work has not ended yet (health probes, whole-file readers). */
std::atomic<int>& webViewProbesInFlight();

/** Live WebViewAsyncCounter tokens: posted answers and continuations not yet run or discarded. */
std::atomic<int>& webViewAsyncCallsInFlight();
} // namespace vorn::editor
