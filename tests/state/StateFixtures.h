#pragma once

#include "plugin/PluginProcessor.h"
#include "tests/support/MessageLoop.h"

/** Saved states for the state tests, the fuzz seeds and the benchmarks: processors filled with
    known values, blocks written from them, and the message-loop helper.
*/
namespace vorn::state_test
{
/** Fills every field the state saves with a value that names the field and `tag`, so that a value in
    the wrong place or from the wrong state is easy to spot. The pending task is active, the selected
    track is 1 of two tracks, and the server URL is "https://" + tag + ".state.example".
*/
void fillEveryField (VornGeneratorProcessor& p, const juce::String& tag);

/** Fills the processor with the largest state the reader accepts: a workspace text at its bound,
    eight tracks with every field set, and suggestion lists filled until the written state is just
    under the size limit. No pending task.
*/
void fillLargestState (VornGeneratorProcessor& p);

/** What getStateInformation writes into an empty block. */
juce::MemoryBlock writeState (VornGeneratorProcessor& p);

/** setStateInformation with the whole block. */
void restoreState (VornGeneratorProcessor& p, const juce::MemoryBlock& block);

/** The tree serialised as the writer does, and back. */
juce::MemoryBlock toBlock (const juce::ValueTree& tree);
juce::ValueTree toTree (const juce::MemoryBlock& block);

/** `count` copies of a character that takes `bytesPerChar` bytes in UTF-8 (1 to 4). */
juce::String textOf (int count, int bytesPerChar = 1);

/** The processor's status text, read under its lock. */
juce::String statusTextOf (VornGeneratorProcessor& p);

using vorn::test::dispatchPostedJobs;

} // namespace vorn::state_test
