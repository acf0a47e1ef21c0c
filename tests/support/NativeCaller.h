#pragma once

#include "plugin/PluginProcessor.h"

#include <atomic>
#include <memory>

namespace vorn::test
{
/** Calls native functions as the editor's bridge does, on the message thread (the test's main
    thread), for a processor and an alive flag of the test's own; the test can turn the flag false,
    as an editor does when it starts being destroyed.
*/
class NativeCaller
{
public:
    /** What the page got from one native call: every answer, counted, and the last one. */
    struct Record
    {
        int answers = 0;
        juce::var answer;
    };

    explicit NativeCaller (VornGeneratorProcessor& processorToServe) : processor (processorToServe) {}

    /** Calls `name`; the record fills when the answer comes (at once, or from a posted job). */
    std::shared_ptr<Record> call (const char* name, const juce::Array<juce::var>& args = {}) const;

    /** Runs the message loop until the record has an answer or `timeoutMs` have passed. */
    static bool waitForAnswer (const Record& record, int timeoutMs = 30000);

    /** Calls `name` and waits for its answer. */
    juce::var callAndWait (const char* name, const juce::Array<juce::var>& args = {}) const;

    /** Waits (bounded) until no reader thread runs and every posted answer has run or gone. */
    static bool waitUntilNothingIsPending (int timeoutMs = 30000);

    std::shared_ptr<std::atomic<bool>> aliveFlag = std::make_shared<std::atomic<bool>> (true);

private:
    VornGeneratorProcessor& processor;
};

/** The property names of an answer object, in their order. */
juce::StringArray keysOf (const juce::var& answer);

/** The bytes that a file answer's "base64" member holds; nothing when it is not valid Base64. */
juce::MemoryBlock decodeBase64 (const juce::String& text);
} // namespace vorn::test
