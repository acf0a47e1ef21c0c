// Benchmarks of a full capture (60 s, stereo, 48 kHz: an 11.5 MB WAV file) handed to the page:
//   - the whole answer of getRecordedAudioFile, from the call until the completion has the answer
//     (the WAV written on the message thread, then read and encoded on a reader thread);
//   - the same for loadCapturedFile of that file (reading and encoding only);
//   - the part the message thread is busy with: writing the WAV file;
//   - coreutils' base64 encoding the same file in the same run, for comparison.
//   capture_bench [--benchmark_filter=...]

#include "editor/AudioCacheFolder.h"
#include "editor/CaptureWavFile.h"
#include "tests/support/NativeCaller.h"
#include "tests/support/ScopedHomeFolder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

namespace
{
constexpr double kRate = 48000.0;

/** A processor whose capture buffer holds a full minute of a stereo tone. */
struct FullCapture
{
    FullCapture()
    {
        processor.prepareToPlay (kRate, 512);
        processor.isListening = true;

        juce::AudioBuffer<float> block (2, 48000);
        juce::MidiBuffer midi;
        juce::int64 position = 0;

        while (processor.isListening)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    block.setSample (channel, i, 0.25f * (float) std::sin (0.05 * (channel + 1) * (double) (position + i)));

            processor.processBlock (block, midi);
            position += block.getNumSamples();
        }

        file = vorn::cache::audioCacheDir().getChildFile ("bench-capture.wav");
        vorn::capture::writeRecordedCapture (processor, file);
    }

    VornGeneratorProcessor processor;
    vorn::test::NativeCaller caller { processor };
    juce::File file;
};

// Made in main, once the message manager and the scratch home exist, and gone before they go.
std::unique_ptr<FullCapture> theCapture;

FullCapture& fullCapture() { return *theCapture; }

void answerOf (benchmark::State& state, const char* name, const juce::Array<juce::var>& args)
{
    auto& capture = fullCapture();

    for (auto _ : state)
    {
        const auto record = capture.caller.call (name, args);

        if (! vorn::test::NativeCaller::waitForAnswer (*record) || record->answer.isVoid())
        {
            state.SkipWithError ("no answer");
            return;
        }

        benchmark::DoNotOptimize (record->answer["base64"].toString().length());
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * capture.file.getSize());
    state.counters["fileBytes"] = (double) capture.file.getSize();
}

void BM_RecordedAudioFileAnswer (benchmark::State& state) { answerOf (state, "getRecordedAudioFile", {}); }

void BM_LoadCapturedFileAnswer (benchmark::State& state) { answerOf (state, "loadCapturedFile", { "bench-capture.wav" }); }

/** The message thread writing the WAV file: under a new name (a call in a later second than the
    last), or over the file of a call in the same second, which the new file replaces in one step.
*/
void BM_WavWriteOnTheMessageThread (benchmark::State& state, bool replacing)
{
    auto& capture = fullCapture();
    const auto target = replacing ? capture.file : capture.file.getSiblingFile ("bench-capture-new.wav");

    for (auto _ : state)
    {
        if (! vorn::capture::writeRecordedCapture (capture.processor, target))
            state.SkipWithError ("not written");

        if (! replacing)
        {
            state.PauseTiming();
            target.deleteFile();
            state.ResumeTiming();
        }
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * capture.file.getSize());
}

void BM_CoreutilsBase64 (benchmark::State& state)
{
    const auto command = "base64 -w 0 " + fullCapture().file.getFullPathName().quoted ('\'') + " > /dev/null";

    for (auto _ : state)
        if (std::system (command.toRawUTF8()) != 0)
            state.SkipWithError ("base64 failed");

    state.SetBytesProcessed ((int64_t) state.iterations() * fullCapture().file.getSize());
}
} // namespace

BENCHMARK (BM_RecordedAudioFileAnswer)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_LoadCapturedFileAnswer)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (BM_WavWriteOnTheMessageThread, newName, false)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (BM_WavWriteOnTheMessageThread, sameSecond, true)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_CoreutilsBase64)->Unit (benchmark::kMillisecond)->UseRealTime();

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const vorn::test::ScopedHomeFolder home; // the cache and the saved sign-in stay out of the real home
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    theCapture = std::make_unique<FullCapture>();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    vorn::test::NativeCaller::waitUntilNothingIsPending();
    theCapture.reset();
    return 0;
}
