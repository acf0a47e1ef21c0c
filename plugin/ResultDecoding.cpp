#include "plugin/ResultDecoding.h"

#include "plugin/LinearResampler.h"

#include <cmath>

namespace vorn::result
{
namespace
{
    // Samples, over all channels, read or resampled between two looks at the stop flag: 32,768 frames
    // of stereo, under a second of audio at the rates results come in and a few milliseconds of work
    // even in a debug build. Read in one piece, ten minutes of audio kept a closing host waiting for
    // seconds.
    constexpr int kSamplesPerBlock = 65536;

    /** Calls `work (start, count)` for consecutive blocks of frames that together cover 0 to `total`,
        with a look at `stop` before each block and after the last. Answers false, with the rest left
        undone, once `stop` is raised.
    */
    template <typename Work>
    bool inBlocks (int total, int channels, const std::atomic<bool>& stop, Work&& work)
    {
        const auto blockLength = juce::jmax (1, kSamplesPerBlock / juce::jmax (1, channels));

        for (int start = 0; start < total; start += blockLength)
        {
            if (stop)
                return false;

            work (start, juce::jmin (blockLength, total - start));
        }

        return ! stop;
    }

    /** Fills `buffer` from the start of the file; answers false when stopped. A read the reader reports
        as failed leaves the whole buffer silent, as a failed read of the whole file in one piece did.
    */
    bool readFile (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, const std::atomic<bool>& stop)
    {
        bool readable = true;
        const auto finished = inBlocks (buffer.getNumSamples(), buffer.getNumChannels(), stop, [&] (int start, int count)
                                        { readable = readable && reader.read (&buffer, start, count, start, true, true); });

        if (! readable)
            buffer.clear(); // never hand over uninitialised memory

        return finished;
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
        juce::AudioBuffer<float> source ((int) channels, (int) length);

        if (! readFile (*reader, source, stop))
        {
            result.outcome = DecodeOutcome::stopped;
            return result;
        }

        if (! resample)
        {
            result.audio = std::move (source);
            result.sampleRate = fileRate;
            result.outcome = DecodeOutcome::loaded;
            return result;
        }

        juce::AudioBuffer<float> resampled (source.getNumChannels(), outLength);
        const auto resampledAll = inBlocks (outLength, source.getNumChannels(), stop, [&] (int start, int count)
                                            {
                                                for (int ch = 0; ch < source.getNumChannels(); ++ch)
                                                    vorn::audio::resampleLinearPart (source.getReadPointer (ch), (int) length, resampled.getWritePointer (ch), start, count, ratio); });

        if (! resampledAll)
        {
            reader.reset();
            file.deleteFile();
            result.outcome = DecodeOutcome::stopped;
            return result;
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
