// Benchmarks of the plug-in state: the writer and the reader of the largest state the reader accepts,
// each beside JUCE's plain serialisation of the same tree (twice for the writer, which measures the
// tree before it writes it; once for the reader).
//   state_bench [--benchmark_filter=...]

#include "plugin/StateFormat.h"
#include "plugin/StateStreamCheck.h"
#include "tests/state/StateFixtures.h"
#include "tests/support/ScopedHomeFolder.h"

#include "tests/bench/RunBenchmarks.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace vorn::state_test;

/** The largest state, written once for the whole run. */
struct LargestState
{
    LargestState()
    {
        fillLargestState (source);
        block = writeState (source);
        tree = toTree (block);
    }

    VornGeneratorProcessor source;
    juce::MemoryBlock block;
    juce::ValueTree tree;
};

LargestState& largestState()
{
    static LargestState state;
    return state;
}

void BM_StateWriter (benchmark::State& state)
{
    auto& largest = largestState();

    for (auto _ : state)
    {
        juce::MemoryBlock block;
        largest.source.getStateInformation (block);
        benchmark::DoNotOptimize (block.getData());
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) largest.block.getSize());
    state.counters["stateBytes"] = (double) largest.block.getSize();
}

void BM_PlainWriteToStreamTwice (benchmark::State& state)
{
    auto& largest = largestState();

    for (auto _ : state)
    {
        juce::MemoryOutputStream scratch;
        largest.tree.writeToStream (scratch);
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, true);
        largest.tree.writeToStream (out);
        out.flush();
        benchmark::DoNotOptimize (block.getData());
        benchmark::DoNotOptimize (scratch.getData());
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) largest.block.getSize());
}

void BM_StateReader (benchmark::State& state)
{
    auto& largest = largestState();
    VornGeneratorProcessor processor;
    {
        // A held user name: the reader then does not look for the saved sign-in file.
        const std::lock_guard<std::mutex> lock (processor.stateMutex);
        processor.savedUsername = "bench";
    }

    for (auto _ : state)
        restoreState (processor, largest.block);

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) largest.block.getSize());
}

/** The reader's safety walk over the bytes, on its own: part of BM_StateReader. */
void BM_StateStreamCheck (benchmark::State& state)
{
    auto& largest = largestState();

    for (auto _ : state)
        benchmark::DoNotOptimize (vorn::state::isSafeToParse (largest.block.getData(), largest.block.getSize()));

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) largest.block.getSize());
}

void BM_PlainReadFromStream (benchmark::State& state)
{
    auto& largest = largestState();

    for (auto _ : state)
    {
        juce::MemoryInputStream in (largest.block, false);
        auto tree = juce::ValueTree::readFromStream (in);
        benchmark::DoNotOptimize (tree.getNumChildren());
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) largest.block.getSize());
}

BENCHMARK (BM_StateWriter)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PlainWriteToStreamTwice)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_StateReader)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_StateStreamCheck)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PlainReadFromStream)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    const vorn::test::ScopedHomeFolder home; // the processor must not read the real user folders
    return runBenchmarks (argc, argv);
}
