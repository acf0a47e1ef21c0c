#pragma once

#include <juce_core/juce_core.h>

namespace vorn::cache
{
/** Age from which a part file was surely left by a writer that never finished (a process that
    crashed or was killed mid-write): a download ends within its time-out, and a capture is written
    in one go, so no part file of a running writer, in this process or another, is anywhere near it.
*/
inline constexpr juce::int64 kStalePartFileAgeMs = 24 * 60 * 60 * 1000;

/** Removes the files of `cacheFolder`'s part folder that were last modified more than
    kStalePartFileAgeMs ago, on a thread of its own: the first call for a folder in the process
    starts it, later calls do nothing. Younger part files stay, whoever writes them.
*/
void removeStalePartFilesOnce (const juce::File& cacheFolder);

/** Removals started and not yet ended (for tests). */
int numRunningPartFileSweeps();
} // namespace vorn::cache
