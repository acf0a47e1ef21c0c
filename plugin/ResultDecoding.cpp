#include "plugin/ResultDecoding.h"

#include "plugin/LinearResampler.h"

#include <cmath>

namespace vorn::result
{
namespace
{
    juce::AudioBuffer<float> readWholeFile (juce::AudioFormatReader& reader, int length)
    {
        juce::AudioBuffer<float> buffer ((int) reader.numChannels, length);

        if (! reader.read (&buffer, 0, length, 0, true, true))
            buffer.clear(); // never hand over uninitialised memory

        return buffer;
    }
} // namespace

DecodedResult decodeResultFile (juce::AudioFormatManager& formats,
                                std::mutex& formatsMutex,
                                const juce::File& file,
                                const DecodeSettings& settings,
                                const std::atomic<bool>& stop)
{
    DecodedResult result;
    std::unique_ptr<juce::AudioFormatReader> reader;

    {
        const std::lock_guard<std::mutex> lock (formatsMutex);
        reader.reset (formats.createReaderFor (file));
    }

    if (reader == nullptr)
        return result;

    if (stop)
    {
        result.outcome = DecodeOutcome::stopped;
        return result;
    }

    const auto fileRate = reader->sampleRate;
    const auto channels = (juce::int64) reader->numChannels;
    const auto length = reader->lengthInSamples;
    result.fileLength = length;
    result.fileSampleRate = fileRate;

    // A damaged header can claim anything: without channels or a positive rate there is nothing
    // sensible to play.
    if (channels < 1 || ! std::isfinite (fileRate) || fileRate <= 0.0)
        return result;

    const auto maxSamples = (juce::int64) settings.maxDecodedSamples;

    if (length < 1 || length > maxSamples)
    {
        result.outcome = DecodeOutcome::badLength;
        return result;
    }

    const auto hostRate = settings.hostSampleRate;
    const auto resample = std::abs (fileRate - hostRate) > settings.resampleToleranceHz && hostRate > 0.0;
    const auto ratio = resample ? hostRate / fileRate : 1.0;
    const auto outLength = resample ? vorn::audio::resampledLength ((int) length, ratio, settings.maxDecodedSamples) : 0;

    // The per-channel limits alone would let a header claiming many channels ask for far more memory
    // than a long stereo result needs, and a low rate makes the resampled result much longer than the
    // file: 1,000 channels at 1 Hz in a 100-byte file asked for about 115 GB at 48 kHz. Each buffer,
    // all channels together, gets the memory of two channels at the limit.
    const auto budget = 2 * maxSamples;

    if (channels * length > budget || channels * outLength > budget)
    {
        result.outcome = DecodeOutcome::badLength;
        return result;
    }

    try
    {
        auto source = readWholeFile (*reader, (int) length);

        if (! resample)
        {
            result.audio = std::move (source);
            result.sampleRate = fileRate;
            result.outcome = DecodeOutcome::loaded;
            return result;
        }

        juce::AudioBuffer<float> resampled (source.getNumChannels(), outLength);

        for (int ch = 0; ch < source.getNumChannels(); ++ch)
        {
            if (stop)
            {
                reader.reset();
                file.deleteFile();
                result.outcome = DecodeOutcome::stopped;
                return result;
            }

            vorn::audio::resampleLinear (source.getReadPointer (ch), (int) length, resampled.getWritePointer (ch), outLength, ratio);
        }

        result.audio = std::move (resampled);
        result.sampleRate = hostRate;
        result.outcome = DecodeOutcome::loaded;
    }
    catch (const std::bad_alloc&)
    {
        // Within the bounds, but the memory was not there: as if the file were too large.
        result.outcome = DecodeOutcome::badLength;
    }

    return result;
}
} // namespace vorn::result
