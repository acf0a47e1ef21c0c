/*
 * Runs a watcher thread that cancels the stream unless the destructor flags the read's end first;
 * the flag is set under the mutex, then the watcher is woken and joined.
 */
#include "client/ReadDeadline.h"

namespace vorn
{
ReadDeadline::ReadDeadline (juce::WebInputStream& stream, juce::int64 ms)
{
    try
    {
        watcher = std::thread ([this, &stream, ms]
                               { watch (stream, ms); });
    }
    catch (const std::system_error&)
    {
        // The reader's own look at the clock between reads remains.
    }
}

ReadDeadline::~ReadDeadline()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        ended = true;
    }
    readEnded.notify_one();

    if (watcher.joinable())
        watcher.join();
}

void ReadDeadline::watch (juce::WebInputStream& stream, juce::int64 ms)
{
    bool readStillRunning = false;
    {
        std::unique_lock<std::mutex> lock (mutex);
        // The predicate makes spurious wakeups harmless; wait_for returns false only when the time
        // ran out with ended still false.
        readStillRunning = ! readEnded.wait_for (lock, std::chrono::milliseconds (ms), [this]
                                                 { return ended; });
    }

    if (readStillRunning)
        stream.cancel();
}
} // namespace vorn
