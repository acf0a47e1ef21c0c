#include "plugin/LinearResampler.h"
#include "plugin/ResultDecoding.h"

#include <benchmark/benchmark.h>

// Bringing a finished result of 60 s, stereo, 44.1 kHz to a 48 kHz host. "items" are output samples
// over both channels, so items_per_second is the resampler's throughput in samples per second.

namespace
{
constexpr double kFileRate = 44100.0;
constexpr double kHostRate = 48000.0;
constexpr int kSeconds = 60;
constexpr int kChannels = 2;
constexpr int kLength = (int) kFileRate * kSeconds;

juce::AudioBuffer<float> testSignal()
{
    juce::AudioBuffer<float> audio (kChannels, kLength);
    juce::Random random (1);

    for (int ch = 0; ch < kChannels; ++ch)
        for (int i = 0; i < kLength; ++i)
            audio.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

    return audio;
}

void resampleSixtySecondsStereo (benchmark::State& state)
{
    const auto source = testSignal();
    const auto ratio = kHostRate / kFileRate;
    const auto outLength = vorn::audio::resampledLength (kLength, ratio, 28800000);
    juce::AudioBuffer<float> out (kChannels, outLength);

    for (auto _ : state)
    {
        for (int ch = 0; ch < kChannels; ++ch)
            vorn::audio::resampleLinear (source.getReadPointer (ch), kLength, out.getWritePointer (ch), outLength, ratio);

        benchmark::DoNotOptimize (out.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * (int64_t) outLength * kChannels);
}
BENCHMARK (resampleSixtySecondsStereo)->Unit (benchmark::kMillisecond);

// The whole decoding step as the poll runs it: a 16-bit file read through the format manager and
// resampled into a new buffer. Arguments: the format (0 WAV, 1 FLAC) and the length in seconds, up to
// the ten minutes that make the longest result a 48 kHz host takes.
void decodeAndResample (benchmark::State& state)
{
    const auto flac = state.range (0) == 1;
    const auto length = (int) kFileRate * (int) state.range (1);
    const auto file = juce::File::createTempFile (flac ? ".flac" : ".wav");
    {
        juce::WavAudioFormat wav;
        juce::FlacAudioFormat flacFormat;
        auto& format = flac ? static_cast<juce::AudioFormat&> (flacFormat) : wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (file.createOutputStream().release(), kFileRate, kChannels, 16, {}, 0));
        const auto signal = testSignal();

        for (int written = 0; written < length; written += kLength)
            writer->writeFromAudioSampleBuffer (signal, 0, juce::jmin (kLength, length - written));
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::mutex formatsMutex;
    const std::atomic<bool> stop { false };
    int64_t produced = 0;

    for (auto _ : state)
    {
        auto result = vorn::result::decodeResultFile (formats, formatsMutex, file, { kHostRate, 1.0, 28800000 }, stop);
        produced += (int64_t) result.audio.getNumSamples() * result.audio.getNumChannels();
        benchmark::DoNotOptimize (result.audio.getReadPointer (0));
    }

    state.SetItemsProcessed (produced);
    file.deleteFile();
}
BENCHMARK (decodeAndResample)->ArgNames ({ "flac", "seconds" })->Args ({ 0, 60 })->Args ({ 0, 600 })->Args ({ 1, 600 })->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
