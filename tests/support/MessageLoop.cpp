#include "tests/support/MessageLoop.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace vorn::test
{
void dispatchPostedJobs()
{
    // The message queue runs jobs in the order they were posted: once this one has run, every job
    // posted before it has too.
    auto done = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([done]
                                     { *done = true; });

    while (! *done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

bool runMessagesUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }

    return true;
}
} // namespace vorn::test
