#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Loading and driving the plug-in that this build tree built, the way a host does. */
namespace brindlewave::host
{
/** The plug-in binary inside the VST3 bundle of the build tree. */
juce::File builtPluginBinary();

/** The VST3 bundle of the build tree. */
juce::File builtVst3Bundle();

/** A plug-in instance, or the reason why none could be made. */
struct LoadedPlugin
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;
};

/** Scans the built VST3 bundle through JUCE's VST3 hosting and creates one instance of it. */
LoadedPlugin loadBuiltVst3 (double initialSampleRate = 44100.0, int initialBlockSize = 512);

/** The host's state that JUCE's VST3 hosting makes of a plug-in's own state: Base64 under
    "IComponent" in its XML.
*/
juce::MemoryBlock hostStateHolding (const juce::MemoryBlock& pluginState);

/** The plug-in's own state inside a host state of JUCE's VST3 hosting; empty when it holds none. */
juce::MemoryBlock pluginStateIn (const juce::MemoryBlock& hostState);

/** One audio callback on the calling thread, as the host's audio thread makes it; the MIDI given
    to the plug-in comes back in `midi`.
*/
void processBlock (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
void processBlock (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer);
} // namespace brindlewave::host
