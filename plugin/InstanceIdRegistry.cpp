/*
 * Keeps a mutex-guarded, process-wide set of live instance ids: registering answers an id that no
 * live instance holds, and unregistering frees it for reuse.
 */
#include "plugin/InstanceIdRegistry.h"

#include <mutex>
#include <set>

namespace vorn::instance_ids
{
namespace
{
    std::set<juce::String> g_liveInstanceIds;
    std::mutex g_liveIdMutex;
} // namespace

juce::String freshInstanceId()
{
    return juce::Uuid().toDashedString();
}

juce::String registerLiveInstanceId (const juce::String& requested)
{
    const std::lock_guard<std::mutex> lock (g_liveIdMutex);

    auto candidate = requested;

    // Empty or taken candidates are replaced by fresh UUIDs until one is free.
    while (candidate.isEmpty() || g_liveInstanceIds.count (candidate) != 0)
        candidate = freshInstanceId();

    g_liveInstanceIds.insert (candidate);
    return candidate;
}

void unregisterLiveInstanceId (const juce::String& id)
{
    const std::lock_guard<std::mutex> lock (g_liveIdMutex);
    g_liveInstanceIds.erase (id);
}
} // namespace vorn::instance_ids
