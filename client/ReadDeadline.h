#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace vorn
{
/** Cancels a stream once a time has passed, from a thread of its own.

    JUCE's read of an HTTP stream blocks until its buffer is full or the answer ends, so a server that
    trickles its answer just fast enough for the transport's low-speed limit keeps one read going for
    minutes; a time bound tested between reads cannot cut that short, a cancel from outside can. The
    cancelled read ends at the stream's next step, within about a tenth of a second.

    The watching thread is joined by the destructor: once it returns, the stream is not touched again.
    When no thread can be started, nothing is watched.
*/
class ReadDeadline
{
public:
    ReadDeadline (juce::WebInputStream& stream, juce::int64 ms);
    ~ReadDeadline();

private:
    void watch (juce::WebInputStream& stream, juce::int64 ms);

    std::mutex mutex;
    std::condition_variable readEnded;
    bool ended = false;
    std::thread watcher;

    JUCE_DECLARE_NON_COPYABLE (ReadDeadline)
};
} // namespace vorn
