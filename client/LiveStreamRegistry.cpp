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

    std::vector<LiveStream> gLiveStreams;
    std::mutex gLiveStreamsMutex;
} // namespace

LiveStreamGuard::LiveStreamGuard (juce::WebInputStream* s, const std::atomic<bool>& cancelFlag)
    : stream (s)
{
    if (stream == nullptr)
        return;

    const std::lock_guard<std::mutex> lock (gLiveStreamsMutex);
    gLiveStreams.push_back ({ stream, &cancelFlag });
}

LiveStreamGuard::~LiveStreamGuard()
{
    if (stream == nullptr)
        return;

    const std::lock_guard<std::mutex> lock (gLiveStreamsMutex);
    gLiveStreams.erase (std::remove_if (gLiveStreams.begin(),
                                        gLiveStreams.end(),
                                        [this] (const LiveStream& live)
                                        { return live.stream == stream; }),
                        gLiveStreams.end());
}

void cancelStreamsOf (const std::atomic<bool>& cancelFlag)
{
    const std::lock_guard<std::mutex> lock (gLiveStreamsMutex);

    // Each cancel returns at once, also during a name lookup (the stream leaves the lookup to end on
    // its own), so the lock is held only briefly.
    for (auto& live : gLiveStreams)
        if (live.cancelFlag == &cancelFlag && live.stream != nullptr)
            live.stream->cancel();
}

size_t liveStreamCount()
{
    const std::lock_guard<std::mutex> lock (gLiveStreamsMutex);
    return gLiveStreams.size();
}
} // namespace vorn::streams
