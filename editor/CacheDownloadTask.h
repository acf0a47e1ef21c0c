#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace vorn::cache
{
/** Most redirects that one cache download follows. */
inline constexpr int kMaxCacheRedirects = 5;

/** One download of the audio cache, on a thread of its own: a plain GET of the URL exactly as the
    page gave it, whose body goes into a part file that no native function can see or name. Up to
    kMaxCacheRedirects redirects are followed, to https addresses only; a redirect
    anywhere else, or one too many, fails the download.

    The message thread never waits on the network: connecting, reading and writing all happen on
    the task's thread, and the transfer can be cancelled at any point, also while it connects.
    A download succeeds only with a status from 200 to 299 and the whole body (as long as announced,
    no transfer error), at most `maxBytes` of it; the caller moves the part file onto its cache name.

    The part file is this download's alone (no other download, in this process or another, writes
    or removes it). It is created only after a good status has come, and never once the task has
    been cancelled: whoever cancels may delete it right after, and none may appear after that.
*/
class CacheDownloadTask
{
public:
    /** Starts the download; nothing when no thread can be started. `onFinished` is called on the
        download thread once the task has finished, unless it was cancelled before.
    */
    static std::unique_ptr<CacheDownloadTask> start (const juce::String& url,
                                                     const juce::File& partFile,
                                                     juce::int64 maxBytes,
                                                     std::function<void()> onFinished);

    /** Cancels the download. Its thread ends on its own, within about a tenth of a second. */
    ~CacheDownloadTask();

    /** The thread is done with the part file: the download is complete, or it failed. */
    bool isFinished() const;

    /** The download failed: no connection, a status outside 200 to 299, a redirect that may not be
        followed, a transfer that broke off or ended short, more than `maxBytes`, a part file that
        could not be written, or a cancel.
    */
    bool hadError() const;

    /** The length the server announced; -1 while none is known. */
    juce::int64 getTotalLength() const;

    /** Stops the transfer. Safe from any thread, any number of times. */
    void cancel();

    /** Download threads of the process that have not ended yet. */
    static int getNumRunningThreads();

    struct State;

private:
    explicit CacheDownloadTask (std::shared_ptr<State>);

    std::shared_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE (CacheDownloadTask)
};
} // namespace vorn::cache
