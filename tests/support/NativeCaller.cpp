/*
 * Calls native functions from the editor's function table directly in tests and pumps the message
 * loop until their answers arrive. call finds an entry by name and passes a callback that fills a
 * shared Record. The wait functions run runMessagesUntil, either on that record or on the editor's
 * in-flight counters.
 */
#include "tests/support/NativeCaller.h"

#include "editor/NativeFunctionTable.h"
#include "editor/WebViewCounters.h"
#include "tests/support/MessageLoop.h"

#include <stdexcept>

namespace vorn::test
{
namespace
{
    // Searches linearly for an exact name; an unknown name throws rather than yielding a dummy
    // entry.
    const NativeFunctionEntry& entryNamed (const char* name)
    {
        for (const auto& entry : vorn::bridge::nativeFunctionTable())
            if (juce::String (entry.name) == name)
                return entry;

        throw std::runtime_error ("no native function named " + std::string (name));
    }
} // namespace

std::shared_ptr<NativeCaller::Record> NativeCaller::call (const char* name, const juce::Array<juce::var>& args) const
{
    const auto& entry = entryNamed (name);
    // The record is shared with the callback, so an answer posted later still has somewhere to
    // land after the caller lets go of it.
    auto record = std::make_shared<Record>();

    entry.handler (NativeCall { {}, processor, args, [record] (juce::var answer)
                                {
                                    // Counting every answer lets a test notice a function that
                                    // answers twice; answer keeps only the last.
                                    ++record->answers;
                                    record->answer = std::move (answer); },
                                entry.refusal,
                                aliveFlag });

    return record;
}

bool NativeCaller::waitForAnswer (const Record& record, int timeoutMs)
{
    return runMessagesUntil ([&record]
                             { return record.answers > 0; },
                             timeoutMs);
}

juce::var NativeCaller::callAndWait (const char* name, const juce::Array<juce::var>& args) const
{
    const auto record = call (name, args);

    if (! waitForAnswer (*record))
        throw std::runtime_error (std::string (name) + " never answered");

    return record->answer;
}

bool NativeCaller::waitUntilNothingIsPending (int timeoutMs)
{
    const auto drained = runMessagesUntil ([]
                                           { return vorn::editor::webViewProbesInFlight().load() == 0; },
                                           timeoutMs);
    // Once the probes have drained, jobs already posted are run, so queued answers finish before
    // the async counter is read.
    dispatchPostedJobs();
    return drained && vorn::editor::webViewAsyncCallsInFlight().load() == 0;
}

juce::StringArray keysOf (const juce::var& answer)
{
    juce::StringArray keys;

    if (auto* object = answer.getDynamicObject())
        for (const auto& property : object->getProperties())
            keys.add (property.name.toString());

    return keys;
}

juce::MemoryBlock decodeBase64 (const juce::String& text)
{
    juce::MemoryOutputStream bytes;

    // Invalid Base64 yields an empty block, the same as valid empty input.
    if (! juce::Base64::convertFromBase64 (bytes, text))
        return {};

    return bytes.getMemoryBlock();
}
} // namespace vorn::test
