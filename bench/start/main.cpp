// The main of the Google Benchmark programs: the program's start-up, then the benchmarks.
#include <benchmark/benchmark.h>

#include "start/programstart.h"

int main(int argc, char** argv)
{
    qv::bench::StartAsTheProgram();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
