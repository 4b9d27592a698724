// Edits while the engine plays through JACK: a dummy JACK server of its own
// at 64-frame periods (44100 Hz), an ensemble of about 770 modules in a poly
// instrument, the program's threads (the UI thread and JACK's process
// thread) on two processors, 100 wire edits and 20 voice-count changes.
// Prints the blocks that waited for the UI thread, the blocks dropped (a
// whole period waited, nothing computed), JACK's xruns over the edits, and
// the longest and mean rebuild on the UI thread.
//
//   build/bench/bench_liveedits [cores]     (default 2; 0: no pinning)
#include "start/programstart.h"
#include "devices/asio.h"
#include "devices/ensembleport.h"
#include "devices/jackclient.h"
#include "engine/sources.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemblefixture.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"

#include "devices/jackserver.h"
#include "devices/scratchsettings.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

using namespace qv;
using namespace qv::test;

namespace {

constexpr int kFader = 1, kInvert = 7, kMixer4 = 86, kMixer8 = 162, kSaw = 88, kVoicesIntoOne = 69,
              kAudioOut = 114, kOutTerminal = 1;
constexpr int kMacros = 48, kInverters = 8, kPeriodFrames = 64;

TSModul* Add(TSModul* parent, int category, int number) { return parent->InsertModule(category, number, 0, false); }

bool Wire(TSModul* from, TSModul* to, int input) { return OutPortAt(from, 0)->Connect(InPortAt(to, input)) == 0; }

TSModul* Fader(TSModul* parent, float position)
{
    TSModul* fader = Add(parent, kCategorySource, kFader);
    fader->mpMem->mPosition = int32_t(position * float(fader->mpMem->mResolution));
    return fader;
}

struct TPatch {
    TSModul* lastSaw[kMacros] = {};
    TSModul* mixer[kMacros] = {};
    bool wired = true;
};

// 48 macros of a pitch and a level fader, four saws, their mixer, a chain of
// eight inverters and an Out terminal, summed by Mixer 8s.
TPatch Build(TEnsemble& ensemble)
{
    TPatch p;
    TSModul* top = ensemble.GetTopModule();
    top->mpInstr->SetVoices(4, -1, -1);
    TSModul* sum = Add(top, kCategoryModule, kMixer8);
    TSModul* groups[kMacros / 8] = {};
    for (int g = 0; g < kMacros / 8; ++g) {
        groups[g] = Add(top, kCategoryModule, kMixer8);
        p.wired &= Wire(groups[g], sum, 2 * g);
    }
    for (int m = 0; m < kMacros; ++m) {
        TSModul* macro = Add(top, kCategoryMacro, 0);
        TSModul* pitch = Fader(macro, 0.3f + 0.01f * float(m));
        TSModul* level = Fader(macro, 0.02f);
        p.mixer[m] = Add(macro, kCategoryModule, kMixer4);
        for (int i = 0; i < 4; ++i) {
            TSModul* saw = Add(macro, kCategoryModule, kSaw);
            p.wired &= Wire(pitch, saw, 0) && Wire(level, saw, 1) && Wire(saw, p.mixer[m], 2 * i);
            p.lastSaw[m] = saw;
        }
        TSModul* last = p.mixer[m];
        for (int i = 0; i < kInverters; ++i) {
            TSModul* invert = Add(macro, kCategoryModule, kInvert);
            p.wired &= Wire(last, invert, 0);
            last = invert;
        }
        p.wired &= Wire(last, Add(macro, kCategoryOutTerminal, kOutTerminal), 0);
        p.wired &= Wire(macro, groups[m / 8], 2 * (m % 8));
    }
    TSModul* voices = Add(top, kCategoryModule, kVoicesIntoOne);
    TSModul* out = Add(top, kCategoryModule, kAudioOut);
    p.wired &= Wire(sum, voices, 0) && Wire(voices, out, 2) && Wire(voices, out, 3) && Wire(Fader(top, 1.0f), out, 1);
    return p;
}

int CountModules(const TSModul* m)
{
    int count = m->mNumChildren == 0 ? 1 : 0;
    for (int i = 0; i < m->mNumChildren; ++i)
        count += CountModules(m->mpChildren[i]);
    return count;
}

void PinToCores(int cores)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c = 0; c < cores; ++c)
        CPU_SET(c, &set);
    sched_setaffinity(0, sizeof set, &set);
}

} // namespace

