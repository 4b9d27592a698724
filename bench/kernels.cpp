// Per-sample cost of the basic-module kernels: one iteration is one sample tick of one block, so
// the time per iteration is the ns per sample; "per voice" divides it by the voice count.
#include <benchmark/benchmark.h>

#include <cmath>

#include "audible.h"
#include "engine/kernels.h"
#include "engine/polyevent.h"
#include "model/catalogue/catalogue.h"
#include "model/modules/mem.h"

namespace {

using namespace qv;

constexpr int kInputs = 9, kValues = 20;

// A pitch in slot 0; levels, gains and state half-way.
float StartValue(int slot, int voice) { return slot == 0 ? 0.01f + 0.001f * float(voice) : 0.5f; }

// A block with lively inputs, a pitch in slot 0 and a seeded shift register, so that wraps, edges
// and noise occur.
TMem* MakeBlock(int voices) {
  TMem* mem = TMem::Alloc();
  mem->Init(nullptr, kInputs, kValues, 1, voices);
  mem->AllocateVoiceData();
  mem->mRateFactor = 2.0f / 44100.0f;
  mem->mPosition = std::int32_t(kRandomSeed);   // the noise generators' shift register
  for (int v = 0; v < voices; ++v)
    for (int slot = 0; slot < kValues; ++slot) mem->Value(slot, v) = StartValue(slot, v);
  return mem;
}

void FreeBlock(TMem* mem) {
  mem->FreeAll();
  TMem::Free(mem);
}

// Lively inputs, different for every input and voice and none of them 0.
void ConnectSignals(TMem* mem) {
  alignas(16) static float signals[kInputs][kNullSignalFloats];
  for (int i = 0; i < kInputs; ++i) {
    for (int v = 0; v < kNullSignalFloats; ++v) signals[i][v] = 0.5f * std::sin(float(i * 7 + v + 1));
    mem->mppInputs[i] = signals[i];
  }
}

void Measure(benchmark::State& state, TAudioFkt kernel, TMem* mem) {
  for (auto _ : state) {
    kernel(mem);
    benchmark::ClobberMemory();
  }
  state.counters["per voice"] =
      benchmark::Counter(double(state.iterations()) * mem->mNumVoices,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Kernel(benchmark::State& state, int type) {
  const int voices = int(state.range(0));
  TMem* mem = MakeBlock(voices);
  ConnectSignals(mem);
  Measure(state, FamilyAudioFkt(type, voices > 1), mem);
  // Silent: no slot moved from where it started.
  bool silent = true;
  for (int slot = 0; slot < kValues; ++slot)
    for (int v = 0; v < voices; ++v) silent = silent && mem->Value(slot, v) == StartValue(slot, v);
  RefuseSilence(state, silent);
  FreeBlock(mem);
}

// One or two representative types per family: mono, and poly at 8 and 64 voices.
#define QV_KERNEL_BENCH(name, type) \
  BENCHMARK_CAPTURE(BM_Kernel, name, type)->Arg(1)->Arg(8)->Arg(64)

QV_KERNEL_BENCH(Mixer8, 162);
QV_KERNEL_BENCH(StereoAmp, 163);
QV_KERNEL_BENCH(SawFm, 15);
QV_KERNEL_BENCH(TriSync, 91);
QV_KERNEL_BENCH(Sine, 140);
QV_KERNEL_BENCH(MultiSine, 209);
QV_KERNEL_BENCH(PulseFm, 19);
QV_KERNEL_BENCH(ImpulseSync, 128);
QV_KERNEL_BENCH(Step8, 96);
QV_KERNEL_BENCH(Ramp8, 107);
QV_KERNEL_BENCH(Noise, 24);
QV_KERNEL_BENCH(Random, 25);
QV_KERNEL_BENCH(ADSR, 38);
QV_KERNEL_BENCH(ADBDSR, 97);
QV_KERNEL_BENCH(HREnv, 33);
QV_KERNEL_BENCH(RampEnv6, 185);

// Filters, equalisers and ladders run with cutoff, resonance and boost set through their handlers
// at the block's rate factor, as a wire would set them; `kernel` picks a Ladder Filter variant.
struct TFilterBench {
  int type;
  float rateFactor;
  TAudioFkt (*kernel)(int type, bool poly);
};

TAudioFkt FamilyKernel(int type, bool poly) { return FamilyAudioFkt(type, poly); }
template <int kQuality, bool kDistortion> TAudioFkt LadderKernel(int type, bool poly) {
  return GetLadderAudioFkt(type, kQuality, kDistortion, poly);
}

void BM_Filter(benchmark::State& state, TFilterBench filter) {
  const int voices = int(state.range(0));
  TMem* mem = MakeBlock(voices);
  mem->mRateFactor = filter.rateFactor;
  ConnectSignals(mem);
  const TModuleDescriptor& d = *GetModuleDescriptor(kCategoryModule, filter.type);
  for (const TInPinDescriptor& pin : d.inputs) {
    if (!IsEventPin(pin.kind)) continue;
    const float x = pin.rangeMax > 100.0f ? 60.0f : pin.rangeMax > 1.0f ? 6.0f : 0.5f;  // P, B, Res
    for (int v = 0; v < voices; ++v) GetEventFkt(voices, pin.id)(mem, v, x);
  }
  Measure(state, filter.kernel(filter.type, voices > 1), mem);
  // Silent: every voice's last output is.
  bool silent = true;
  for (int v = 0; v < voices; ++v)
    silent = silent && IsSilent(&mem->Value(d.outputs.back().stateIndex, v), 1);
  RefuseSilence(state, silent);
  FreeBlock(mem);
}

constexpr float kRate2 = 2.0f / 44100.0f, kRate6283 = 6.283f / 44100.0f;

#define QV_FILTER_BENCH(name, ...) \
  BENCHMARK_CAPTURE(BM_Filter, name, TFilterBench{__VA_ARGS__})->Arg(1)->Arg(8)->Arg(64)

QV_FILTER_BENCH(OnePole, 146, kRate6283, FamilyKernel);
QV_FILTER_BENCH(TwoPole, 171, kRate2, FamilyKernel);
QV_FILTER_BENCH(NotchF, 47, kRate6283, FamilyKernel);
QV_FILTER_BENCH(FourPoleF, 43, kRate6283, FamilyKernel);
QV_FILTER_BENCH(FourPole, 137, kRate2, FamilyKernel);
QV_FILTER_BENCH(PeakEQ, 175, kRate2, FamilyKernel);
QV_FILTER_BENCH(HiShelfEQF, 45, kRate6283, FamilyKernel);
QV_FILTER_BENCH(LoShelfEQ, 177, kRate6283, FamilyKernel);
QV_FILTER_BENCH(LadderQ0, 210, kRate6283, LadderKernel<0, false>);
QV_FILTER_BENCH(LadderFQ1Dist, 219, kRate6283, LadderKernel<1, true>);
QV_FILTER_BENCH(LadderFQ2Dist, 219, kRate6283, LadderKernel<2, true>);
QV_FILTER_BENCH(Mirelo, 220, kRate6283, FamilyKernel);

}  // namespace
