#pragma once

#include <benchmark/benchmark.h>

/** Runs the benchmarks the command line selects, as Google Benchmark's own main would; 1 for an
    argument it does not know.
*/
inline int runBenchmarks (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