int main(int argc, char** argv)
{
    qv::bench::StartAsTheProgram();
    const int cores = argc > 1 ? std::atoi(argv[1]) : 2;
    if (!JackdInstalled()) {
        std::fprintf(stderr, "jackd is not installed (package jackd2)\n");
        return 1;
    }
    TDummyJackServer server(kPeriodFrames);
    if (!server.Ready()) {
        std::fprintf(stderr, "the dummy JACK server did not start\n");
        return 1;
    }
    TScratchSettings settings;
    TScratchSettings::Write(kSettingAudioPort, "ASIO");
    TScratchSettings::Write(kSettingAudioRunning, "No");
    InstallSourceRoutines();
    SetAudioPortFactory(NewEnsemblePort);
    TPumpedScheduler scheduler;
    TRecordingHost host;
    int status = 0;
    {
        TEnsemble ensemble(&host, scheduler);
        auto* port = dynamic_cast<TEnsemblePort*>(ensemble.GetAudioDriver());
        auto* driver = port ? dynamic_cast<TASIO*>(port->Driver()) : nullptr;
        if (!driver) {
            std::fprintf(stderr, "the JACK driver was not chosen\n");
            return 1;
        }
        TPatch patch = Build(ensemble);
        TSModul* top = ensemble.GetTopModule();
        ensemble.SetSampleRate(44100.0f);
        ensemble.RebuildLists(top);
        if (cores > 0)
            PinToCores(cores);   // JACK's process thread starts on them too
        ensemble.OpenAudioPort();
        if (!patch.wired || !driver->IsRunning()) {
            std::fprintf(stderr, "the ensemble did not start playing\n");
            return 1;
        }
        TJackClient* client = TJackClient::Acquire();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const uint32_t xruns = client->XrunCount();
        const int waited = port->Runner()->BlocksThatWaited(), dropped = port->Runner()->BlocksDropped();
        double longest = 0.0, total = 0.0;
        constexpr int kVoiceCounts[] = {2, 8, 3, 4};
        for (int edit = 0; edit < 100; ++edit) {
            TSModul* saw = patch.lastSaw[edit / 2 % kMacros];
            TSModul* mix = patch.mixer[edit / 2 % kMacros];
            const auto start = std::chrono::steady_clock::now();
            if (edit % 2 == 0)
                OutPortAt(saw, 0)->Disconnect(InPortAt(mix, 6));
            else
                Wire(saw, mix, 6);
            ensemble.RebuildLists(top);
            if (edit % 5 == 4)
                top->mpInstr->SetVoices(kVoiceCounts[edit / 5 % 4], -1, -1);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            longest = std::max(longest, ms);
            total += ms;
            scheduler.Tick();
            std::this_thread::sleep_for(std::chrono::microseconds(10000 + edit * 1571 % 10000));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::printf("modules %d (computed %d), %d-frame periods at 44100 Hz, %d cores\n", CountModules(top),
                    port->GetModuleCount(), kPeriodFrames, cores);
        std::printf("100 wire edits and 20 voice-count changes:\n");
        std::printf("  blocks that waited for the UI thread  %d\n", port->Runner()->BlocksThatWaited() - waited);
        std::printf("  blocks dropped                        %d\n", port->Runner()->BlocksDropped() - dropped);
        std::printf("  JACK xruns                            %u\n", client->XrunCount() - xruns);
        std::printf("  rebuild on the UI thread, ms          longest %.2f, mean %.2f\n", longest, total / 100.0);
        TJackClient::Release(client);
        ensemble.GetAudioDriver()->ClosePort();
    }
    SetAudioPortFactory(nullptr);
    SetInstrEngine(nullptr);
    return status;
}
