// One instrument of V voices (sawtooth, ADSR envelope, the two multiplied,
// then an amplifier into Audio Out) rendered block by block through the
// block routine of the driver without audio. Reported: CPU time per second
// of audio, and CPU time per module-sample (one module computing one sample
// of all its voices counts V module-samples).
#include "../tests/devices/runnertest.h"

#include "base/message.h"
#include "model/catalogue.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

// A silent message sink: the driver without audio says it has no port.
class TQuiet : public IMessageSink {
public:
    TButton Show(const TStr&, const TStr&, int) override { return TButton::Ok; }
};

struct TInstrument {
    static constexpr int kSaw = 88, kAdsr = 38, kMult = 9, kAmp = 87;

    explicit TInstrument(int voices)
    {
        for (int type : {kSaw, kAdsr, kMult, kAmp}) {
            const TModuleDescriptor* d = GetModuleDescriptor(0, type);
            chain.push_back(std::make_unique<TFakeModule>(0, type, voices, d->signalSlots, d->stateWords));
            TMem& mem = chain.back()->mem;
            mem.mRateFactor = 1.0f / 44100.0f;
            mem.FillSlots(0, mem.mNumValues, 0.25f);
        }
        TMem &saw = chain[0]->mem, &env = chain[1]->mem, &mult = chain[2]->mem, &amp = chain[3]->mem;
        mult.mppInputs[0] = saw.SlotSignal(0);
        mult.mppInputs[1] = env.SlotSignal(0);
        amp.mppInputs[0] = mult.SlotSignal(0);
        out.mem.mppInputs[0] = out.mem.mppInputs[1] = amp.SlotSignal(0);
        out.mem.mpValues[0] = 1.0f;
    }

    std::vector<std::unique_ptr<TFakeModule>> chain;
    TFakeModule out{0, 114, 1, 16, 1};
};

void Render(benchmark::State& state)
{
    const int voices = int(state.range(0));
    TQuiet quiet;
    IMessageSink* previous = SetMessageSink(&quiet);
    {
        TFakeHost host;
        TNoAudio driver(&host);
        TInstrument instrument(voices);
        for (auto& module : instrument.chain)
            driver.InsertModule(module->Module());
        driver.InsertModule(instrument.out.Module());
        driver.RebuildAudioLoop();
        if (driver.GetModuleCount() != int(instrument.chain.size()))
            state.SkipWithError("a module of the chain has no kernel");

        for (auto _ : state)
            driver.ProcessBuffer();

        const double frames = double(state.iterations()) * TNoAudio::kPortFrames;
        state.counters["cpu_per_audio_second"] =
            benchmark::Counter(frames / 44100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["per_module_sample"] = benchmark::Counter(
            frames * double(instrument.chain.size()) * voices,
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    SetMessageSink(previous);
}

} // namespace

BENCHMARK(Render)->Arg(1)->Arg(8)->Arg(64);
