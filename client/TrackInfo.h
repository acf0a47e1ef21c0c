#pragma once

#include <juce_core/juce_core.h>

/** One generated track, as the service reports it and as the processor keeps and saves it. */
struct TrackInfo
{
    juce::String id;
    juce::String audioUrl;
    juce::String streamUrl;
    juce::String imageUrl;
    juce::String title;
    juce::String tags;
    juce::String prompt;
    juce::String modelName;
    float duration = 0.0f; // seconds
};
