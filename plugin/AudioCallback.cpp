#include "plugin/PluginProcessor.h"

void VornGeneratorProcessor::prepareToPlay (double, int) {}
void VornGeneratorProcessor::releaseResources() {}
void VornGeneratorProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer& midi) { midi.clear(); }
