/*
 * Tracks every running download under one mutex, in two views kept in step: active owns each
 * running Poll, and inFlight lists each name's waiters in arrival order. admit adds a Poll and its
 * first waiter together, remove takes both out when the Poll finishes, and editorClosed prunes
 * waiters and picks the Polls to end. Each path that finishes a Poll does so after releasing the
 * lock, because finishing calls remove, which takes the same non-recursive mutex.
 */
#include "editor/DownloadRegistry.h"

#include "editor/AudioCacheFolder.h"
#include "editor/DownloadPoll.h"

#include <algorithm>

namespace vorn::cache
{
DownloadRegistry& DownloadRegistry::instance()
{
    static DownloadRegistry registry;
    return registry;
}

DownloadRegistry::Admission DownloadRegistry::admit (const juce::File& target,
                                                     const juce::String& name,
                                                     const juce::String& url,
                                                     Waiter&& waiter,
                                                     std::shared_ptr<Poll>& poll)
{
    const std::lock_guard<std::mutex> lock (mtx);
    const auto entry = inFlight.find (name);

    if (entry == inFlight.end())
    {
        // The cache key is the name alone; an empty file (a download that never got going) is
        // no hit.
        if (target.existsAsFile() && target.getSize() > 0)
            return Admission::cached;

        // The Poll is registered here but not started: the caller starts the Poll handed back.
        poll = std::make_shared<Poll> (target, uniquePartFileFor (target), name, url);
        active.insert (poll);
        inFlight[name].push_back (std::move (waiter));
        return Admission::started;
    }

    // Waiters carry no address, so the address is checked against the running Poll of the name; a
    // different address makes the name busy.
    const auto sameDownload = std::any_of (active.begin(), active.end(), [&] (const auto& running)
                                           { return running->name == name && running->url == url; });

    if (! sameDownload)
        return Admission::busy;

    entry->second.push_back (std::move (waiter));
    return Admission::joined;
}

std::vector<DownloadRegistry::Waiter> DownloadRegistry::remove (const Poll& poll)
{
    const std::lock_guard<std::mutex> lock (mtx);

    for (auto it = active.begin(); it != active.end(); ++it)
    {
        if (it->get() == &poll)
        {
            active.erase (it);
            break;
        }
    }

    std::vector<Waiter> waiters;

    // Waiters are found by name alone, since admit starts a download only for a name with no
    // entry.
    if (const auto entry = inFlight.find (poll.name); entry != inFlight.end())
    {
        waiters = std::move (entry->second);
        inFlight.erase (entry);
    }

    return waiters;
}

bool DownloadRegistry::isInFlight (const juce::String& name)
{
    const std::lock_guard<std::mutex> lock (mtx);
    return inFlight.count (name) > 0;
}

void DownloadRegistry::finishAll()
{
    std::vector<std::shared_ptr<Poll>> running;
    {
        const std::lock_guard<std::mutex> lock (mtx);
        // Copied under the lock and finished after it: finish calls remove, which locks mtx again.
        running.assign (active.begin(), active.end());
    }

    for (const auto& poll : running)
        poll->finish (false);
}

void DownloadRegistry::editorOpened (const void* editor)
{
    const std::lock_guard<std::mutex> lock (mtx);
    openEditors.insert (editor);
}

void DownloadRegistry::editorClosed (const void* editor)
{
    std::vector<Waiter> dropped;
    std::vector<std::shared_ptr<Poll>> ending;
    {
        const std::lock_guard<std::mutex> lock (mtx);
        openEditors.erase (editor);

        for (auto& [name, waiters] : inFlight)
        {
            // stable_partition keeps the other editors' waiters at the front in arrival order;
            // this editor's are moved into dropped and destroyed unanswered when the function
            // returns.
            const auto ownedByEditor = std::stable_partition (waiters.begin(), waiters.end(), [editor] (const Waiter& w)
                                                              { return w.editor != editor; });
            std::move (ownedByEditor, waiters.end(), std::back_inserter (dropped));
            waiters.erase (ownedByEditor, waiters.end());
        }

        for (const auto& poll : active)
        {
            const auto entry = inFlight.find (poll->name);

            // A download ends when no editor is left open or nobody waits for its name any more.
            if (openEditors.empty() || entry == inFlight.end() || entry->second.empty())
                ending.push_back (poll);
        }
    }

    // Outside the lock: finishing takes it itself, and the dropped answers go unanswered.
    for (const auto& poll : ending)
        poll->finish (false);
}

size_t DownloadRegistry::numRunning()
{
    const std::lock_guard<std::mutex> lock (mtx);
    return active.size();
}
} // namespace vorn::cache
