/*
 * Times the processor's processBlock on stereo noise at 48 kHz, both idle and while recording,
 * beside two hand-written baselines: one copies the block and zeroes its non-finite samples, the
 * other does the same and also writes the block into a capture-length buffer. Each benchmark runs
 * with blocks of 64, 512 and 4096 samples. Its input is built once from a seeded Random, so every
 * run sees the same samples. Items are samples per channel times iterations. main points HOME at a
 * temporary folder before any processor is built and removes that folder after the run.
 */
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

// processBlock for a stereo pass-through, beside the least any pass-through must do: copy the block
// and zero its non-finite samples (the floor).

namespace
{
constexpr double kRate = 48000.0;
constexpr int kChannels = 2;

// Seed 1 gives the same noise on every call; nextFloat in [0, 1) maps to [-1, 1), so no sample is
// non-finite.
juce::AudioBuffer<float> noise (int length)
{
    juce::Random random (1);
    juce::AudioBuffer<float> block (kChannels, length);

    for (int channel = 0; channel < kChannels; ++channel)
        for (int i = 0; i < length; ++i)
            block.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);

    return block;
}

// Only kChannels channels are walked, and the length comes from source, so destination needs at
// least that many channels and samples; NaN and both infinities become 0.0f, finite values pass
// unchanged.
void copyAndZeroNonFinite (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination)
{
    for (int channel = 0; channel < kChannels; ++channel)
    {
        const auto* in = source.getReadPointer (channel);
        auto* out = destination.getWritePointer (channel);

        for (int i = 0; i < source.getNumSamples(); ++i)
            out[i] = std::isfinite (in[i]) ? in[i] : 0.0f;
    }
}

void BM_Floor (benchmark::State& state)
{
    const int length = (int) state.range (0);
    const auto input = noise (length);
    juce::AudioBuffer<float> output (kChannels, length);

    for (auto _ : state)
    {
        copyAndZeroNonFinite (input, output);
        // DoNotOptimize on the output with ClobberMemory makes the compiler treat the written
        // samples as read, so the copy loop cannot be dropped as dead.
        benchmark::DoNotOptimize (output.getWritePointer (0));
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * length);
}

// The floor plus what recording cannot avoid: writing the block on into a 60-second buffer, which is
// far larger than the processor's caches.
void BM_FloorWithCaptureCopy (benchmark::State& state)
{
    const int length = (int) state.range (0);
    const auto input = noise (length);
    juce::AudioBuffer<float> output (kChannels, length);
    // With a 60-second capture this is 2,880,000 floats per channel, 11.52 MB each, well beyond
    // the caches, so each written block goes to memory rather than staying in cache.
    juce::AudioBuffer<float> capture (kChannels, (int) (kRate * VornGeneratorProcessor::kCaptureSeconds));
    capture.clear();
    int position = 0;

    for (auto _ : state)
    {
        // A block that would run past the end is not split; writing restarts at 0. For example,
        // with 4096-sample blocks and 2,880,000 samples, 703 blocks fit (2,879,488 samples), and
        // the 704th is written at the start.
        if (position + length > capture.getNumSamples())
            position = 0;

        for (int channel = 0; channel < kChannels; ++channel)
            std::copy_n (input.getReadPointer (channel), length, capture.getWritePointer (channel, position));

        position += length;
        copyAndZeroNonFinite (input, output);
        benchmark::DoNotOptimize (output.getWritePointer (0));
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * length);
}

// Each benchmark run builds and prepares its own processor, with the block length as the maximum
// block size. The same buffer goes into every call, and processBlock may rewrite it in place, so
// later iterations can see its output rather than the original noise.
void runProcessBlock (benchmark::State& state, bool recording)
{
    const int length = (int) state.range (0);
    VornGeneratorProcessor processor;
    processor.prepareToPlay (kRate, length);

    auto buffer = noise (length);
    juce::MidiBuffer midi;
    const int capacity = processor.recordBuffer.getNumSamples();

    for (auto _ : state)
    {
        // The capture is re-armed on the first iteration and whenever the processor has stopped
        // listening, by setting its fields directly; the idle variant never touches them.
        if (recording && ! processor.isListening)
        {
            // Start over once the 60-second buffer is full, as a new capture would.
            processor.recordWritePos = 0;
            processor.recordedSamples = 0;
            processor.waitingForSound = false;
            processor.isListening = true;
        }

        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getWritePointer (0));
        benchmark::ClobberMemory();
    }

    benchmark::DoNotOptimize (capacity);
    state.SetItemsProcessed (state.iterations() * length);
}

void BM_ProcessBlockIdle (benchmark::State& state) { runProcessBlock (state, false); }
void BM_ProcessBlockRecording (benchmark::State& state) { runProcessBlock (state, true); }
} // namespace

BENCHMARK (BM_Floor)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_FloorWithCaptureCopy)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_ProcessBlockIdle)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_ProcessBlockRecording)->Arg (64)->Arg (512)->Arg (4096);

int main (int argc, char** argv)
{
    // The processor reads the saved sign-in file when it is built: keep it away from the real one.
    const auto home = juce::File::createTempFile ("brindlewave-bench-home");
    // createTempFile only names a path, so the folder is made here; setenv replaces HOME for this
    // process before Initialize, so every processor built during the run sees the scratch folder.
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The scratch home is removed after Shutdown; main returns 0 whatever the benchmarks measured.
    home.deleteRecursively();
    return 0;
}
