#pragma once

#include <juce_core/juce_core.h>

/** The process-wide set of live instance ids: no two live processors of one host process share an id,
    even when the host restores the same saved state into both. Call these without holding any lock
    of the processor.
*/
namespace vorn::instance_ids
{
/** Records `requested` as live and answers it, or answers (and records) a fresh dashed UUID when
    `requested` is empty or already live.
*/
juce::String registerLiveInstanceId (const juce::String& requested);

/** Removes an id from the live set; an id that is not live is ignored. */
void unregisterLiveInstanceId (const juce::String& id);

/** A fresh random id: a dashed UUID of 36 characters. */
juce::String freshInstanceId();
} // namespace vorn::instance_ids
