// An ensemble built in code: one instrument of V voices, each playing a note:
// a sawtooth through an envelope (the two multiplied) and an amplifier, the
// voices combined into both channels of the Audio Out. It is rendered block by block
// through the block routine of the driver without audio. Reported: CPU time
// per second of audio, and CPU time per module-sample (one voice of one
// module computing one sample).
#include "audible.h"
#include "renderedensemble.h"

#include "devices/noaudio.h"
#include "model/port.h"
#include "model/smodul.h"

#include <benchmark/benchmark.h>

using namespace qv;

namespace {

constexpr int kSaw = 88, kAdsr = 38, kMult = 9, kAmp = 87, kCombiner = 69, kAudioOut = 114;
constexpr int kFader = 1, kGate = 6, kNotePitch = 7;
constexpr int kNoteOn = 1;

bool Wire(TSModul* from, TSModul* to, int input) { return OutPortAt(from, 0)->Connect(InPortAt(to, input)) == 0; }

// The instrument in the ensemble's top node, every voice playing a note;
// false when a wire was refused.
bool BuildInstrument(TEnsemble& ensemble, int voices)
{
    TSModul* top = ensemble.GetTopModule();
    top->mpInstr->SetVoices(voices, -1, -1);
    auto add = [top](int category, int type) { return top->InsertModule(category, type, 0, false); };
    auto fader = [&add](float position) {
        TSModul* f = add(kCategorySource, kFader);
        f->mpMem->mPosition = int32_t(position * float(f->mpMem->mResolution));
        return f;
    };
    TSModul *gate = add(kCategorySource, kGate), *pitch = add(kCategorySource, kNotePitch);
    TSModul *saw = add(kCategoryModule, kSaw), *env = add(kCategoryModule, kAdsr), *vca = add(kCategoryModule, kMult),
            *amp = add(kCategoryModule, kAmp), *mix = add(kCategoryModule, kCombiner),
            *out = add(kCategoryModule, kAudioOut);
    TSModul *full = fader(1.0f), *shortest = fader(0.0f);
    const bool wired = Wire(gate, env, 0) && Wire(shortest, env, 1) && Wire(shortest, env, 2) && Wire(full, env, 3)
        && Wire(shortest, env, 4) && Wire(pitch, saw, 0) && Wire(full, saw, 1) && Wire(saw, vca, 0)
        && Wire(env, vca, 1) && Wire(vca, amp, 0) && Wire(full, amp, 1) && Wire(amp, mix, 0) && Wire(mix, out, 2)
        && Wire(mix, out, 3) && Wire(full, out, 1);
    ensemble.RebuildLists(top);
    for (int v = 0; v < voices; ++v)
        ensemble.DispatchMidi(kNoteOn, 0, 40 + v, 100);
    return wired;
}

void Render(benchmark::State& state)
{
    TRenderedEnsemble rendered;
    TAudioInOut* runner = rendered.Runner();
    if (!BuildInstrument(rendered.ensemble, int(state.range(0))))
        state.SkipWithError("a wire was refused");
    const double moduleVoices = rendered.ModuleVoices();

    for (auto _ : state)
        runner->ProcessBuffer();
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
