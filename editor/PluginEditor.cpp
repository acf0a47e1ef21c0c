#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"

VornGeneratorEditor::VornGeneratorEditor (VornGeneratorProcessor& p) : juce::AudioProcessorEditor (p) { setSize (992, 840); }
