// An ensemble built in code: one instrument of V voices, each playing a note:
// a sawtooth through an envelope (the two multiplied) and an amplifier, the
// voices combined into both channels of the Audio Out. It is rendered block by block
// through the block routine of the driver without audio. Reported: CPU time
// per second of audio, and CPU time per module-sample (one voice of one
// module computing one sample).
#include "audible.h"
#include "renderedensemble.h"
#include "runnerinstrument.h"

#include "devices/noaudio.h"

#include <benchmark/benchmark.h>

using namespace qv;

namespace {

void Render(benchmark::State& state)
{
    TRenderedEnsemble rendered;
    TEngineRunner* runner = rendered.Runner();
    if (!BuildInstrument(rendered.ensemble, int(state.range(0))))
        state.SkipWithError("a wire was refused");
    const double moduleVoices = rendered.ModuleVoices();

    for (auto _ : state)
        runner->ProcessBlock();
    RefuseSilence(state, runner->GetRawPeakLeft() < 1e-3f);

    const double portFrames = double(state.iterations()) * TNoAudio::kPortFrames;
    const double engineFrames = portFrames * rendered.ensemble.RateFactor().Get();
    state.counters["modules"] = runner->GetModuleCount();
    state.counters["cpu_per_audio_second"] =
        benchmark::Counter(portFrames / 44100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["per_module_sample"] =
        benchmark::Counter(engineFrames * moduleVoices, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(Render)->Arg(1)->Arg(8)->Arg(64);
