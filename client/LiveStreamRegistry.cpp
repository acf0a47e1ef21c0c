#include "client/LiveStreamRegistry.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace vorn::streams
{
namespace
{
    struct LiveStream
    {
        juce::WebInputStream* stream;
        const std::atomic<bool>* cancelFlag;
    };

    struct Registry
    {
        std::mutex mutex;
        std::vector<LiveStream> streams;
    };

    /** Never destroyed: when the program ends, its download threads are cancelled and waited for
        from the end's own clean-up, after other statics may be gone, and each leaves the registry
        as it ends.
    */
    Registry& registry()
    {
        static auto* instance = new Registry();
        return *instance;
    }
} // namespace

LiveStreamGuard::LiveStreamGuard (juce::WebInputStream* s, const std::atomic<bool>& cancelFlag)
    : stream (s)
{
    if (stream == nullptr)
        return;

    auto& live = registry();
    const std::lock_guard<std::mutex> lock (live.mutex);
    live.streams.push_back ({ stream, &cancelFlag });
}

LiveStreamGuard::~LiveStreamGuard()
{
    if (stream == nullptr)
        return;

    auto& live = registry();
    const std::lock_guard<std::mutex> lock (live.mutex);
    live.streams.erase (std::remove_if (live.streams.begin(),
                                        live.streams.end(),
                                        [this] (const LiveStream& entry)
                                        { return entry.stream == stream; }),
                        live.streams.end());
}

void cancelStreamsOf (const std::atomic<bool>& cancelFlag)
{
    auto& live = registry();
    const std::lock_guard<std::mutex> lock (live.mutex);

    // Each cancel returns at once, also during a name lookup (the stream leaves the lookup to end on
    // its own), so the lock is held only briefly.
    for (auto& entry : live.streams)
        if (entry.cancelFlag == &cancelFlag && entry.stream != nullptr)
            entry.stream->cancel();
}

size_t liveStreamCount()
{
    auto& live = registry();
    const std::lock_guard<std::mutex> lock (live.mutex);
    return live.streams.size();
}
} // namespace vorn::streams
