#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <mutex>

/** Decoding a downloaded result file and bringing it to the host's sample rate. */
namespace vorn::result
{
enum class DecodeOutcome
{
    loaded, // `audio` holds the result
    noReader, // no registered format reads the file, or it reports no channels or no usable rate
    badLength, // below 1 or above the limit in length, or more samples than a decode may hold in memory
    stopped // `stop` was raised; when it came during the resampling, the file was deleted
};

struct DecodedResult
{
    DecodeOutcome outcome = DecodeOutcome::noReader;
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0; // the rate of `audio`
    juce::int64 fileLength = 0; // samples per channel in the file
    double fileSampleRate = 0.0;
};

struct DecodeSettings
{
    double hostSampleRate; // 0 when unknown: nothing is resampled
    double resampleToleranceHz; // a rate difference above this is resampled
    int maxDecodedSamples; // per channel, for the file and for the resampled result
};

/** Reads the whole file through the format manager (locking `formatsMutex` only while it picks a
    reader) and, when the file's rate differs from the host's by more than the tolerance, resamples it
    linearly to the host's rate.

    Both steps go a block at a time and look at `stop` between blocks, so that a stop ends even the
    decoding of the longest result within milliseconds; the blocks join into exactly the samples of a
    single read and a single pass.

    Memory is bounded before anything is allocated: the file's samples and the resampled result may
    each take, over all their channels, what two channels of `maxDecodedSamples` take. Memory that
    cannot be had within those bounds also gives badLength, not an exception.
*/
DecodedResult decodeResultFile (juce::AudioFormatManager& formats,
                                std::mutex& formatsMutex,
                                const juce::File& file,
                                const DecodeSettings& settings,
                                const std::atomic<bool>& stop);
} // namespace vorn::result
