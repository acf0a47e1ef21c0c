#pragma once

#include <juce_events/juce_events.h>

namespace vorn::test
{
/** A timer that beats on the message thread from its construction to its destruction, and notes the
    longest time between two beats: anything that holds the message thread shows as a gap that
    long. Header only, so that it serves the test host's own JUCE as well as the plug-in's.
    Message thread only.
*/
class MessageThreadBeat : private juce::Timer
{
public:
    explicit MessageThreadBeat (int intervalMs = 10)
    {
        startTimer (intervalMs);
    }

    ~MessageThreadBeat() override { stopTimer(); }

    /** The longest time between two beats so far, counting the time since the last one. */
    double longestGapMs() const
    {
        return juce::jmax (longestMs, juce::Time::getMillisecondCounterHiRes() - lastBeatMs);
    }

private:
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        longestMs = juce::jmax (longestMs, now - lastBeatMs);
        lastBeatMs = now;
    }

    double lastBeatMs = juce::Time::getMillisecondCounterHiRes(), longestMs = 0.0;
};
} // namespace vorn::test
