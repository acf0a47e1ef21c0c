#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** The HTTP streams in use at this moment, over every service client, result download and cache
    download of the process, each registered under the cancel flag of its owner, so that whoever raises that flag can
    also end the streams' waits from another thread.
*/
namespace vorn::streams
{
/** Registers a stream under `cancelFlag` for the life of the guard. A null stream is neither added nor
    removed.
*/
class LiveStreamGuard
{
public:
    LiveStreamGuard (juce::WebInputStream* stream, const std::atomic<bool>& cancelFlag);
    ~LiveStreamGuard();

private:
    juce::WebInputStream* stream;

    JUCE_DECLARE_NON_COPYABLE (LiveStreamGuard)
};

/** Cancels every stream registered under `cancelFlag`; the entries stay, each user removes its own.
    Raise the flag first: a stream registered after this pass then finds it raised before its first wait.
*/
void cancelStreamsOf (const std::atomic<bool>& cancelFlag);

/** Number of registered streams (tests only). */
size_t liveStreamCount();
} // namespace vorn::streams
