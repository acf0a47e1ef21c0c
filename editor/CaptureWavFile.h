#pragma once

#include <juce_core/juce_core.h>

class VornGeneratorProcessor;

/** The captured input as a file: 16-bit stereo WAV at the host's sample rate, with no metadata. */
namespace vorn::capture
{
/** "Capture-", the local time as "%Y%m%d-%H%M%S", ".wav": captures in the same second share a name. */
juce::String captureFileName (juce::Time time);

/** Writes what the processor has recorded so far into `file`, replacing it in one step once the new
    file is complete; false when there is nothing recorded, no sample rate, or the file could not be
    written whole (`file` then stays as it was). Message thread: the audio lock is held only while
    the samples are copied, so that the audio thread loses as few blocks as possible.
*/
bool writeRecordedCapture (VornGeneratorProcessor& processor, const juce::File& file);
} // namespace vorn::capture
