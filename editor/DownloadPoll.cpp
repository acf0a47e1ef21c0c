#include "editor/DownloadPoll.h"

#include "editor/AudioCacheFolder.h"
#include "editor/CacheTiming.h"
#include "editor/DownloadRegistry.h"
#include "editor/WebViewAsyncCounter.h"

namespace vorn::cache
{
namespace
{
    using Waiters = std::vector<DownloadRegistry::Waiter>;

    void answerAll (const Waiters& waiters, const juce::var& answer)
    {
        for (const auto& waiter : waiters)
            if (waiter.completion != nullptr)
                waiter.completion (answer);
    }

    /** Answers on the message thread: at once when called there, else from a posted job. */
    void deliver (Waiters waiters, const juce::var& answer)
    {
        if (waiters.empty())
            return;

        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            answerAll (waiters, answer);
            return;
        }

        juce::MessageManager::callAsync ([shared = std::make_shared<Waiters> (std::move (waiters)), answer, counter = WebViewAsyncCounter::make()]
                                         { answerAll (*shared, answer); });
    }
} // namespace

Poll::Poll (juce::File target, juce::File part, juce::String cacheName, juce::String address)
    : file (std::move (target)),
      partFile (std::move (part)),
      name (std::move (cacheName)),
      url (std::move (address)),
      startMs (cacheTiming().millisecondCounter())
{
}

Poll::~Poll() { stopTimer(); }

bool Poll::start (juce::int64 bound)
{
    maxBytes = bound;

    // The end of the transfer is checked at once rather than at the next tick.
    auto checkSoon = [weakThis = std::weak_ptr<Poll> (shared_from_this())]
    {
        juce::MessageManager::callAsync ([weakThis, counter = WebViewAsyncCounter::make()]
                                         {
                                             if (auto poll = weakThis.lock())
                                                 poll->check(); });
    };

    auto newTask = CacheDownloadTask::start (url, partFile, maxBytes, std::move (checkSoon));

    if (newTask == nullptr)
        return false;

    {
        // A download finished meanwhile from another thread (every editor closed) keeps no task.
        const std::lock_guard<std::mutex> lock (taskMutex);

        if (! done)
            task = std::move (newTask);
    }

    startTimer (kDownloadPollIntervalMs);
    return true;
}

void Poll::timerCallback() { check(); }

void Poll::check()
{
    const auto self = shared_from_this();

    if (done)
        return;

    if (task == nullptr)
        return finish (false);

    // Unsigned 32-bit difference: right across the counter's wrap after about 49.7 days.
    const auto elapsedMs = (juce::uint32) (cacheTiming().millisecondCounter() - startMs);

    if (elapsedMs > kDownloadTimeoutMs)
        return finish (false);

    if (partFile.existsAsFile() && partFile.getSize() > maxBytes)
        return finish (false);

    if (task->getTotalLength() > maxBytes)
        return finish (false);

    if (! task->isFinished())
        return;

    if (task->hadError())
        return finish (false);

    finish (partFile.getSize() > 0 && movePartFileOnto (partFile, file));
}

void Poll::finish (bool ok)
{
    if (done.exchange (true))
        return;

    const auto self = shared_from_this();
    stopTimer();

    {
        const std::lock_guard<std::mutex> lock (taskMutex);

        if (task != nullptr)
            task->cancel();
    }

    // The task creates no part file once cancelled, so this is gone for good. It is this
    // download's own: nothing of another download of the name goes with it.
    if (! ok)
        partFile.deleteFile();

    deliver (DownloadRegistry::instance().remove (*this), ok ? juce::var (file.getFullPathName()) : juce::var());
}
} // namespace vorn::cache
