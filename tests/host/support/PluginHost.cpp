/*
 * Finds, loads and drives the built VST3 through JUCE's VST3 hosting, and converts between a
 * plug-in's own state and the XML host state that hosting wraps it in. The bundle path is derived
 * from the binary path set at build time. Loading scans that bundle and instantiates its first
 * description. The two state functions undo each other: one Base64-encodes under IComponent, the
 * other decodes that text back.
 */
#include "tests/host/support/PluginHost.h"

namespace brindlewave::host
{
namespace
{
    constexpr const char* kHostStateTag = "VST3PluginState";
    constexpr const char* kComponentStateTag = "IComponent";
} // namespace

juce::File builtPluginBinary()
{
    // The path comes from the BRINDLEWAVE_VST3_BINARY macro that the build defines.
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
    // Only the first description found is used; the bundle is expected to hold one plug-in.
    loaded.instance = format.createInstanceFromDescription (*found[0], initialSampleRate, initialBlockSize, loaded.error);

    // Gives the caller a message to print even when JUCE reported none.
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
juce::MemoryBlock hostStateHolding (const juce::MemoryBlock& pluginState)
{
    juce::XmlElement xml (kHostStateTag);
    xml.createNewChildElement (kComponentStateTag)->addTextElement (pluginState.toBase64Encoding());

    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (xml, hostState);
    return hostState;
}

juce::MemoryBlock pluginStateIn (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock pluginState;
    // Data that copyXmlToBinary did not write yields null here, and so an empty result.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

    if (xml != nullptr)
        if (const auto* component = xml->getChildByName (kComponentStateTag))
            pluginState.fromBase64Encoding (component->getAllSubText());

    return pluginState;
}
} // namespace brindlewave::host
