// Opening an ensemble over an open one of the same size: 1,000, 3,000 and
// 6,000 modules (largeensemble.h, one instrument per 70 modules), each
// loaded as Open does into a fresh ensemble ("First") and over the same
// ensemble already open ("Over"). Replacing costs the clearing of the old
// tree and the rebuild that takes its blocks out of the engine on top of the
// load itself; both grow with the size alone. The program fails when a
// 3,000-module load over an open one takes more than twice the CPU of its
// first load.
#include "start/programstart.h"
#include "largeensemble.h"

#include "model/modules/soundlayer.h"
#include "sampling/selection.h"
#include "sound/modulesounds.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace qv;

namespace {

constexpr int kSizes[] = {1000, 3000, 6000};
constexpr int kCheckedSize = 3000;
constexpr double kMostOverFirst = 2.0;

std::filesystem::path gFolder;

std::filesystem::path FileOf(int modules) { return gFolder / ("large" + std::to_string(modules) + ".ens"); }

bool LoadInto(TEnsemble& ensemble, int modules)
{
    EPtr<IFileName> name(NewFileName());
    name->SetPath(MakeStr(FileOf(modules).c_str()));
    return LoadEnsembleFile(ensemble, *name) && bench::CountModules(*ensemble.GetTopModule()) == modules;
}

void First(benchmark::State& state)
{
    const int modules = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto rendered = std::make_unique<TRenderedEnsemble>();
        state.ResumeTiming();
        const bool whole = LoadInto(rendered->ensemble, modules);
        state.PauseTiming();
        rendered.reset();
        state.ResumeTiming();
        if (!whole)
            state.SkipWithError("the ensemble did not load whole");
    }
}

void Over(benchmark::State& state)
{
    const int modules = int(state.range(0));
    TRenderedEnsemble rendered;
    if (!LoadInto(rendered.ensemble, modules))
        state.SkipWithError("the ensemble did not load whole");
    for (auto _ : state)
        if (!LoadInto(rendered.ensemble, modules))
            state.SkipWithError("the ensemble did not load whole");
}

// Keeps each run's CPU time per iteration, by its name, beside the console.
class TCpuByName : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> cpu;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (!run.error_occurred && run.iterations > 0)
                cpu[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    bench::StartAsTheProgram();
    sampling::InstallSampleModules();
    InstallSoundLayer();
    char folder[] = "/tmp/qvbench-XXXXXX";
    gFolder = mkdtemp(folder);
    for (int modules : kSizes)
        bench::WriteLargeEnsemble(FileOf(modules), modules, modules / 70);
    for (int modules : kSizes) {
        // Loads into a heap that has yet to grow fault its pages in: that is
        // no part of what is compared. Replacing runs first, since the freed
        // trees of many first loads leave a heap its second tree grows slowly in.
        benchmark::RegisterBenchmark("Over", Over)->Arg(modules)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
        benchmark::RegisterBenchmark("First", First)->Arg(modules)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
    }
    benchmark::Initialize(&argc, argv);
    int result = benchmark::ReportUnrecognizedArguments(argc, argv) ? 1 : 0;
    TCpuByName reporter;
    if (result == 0)
        benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::filesystem::remove_all(gFolder);
    SetSoundLayer(nullptr);
    const std::string checked = "/" + std::to_string(kCheckedSize);
    const auto first = reporter.cpu.find("First" + checked), over = reporter.cpu.find("Over" + checked);
    if (result == 0 && first != reporter.cpu.end() && over != reporter.cpu.end()) {
        const double ratio = over->second / first->second;
        std::printf("%d modules: over an open one %.2fx the first load's CPU (at most %.1fx)\n", kCheckedSize,
                    ratio, kMostOverFirst);
        if (ratio > kMostOverFirst)
            result = 1;
    }
    return result;
}
