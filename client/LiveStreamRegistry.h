#pragma once

#include <juce_core/juce_core.h>

/** The answer streams being read at this moment, over every service client of the process, so that a
    client can cancel its own reads from another thread.
*/
namespace vorn::streams
{
/** Registers a stream for the life of the guard. A null stream is neither added nor removed. */
class LiveStreamGuard
{
public:
    LiveStreamGuard (juce::WebInputStream* stream, const void* owner);
    ~LiveStreamGuard();

private:
    juce::WebInputStream* stream;

    JUCE_DECLARE_NON_COPYABLE (LiveStreamGuard)
};

/** Cancels every registered stream of this owner. The entries stay; each reader removes its own. */
void cancelStreamsOf (const void* owner);

/** Number of registered streams (tests only). */
size_t liveStreamCount();
} // namespace vorn::streams
