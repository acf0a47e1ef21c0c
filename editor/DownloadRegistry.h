#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_set>
#include <vector>

namespace vorn::cache
{
class Poll;

/** Every running cache download of the process, shared by all editors: requests for the same name
    and address join one download, and a name being downloaded is busy for every other function.

    Each waiting request remembers the editor whose page asked, so that closing one editor ends only
    the downloads that no other open editor waits for. The mutex is held only for lookups and
    updates, never while a download is finished or a waiter answered.
*/
class DownloadRegistry
{
public:
    using Completion = std::function<void (juce::var)>;

    /** A request waiting for a download: the editor whose page asked (null for none) and its answer. */
    struct Waiter
    {
        const void* editor = nullptr;
        Completion completion;
    };

    /** What a request for a cache name comes to. */
    enum class Admission
    {
        cached, ///< a non-empty file of the name is there: answer its path now
        joined, ///< the same address is being downloaded: the waiter will be answered with it
        busy, ///< the name is being downloaded from another address: refuse
        started ///< a new download of the name: start the Poll handed back
    };

    static DownloadRegistry& instance();

    /** Decides a request for `name` from `url`, whose file is `target`. The waiter is taken over
        when the request joins or starts a download; for a start, `poll` receives the new download,
        already registered.
    */
    Admission admit (const juce::File& target, const juce::String& name, const juce::String& url, Waiter&& waiter, std::shared_ptr<Poll>& poll);

    /** Takes a finished download out of the registry; its waiters, in arrival order. */
    std::vector<Waiter> remove (const Poll& poll);

    /** True while `name` is being downloaded. */
    bool isInFlight (const juce::String& name);

    /** Ends every running download of the process as failed. */
    void finishAll();

    /** An editor opened: downloads go on while any editor is open. */
    void editorOpened (const void* editor);

    /** An editor is closing: its waiters are dropped unanswered, the downloads that nobody else
        waits for end, and when no editor is left every download ends.
    */
    void editorClosed (const void* editor);

    /** Running downloads (for tests). */
    size_t numRunning();

private:
    DownloadRegistry() = default;

    std::mutex mtx;
    std::unordered_set<std::shared_ptr<Poll>> active;
    std::map<juce::String, std::vector<Waiter>> inFlight;
    std::set<const void*> openEditors;
};
} // namespace vorn::cache
