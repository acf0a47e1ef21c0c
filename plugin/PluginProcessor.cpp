#include "plugin/PluginProcessor.h"

#include "editor/PluginEditor.h"

// Placeholder bodies until the processor is built out.

VornGeneratorProcessor::VornGeneratorProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

VornGeneratorProcessor::~VornGeneratorProcessor() = default;

const juce::String VornGeneratorProcessor::getName() const { return "Brindlewave Beta"; }
double VornGeneratorProcessor::getTailLengthSeconds() const { return 2.0; }
bool VornGeneratorProcessor::acceptsMidi() const { return false; }
bool VornGeneratorProcessor::producesMidi() const { return false; }
juce::AudioProcessorEditor* VornGeneratorProcessor::createEditor() { return new VornGeneratorEditor (*this); }
bool VornGeneratorProcessor::hasEditor() const { return true; }
int VornGeneratorProcessor::getNumPrograms() { return 1; }
int VornGeneratorProcessor::getCurrentProgram() { return 0; }
void VornGeneratorProcessor::setCurrentProgram (int) {}
const juce::String VornGeneratorProcessor::getProgramName (int) { return {}; }
void VornGeneratorProcessor::changeProgramName (int, const juce::String&) {}
bool VornGeneratorProcessor::isBusesLayoutSupported (const BusesLayout&) const { return true; }

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new VornGeneratorProcessor(); }
