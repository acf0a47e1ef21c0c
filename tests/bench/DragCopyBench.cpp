// Benchmarks of preparing a drag, which runs on the message thread: the first drag of a 60 s stereo
// capture at 48 kHz (about 11.5 MB) copies it into the drag folder; a drag of it again compares it
// byte for byte with that copy before reusing it. Beside them, one plain read of the same file.
//   drag_copy_bench [--benchmark_filter=...]

#include "editor/AudioCacheFolder.h"
#include "editor/DragFolder.h"
#include "tests/support/ScopedHomeFolder.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr size_t kCaptureBytes = 44 + 48000 * 60 * 2 * 2;

/** A scratch home holding one capture-sized file in its cache folder, made once for the whole run. */
struct Capture
{
    Capture()
    {
        juce::MemoryBlock bytes (kCaptureBytes);
        juce::Random random (1);

        for (size_t i = 0; i < kCaptureBytes; ++i)
            bytes[i] = (char) random.nextInt (256);

        file = vorn::cache::audioCacheDir().getChildFile ("Capture-20260702-215519.wav");
        file.replaceWithData (bytes.getData(), bytes.getSize());
    }

    vorn::test::ScopedHomeFolder home;
    juce::File file;
};

Capture& capture()
{
    static Capture c;
    return c;
}

void BM_FirstDragCopies (benchmark::State& state)
{
    const auto& source = capture().file;

    for (auto _ : state)
    {
        state.PauseTiming();
        vorn::exports::dragFolder().deleteRecursively();
        state.ResumeTiming();

        benchmark::DoNotOptimize (vorn::exports::prepareFileToDrag (source));
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) kCaptureBytes);
}

void BM_DragAgainComparesAndReuses (benchmark::State& state)
{
    const auto& source = capture().file;
    vorn::exports::prepareFileToDrag (source);

    for (auto _ : state)
        benchmark::DoNotOptimize (vorn::exports::prepareFileToDrag (source));

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) kCaptureBytes);
}

void BM_PlainReadOfTheFile (benchmark::State& state)
{
    const auto& source = capture().file;

    for (auto _ : state)
    {
        juce::MemoryBlock bytes;
        source.loadFileAsData (bytes);
        benchmark::DoNotOptimize (bytes.getData());
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) kCaptureBytes);
}

BENCHMARK (BM_FirstDragCopies)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DragAgainComparesAndReuses)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PlainReadOfTheFile)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
