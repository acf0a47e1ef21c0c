/*
 * Collects every status text that the attached processor reports through its observer, under one
 * mutex, so that tests can read, clear, search or wait for the texts while other threads add them.
 */
#include "tests/workers/StatusLog.h"

#include "tests/workers/WorkersTestSupport.h"

#include <algorithm>

void StatusLog::attachTo (VornGeneratorProcessor& processor)
{
    // The lambda keeps this, so the log must outlive every call the processor makes to its
    // observer.
    processor.statusObserver = [this] (const juce::String& text)
    { add (text); };
}

void StatusLog::add (const juce::String& text)
{
    const std::lock_guard<std::mutex> lock (mutex);
    log.push_back (text);
}

std::vector<juce::String> StatusLog::texts() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return log;
}

void StatusLog::clear()
{
    const std::lock_guard<std::mutex> lock (mutex);
    log.clear();
}

bool StatusLog::contains (const juce::String& text) const
{
    // Searches a copy, so the lock is not held during the search.
    const auto all = texts();
    return std::find (all.begin(), all.end(), text) != all.end();
}

bool StatusLog::waitFor (const juce::String& text, int timeoutMs) const
{
    return pumpMessagesUntil ([&]
                              { return contains (text); },
                              timeoutMs);
}
