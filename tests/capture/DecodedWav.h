#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

namespace vorn::test
{
/** A WAV file's bytes as JUCE's reader sees them. */
struct DecodedWav
{
    unsigned int channels = 0;
    unsigned int bitsPerSample = 0;
    double sampleRate = 0.0;
    int metadataEntries = 0;
    juce::AudioBuffer<float> samples;
};

/** Nothing when JUCE's WAV reader does not take the bytes. */
std::optional<DecodedWav> decodeWav (const juce::MemoryBlock& bytes);
} // namespace vorn::test
