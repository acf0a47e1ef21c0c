#include "tests/host/support/PluginHost.h"

namespace brindlewave::host
{
juce::File builtPluginBinary()
{
    return juce::File (BRINDLEWAVE_VST3_BINARY);
}

juce::File builtVst3Bundle()
{
    // <bundle>.vst3/Contents/<architecture>-linux/<binary>.so
    return builtPluginBinary().getParentDirectory().getParentDirectory().getParentDirectory();
}

LoadedPlugin loadBuiltVst3 (double initialSampleRate, int initialBlockSize)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, builtVst3Bundle().getFullPathName());

    if (found.isEmpty())
        return { nullptr, "no plug-in found in " + builtVst3Bundle().getFullPathName() };

    LoadedPlugin loaded;
    loaded.instance = format.createInstanceFromDescription (*found[0], initialSampleRate, initialBlockSize, loaded.error);

    if (loaded.instance == nullptr && loaded.error.isEmpty())
        loaded.error = "the plug-in could not be instantiated";

    return loaded;
}

void processBlock (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedLock lock (processor.getCallbackLock());
    processor.processBlock (buffer, midi);
}

void processBlock (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    processBlock (processor, buffer, midi);
}
} // namespace brindlewave::host
