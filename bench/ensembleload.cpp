// Loading a large ensemble: 1,400 modules in 20 instruments, saved by the
// program's own writer into a scratch folder, each instrument a chain of
// Samplers (every map holding the same sound file), Sawtooths, 2-pole
// filters, ADSRs, mixers and faders, wired, and a macro of its own. Each
// iteration loads the file as Open does (reading, sound look-ups, the
// rebuild of the engine lists on the driver without audio).
//
// Options: --loads=N fixes the iterations; --write=PATH only writes the
// ensemble file (its sound beside it) and --file=PATH loads that one, so a
// program that never held its sound loads it as a user's Open in a fresh
// start would. The system calls of one load: count them with strace over
// runs of one and of eleven loads and take a tenth of the difference, e.g.
//   build/bench/bench_ensembleload --write=/tmp/large.ens
//   strace -f -c -o 1.txt build/bench/bench_ensembleload --file=/tmp/large.ens --loads=1
//   strace -f -c -o 11.txt build/bench/bench_ensembleload --file=/tmp/large.ens --loads=11
#include "start/programstart.h"
#include "largeensemble.h"

#include "model/modules/soundlayer.h"
#include "sampling/selection.h"
#include "sound/modulesounds.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace qv;
using qv::bench::CountModules;

namespace {

constexpr int kModules = 1400, kInstruments = 20;

// The file loaded: the one --file= names, else one written into a scratch
// folder for this run.
std::filesystem::path gFile;

void Load(benchmark::State& state)
{
    TRenderedEnsemble rendered;
    EPtr<IFileName> name(NewFileName());
    name->SetPath(MakeStr(gFile.c_str()));
    int loaded = 0;
    for (auto _ : state)
        if (LoadEnsembleFile(rendered.ensemble, *name))
            loaded = CountModules(*rendered.ensemble.GetTopModule());
    if (loaded != kModules)
        state.SkipWithError("the ensemble did not load whole");
    state.counters["modules"] = loaded;
}

} // namespace

int main(int argc, char** argv)
{
    qv::bench::StartAsTheProgram();
    benchmark::internal::Benchmark* load = benchmark::RegisterBenchmark("Load", Load)->Unit(benchmark::kMillisecond);
    std::filesystem::path write;
    for (; argc > 1 && std::strncmp(argv[argc - 1], "--", 2) == 0 && std::strncmp(argv[argc - 1], "--benchmark", 11) != 0;
         --argc) {
        const char* option = argv[argc - 1];
        if (std::strncmp(option, "--loads=", 8) == 0)
            load->Iterations(std::atoi(option + 8));
        else if (std::strncmp(option, "--file=", 7) == 0)
            gFile = option + 7;
        else if (std::strncmp(option, "--write=", 8) == 0)
            write = option + 8;
        else
            break;
    }
    sampling::InstallSampleModules();
    InstallSoundLayer();
    int result = 0;
    if (!write.empty()) {
        result = qv::bench::WriteLargeEnsemble(write, kModules, kInstruments) == kModules ? 0 : 1;
    } else {
        std::string scratch;
        if (gFile.empty()) {
            char folder[] = "/tmp/qvbench-XXXXXX";
            scratch = mkdtemp(folder);
            gFile = std::filesystem::path(scratch) / "large.ens";
            qv::bench::WriteLargeEnsemble(gFile, kModules, kInstruments);
        }
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            return 1;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        if (!scratch.empty())
            std::filesystem::remove_all(scratch);
    }
    SetSoundLayer(nullptr);
    return result;
}
