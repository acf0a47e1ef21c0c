#pragma once

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

/** Test signals for driving a plug-in, and the check of what a pass-through must give back. */
namespace brindlewave::host
{
/** Noise in [-1, 1) with a NaN, +infinity and -infinity planted in it when the block has room. */
juce::AudioBuffer<float> noiseWithNonFiniteSamples (int numChannels, int numSamples, juce::int64 seed);

/** Every output channel equals the same input channel, except non-finite samples, which must be 0. */
testing::AssertionResult passedThrough (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output);
} // namespace brindlewave::host
