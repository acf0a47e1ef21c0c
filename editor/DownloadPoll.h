#pragma once

#include "editor/CacheDownloadTask.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace vorn::cache
{
/** One running cache download, watched on the message thread.

    The transfer runs on its CacheDownloadTask's thread into a part file; every 250 ms (and once
    more as soon as the transfer ends) the Poll checks the time, the sizes and the outcome, moves a
    complete part file onto the cache name, and finishes: it leaves the DownloadRegistry and answers
    every request waiting for the name, with the file's full path or with null.

    Always made through std::make_shared: the registry owns it while it runs, and each check holds a
    reference of its own.
*/
class Poll : public juce::Timer,
             public std::enable_shared_from_this<Poll>
{
public:
    /** `file` is the target in the cache folder, `partFile` where the transfer writes until it is
        complete; `name` is the cache name and `url` the address as the page gave it.
    */
    Poll (juce::File file, juce::File partFile, juce::String name, juce::String url);
    ~Poll() override;

    /** Starts the transfer (at most `maxBytes`) and the checks. False when the transfer could not
        start; the caller then finishes the Poll as failed. Message thread.
    */
    bool start (juce::int64 maxBytes);

    /** The 250 ms check. Message thread. */
    void timerCallback() override;

    /** Ends the download with success or failure and answers every waiter; a failure deletes the
        part file. Any thread; only the first call acts.
    */
    void finish (bool ok);

    const juce::File file, partFile;
    const juce::String name, url;
    const juce::uint32 startMs;
    std::atomic<bool> done { false };

private:
    void check();

    std::mutex taskMutex; // the task is set on the message thread and cancelled from any
    std::unique_ptr<CacheDownloadTask> task;
    juce::int64 maxBytes = 0;

    JUCE_DECLARE_NON_COPYABLE (Poll)
};
} // namespace vorn::cache
