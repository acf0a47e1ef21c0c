#pragma once

#include "plugin/PluginProcessor.h"

#include <mutex>
#include <vector>

/** Every status text a processor stores, in order, seen through its status observer. */
class StatusLog
{
public:
    void attachTo (VornGeneratorProcessor& processor);

    std::vector<juce::String> texts() const;
    void clear();
    bool contains (const juce::String& text) const;

    /** Pumps the message loop until `text` has been posted or `timeoutMs` have passed. */
    bool waitFor (const juce::String& text, int timeoutMs = 30000) const;

private:
    void add (const juce::String& text);

    mutable std::mutex mutex;
    std::vector<juce::String> log;
};
