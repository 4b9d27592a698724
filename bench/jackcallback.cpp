// The low-latency driver's buffer switch: the whole callback (block routine
// and sample conversion) for the engine runner's instrument of 8 voices, at
// 64, 128 and 256 frames per period. Reported beside the time per period:
// the period's time budget at 44100 Hz and the share of it the callback
// takes.
#include "audible.h"
#include "renderedensemble.h"
#include "runnerinstrument.h"

#include "devices/fakeasiohost.h"
#include "devices/scratchsettings.h"
#include "devices/asio.h"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace qv;
using namespace qv::test;

namespace {

constexpr int kVoices = 8;

IAudioPort* NewScriptedAsioPort(int kind, TEnsemble& ensemble)
{
    return new TEnsemblePort(ensemble, kind, [](int, IAudioHost* host) -> IAudioInOut* {
        auto* driver = new TASIO(host, std::make_unique<TFakeAsioHost>());
        driver->Subscribe(host->RateFactor(), &TAudioInOut::CallUpdateSampleRate, TStr(), false);
        return driver;
    });
}

void BufferSwitch(benchmark::State& state)
{
    const int frames = int(state.range(0));
    TScratchSettings settings;
    TQuietNoAudio quiet;
    SetAudioPortFactory(NewScriptedAsioPort);
    TFakeAsioHost::script = TFakeScript();
    TFakeAsioHost::script.preferred = frames;
    TFakeAsioHost::script.outputType = kAsioFloat32;
    TPumpedScheduler scheduler;
    TRecordingHost host;
    {
        TEnsemble ensemble(&host, scheduler);
        if (!BuildInstrument(ensemble, kVoices))
            state.SkipWithError("a wire was refused");
        ensemble.OpenAudioPort();
        TFakeAsioHost& fake = *TFakeAsioHost::last;
        IAsioCallbacks* callbacks = fake.callbacks;
        for (int skipped = 0; skipped < 2; ++skipped)
            callbacks->BufferSwitch(0);
        double seconds = 0.0;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            callbacks->BufferSwitch(0);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        const int firstOutput = int(fake.made.size()) / 2;
        RefuseSilence(state, IsSilent(reinterpret_cast<const float*>(fake.Buffer(firstOutput, 0)), frames));
        const double budget = double(frames) / 44100.0;
        state.counters["budget_us"] = budget * 1e6;
        state.counters["budget_share"] = seconds / double(state.iterations()) / budget;
        ensemble.GetAudioDriver()->ClosePort();
    }
    SetAudioPortFactory(nullptr);
}

} // namespace

BENCHMARK(BufferSwitch)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMicrosecond);
