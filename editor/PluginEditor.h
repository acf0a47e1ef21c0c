#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

class VornGeneratorProcessor;

class VornGeneratorEditor : public juce::AudioProcessorEditor
{
public:
    explicit VornGeneratorEditor (VornGeneratorProcessor&);
    void paint (juce::Graphics&) override {}
};
