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
#include "renderedensemble.h"
#include "tonefile.h"

#include "model/files/ensfile.h"
#include "model/modules/soundlayer.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"
#include "sampling/selection.h"
#include "sound/audiofilemap.h"
#include "sound/modulesounds.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>

using namespace qv;

namespace {

constexpr int kModules = 1400, kInstruments = 20;

int CountModules(const TSModul& m)
{
    int count = 0;
    for (int i = 0; i < m.mNumChildren; ++i)
        count += 1 + CountModules(*m.GetChild(i));
    return count;
}

TSModul* Insert(TSModul* parent, TModuleType type)
{
    return parent->InsertModule(type, 0, false);
}

bool Wire(TSModul* from, TSModul* to, int input) { return OutPortAt(from, 0)->Connect(InPortAt(to, input)) == 0; }

// One link of an instrument's chain, seven modules: a Sampler playing the
// sound, a Sawtooth, both mixed into a 2-pole filter whose cutoff an ADSR
// sets, two faders for the levels.
void AddChain(TSModul* instr, IFileName& sound)
{
    auto add = [instr](TModuleType type) { return Insert(instr, type); };
    TSModul *sampler = add(types::kSampler), *saw = add(types::kSawtooth),
            *mix = add(types::kMixer4), *filter = add(types::k2PoleF),
            *env = add(types::kAdsrEnv), *level = add(types::kFader),
            *cutoff = add(types::kFader);
    sampler->GetSampleMap()->AddSample(sound);
    Wire(level, saw, 1);
    Wire(level, sampler, 2);
    Wire(sampler, mix, 0);
    Wire(saw, mix, 2);
    Wire(mix, filter, 3);
    Wire(cutoff, filter, 0);
    Wire(env, filter, 1);
}

// The ensemble written into `file`, its sound beside it; answers its modules.
int WriteLargeEnsemble(const std::filesystem::path& file)
{
    const TToneFile tone(44100, 2.0 * std::numbers::pi * 220.0 / 44100.0);
    const std::filesystem::path sound = file.parent_path() / "large.wav";
    std::filesystem::copy_file(tone.path, sound, std::filesystem::copy_options::overwrite_existing);
    EPtr<IFileName> soundName(NewFileName()), name(NewFileName());
    soundName->SetPath(MakeStr(sound.c_str()));
    name->SetPath(MakeStr(file.c_str()));
    TRenderedEnsemble rendered;
    TSModul* top = rendered.ensemble.GetTopModule();
    for (int i = 0; i < kInstruments; ++i) {
        TSModul* instr = Insert(top, types::kInstrument);
        TSModul* macro = Insert(instr, types::kMacro);
        for (int m = 0; m < 4; ++m)
            Insert(macro, types::kSawtooth);
    }
    for (int i = 0; CountModules(*top) + 7 <= kModules; i = (i + 1) % kInstruments)
        AddChain(top->GetChild(i), *soundName);
    for (int i = 0; CountModules(*top) < kModules; i = (i + 1) % kInstruments)
        Insert(top->GetChild(i), types::kFader);
    WriteEnsembleFile(rendered.ensemble, *name, false);
    return CountModules(*top);
}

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
        result = WriteLargeEnsemble(write) == kModules ? 0 : 1;
    } else {
        std::string scratch;
        if (gFile.empty()) {
            char folder[] = "/tmp/qvbench-XXXXXX";
            scratch = mkdtemp(folder);
            gFile = std::filesystem::path(scratch) / "large.ens";
            WriteLargeEnsemble(gFile);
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
