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
        const void* owner;
    };

    std::vector<LiveStream> gLiveStreams;
    std::mutex gLiveStreamsMutex;
} // namespace

LiveStreamGuard::LiveStreamGuard (juce::WebInputStream* s, const void* owner)
    : stream (s)
{
    if (stream == nullptr)
        return;

    const std::lock_guard<std::mutex> lock (gLiveStreamsMutex);
    gLiveStreams.push_back ({ stream, owner });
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

void cancelStreamsOf (const void* owner)
{
    const std::lock_guard<std::mutex> lock (gLiveStreamsMutex);

    for (auto& live : gLiveStreams)
        if (live.owner == owner && live.stream != nullptr)
            live.stream->cancel();
}

size_t liveStreamCount()
{
    const std::lock_guard<std::mutex> lock (gLiveStreamsMutex);
    return gLiveStreams.size();
}
} // namespace vorn::streams
