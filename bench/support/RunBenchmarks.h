#pragma once

#include <benchmark/benchmark.h>

namespace lumenfly::bench {

// Runs the benchmarks the command line picks, once the application object the code under
// measure expects is made.
inline int runBenchmarks(int& argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace lumenfly::bench
