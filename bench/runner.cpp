// An ensemble built in code: one instrument of V voices playing a sawtooth
// through an envelope (the two multiplied) and an amplifier, the voices
// combined into both channels of the Audio Out. It is rendered block by block
// through the block routine of the driver without audio. Reported: CPU time
// per second of audio, and CPU time per module-sample (one voice of one
// module computing one sample).
#include "../tests/model/ensemblefixture.h"

#include "base/message.h"
#include "devices/ensembleport.h"
#include "devices/noaudio.h"
#include "model/port.h"
#include "model/smodul.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace qv;

namespace {

// A silent message sink: the driver without audio says it has no port.
class TQuiet : public IMessageSink {
public:
    TButton Show(const TStr&, const TStr&, int) override { return TButton::Ok; }
};

constexpr int kSaw = 88, kAdsr = 38, kMult = 9, kAmp = 87, kCombiner = 69, kAudioOut = 114;

bool Wire(TSModul* from, TSModul* to, int input) { return OutPortAt(from, 0)->Connect(InPortAt(to, input)) == 0; }

// The instrument in the ensemble's top node; false when a wire was refused.
bool BuildInstrument(TEnsemble& ensemble, int voices)
{
    TSModul* top = ensemble.GetTopModule();
    top->mpInstr->SetVoices(voices, -1, -1);
    auto add = [top](int type) { return top->InsertModule(0, type, 0, false); };
    TSModul *saw = add(kSaw), *env = add(kAdsr), *vca = add(kMult), *amp = add(kAmp), *mix = add(kCombiner),
            *out = add(kAudioOut);
    const bool wired = Wire(saw, vca, 0) && Wire(env, vca, 1) && Wire(vca, amp, 0) && Wire(amp, mix, 0)
        && Wire(mix, out, 2) && Wire(mix, out, 3);
    ensemble.RebuildLists(top);
    return wired;
}

void Render(benchmark::State& state)
{
    const int voices = int(state.range(0));
    TQuiet quiet;
    IMessageSink* previous = SetMessageSink(&quiet);
    SetAudioPortFactory(NewEnsemblePort);
    {
        TPumpedScheduler scheduler;
        TRecordingHost host;
        TEnsemble ensemble(&host, scheduler);
        TAudioInOut* runner = dynamic_cast<TEnsemblePort&>(*ensemble.GetAudioDriver()).Runner();
        if (!BuildInstrument(ensemble, voices))
            state.SkipWithError("a wire was refused");
        double moduleVoices = 0;
        for (int i = 0; i < runner->GetModuleCount(); ++i)
            moduleVoices += runner->GetModuleRecord(i)->mNumVoices;

        for (auto _ : state)
            runner->ProcessBuffer();

        const double portFrames = double(state.iterations()) * TNoAudio::kPortFrames;
        const double engineFrames = portFrames * ensemble.RateFactor().Get();
        state.counters["modules"] = runner->GetModuleCount();
        state.counters["cpu_per_audio_second"] =
            benchmark::Counter(portFrames / 44100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["per_module_sample"] = benchmark::Counter(
            engineFrames * moduleVoices, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    SetAudioPortFactory(nullptr);
    SetMessageSink(previous);
}

} // namespace

BENCHMARK(Render)->Arg(1)->Arg(8)->Arg(64);
