#include "plugin/PluginProcessor.h"

void VornGeneratorProcessor::timerCallback() {}
void VornGeneratorProcessor::pollTaskStatus (const juce::String&, const juce::String&) {}
