#include "plugin/PluginProcessor.h"

void VornGeneratorProcessor::notifyStatus (const juce::String&) {}
void VornGeneratorProcessor::login (const juce::String&, const juce::String&) {}
void VornGeneratorProcessor::refreshCredits() {}
void VornGeneratorProcessor::runProtected (const std::function<void()>& job) { job(); }
