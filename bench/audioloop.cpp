// The generated call sequence against the plain loop over the same list, and
// the arithmetic kernels on their own.
#include "audible.h"
#include "engine/audioloop.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using namespace qv;

namespace {

// n two-input mono adders, each reading two random blocks of the list.
struct TAdderList {
    std::vector<TMem> blocks;
    std::vector<TAudioFkt> fkts;
    std::vector<TMem*> mems;

    // Takes two passes because an adder may read a block later in the list, whose mpValues must
    // already be allocated. The vector gets its full size up front: mems, fkts and mppInputs hold
    // addresses into it, so it must not grow afterwards.
    explicit TAdderList(int n) : blocks(size_t(n))
    {
        // The fixed seed gives both forms the same wiring for a given n, so their times compare.
        std::mt19937 random(1);
        for (TMem& b : blocks) {
            b.Init(nullptr, 2, 1, 0, 1);
            b.AllocateVoiceData();
            // Without a non-zero start the adders would only sum zeros, and the silence check
            // would fail the run.
            b.mpValues[0] = 1.0e-3f;
            fkts.push_back(GetMonoAudioFkt({.category = types::kAdd2.category, .type = types::kAdd2.number, .mem = &b}));
            mems.push_back(&b);
        }
        for (TMem& b : blocks)
            for (int in = 0; in < 2; ++in)
                b.mppInputs[in] = blocks[random() % blocks.size()].mpValues;
    }
    ~TAdderList()
    {
        for (TMem& b : blocks)
            b.FreeAll();
    }
};

void RunList(benchmark::State& state, AudioLoop::TForm form)
{
    int n = int(state.range(0));
    TAdderList list(n);
    // Declared after list, so it is destroyed before the blocks it was given pointers to are
    // freed.
    AudioLoop loop(kInPlace, n, list.fkts.data(), list.mems.data(), form);
    for (auto _ : state) {
        loop.Run();
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_tick"] = benchmark::Counter(double(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Rate plus invert yields seconds per call: 1000 ticks of 200 calls in 1 ms give 5e-9, shown
    // as 5n.
    state.counters["ns_per_call"] = benchmark::Counter(double(state.iterations()) * n,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Asks the loop which form it took, as Auto does not say.
    state.SetLabel(loop.IsGenerated() ? "generated" : "plain");
    RefuseSilence(state, IsSilent(list.blocks[0].mpValues, 1));
}

void BM_GeneratedRoutine(benchmark::State& state) { RunList(state, AudioLoop::TForm::Auto); }
void BM_PlainLoop(benchmark::State& state) { RunList(state, AudioLoop::TForm::Plain); }

// One poly kernel of the arithmetic family over 8 voices, per sample tick.
void BM_PolyAdder16(benchmark::State& state)
{
    std::vector<TMem> sources(16);
    for (TMem& s : sources) {
        s.Init(nullptr, 0, 1, 0, 8);
        s.AllocateVoiceData();
        s.FillSlots(0, 1, 0.5f);
    }
    TMem adder{};
    adder.Init(nullptr, 16, 1, 0, 8);
    adder.AllocateVoiceData();
    for (int i = 0; i < 16; ++i)
        adder.mppInputs[i] = sources[size_t(i)].SlotSignal(0);
    TAudioFkt kernel = GetPolyAudioFkt({.category = types::kAdd16.category, .type = types::kAdd16.number, .mem = &adder});
    for (auto _ : state) {
        kernel(&adder);
        benchmark::ClobberMemory();
    }
    // Must precede FreeAll, which ends the use of the buffer; 8 matches the voices given to Init.
    RefuseSilence(state, IsSilent(adder.SlotSignal(0), 8));
    adder.FreeAll();
    for (TMem& s : sources)
        s.FreeAll();
}

} // namespace

// Both forms run the same list lengths, so their rows pair up.
BENCHMARK(BM_GeneratedRoutine)->Arg(50)->Arg(200)->Arg(800);
BENCHMARK(BM_PlainLoop)->Arg(50)->Arg(200)->Arg(800);
BENCHMARK(BM_PolyAdder16);
