#include "plugin/PluginProcessor.h"

void VornGeneratorProcessor::getStateInformation (juce::MemoryBlock&) {}
