/*
 * Decodes in-memory WAV bytes with JUCE's WAV reader into a DecodedWav holding format fields, a
 * metadata count and all samples as floats, or nothing when the reader refuses them.
 */
#include "tests/capture/DecodedWav.h"

namespace vorn::test
{
std::optional<DecodedWav> decodeWav (const juce::MemoryBlock& bytes)
{
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (bytes, false), true));

    if (reader == nullptr)
        return std::nullopt;

    DecodedWav wav;
    wav.channels = reader->numChannels;
    wav.bitsPerSample = reader->bitsPerSample;
    wav.sampleRate = reader->sampleRate;
    wav.metadataEntries = reader->metadataValues.size();
    wav.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    // Reads every frame from sample 0; the two trues fill left and right channels.
    reader->read (&wav.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    return wav;
}
} // namespace vorn::test
