#pragma once

#include "client/TrackInfo.h"

/** The outcome of a task-status request. The stem URLs are in the order of the processor's StemUrls. */
struct TaskStatusResult
{
    bool isComplete = false;
    bool hasFailed = false;
    juce::String status;
    juce::String audioUrl;
    juce::String error; // the answer's "error", or the client's own message
    juce::Array<TrackInfo> tracks;

    juce::String vocalUrl;
    juce::String instrumentalUrl;
    juce::String drumsUrl;
    juce::String bassUrl;
    juce::String guitarUrl;
    juce::String keyboardUrl;
    juce::String percussionUrl;
    juce::String stringsUrl;
    juce::String synthUrl;
    juce::String fxUrl;
    juce::String brassUrl;
    juce::String woodwindsUrl;
    juce::String backingVocalsUrl;
};
