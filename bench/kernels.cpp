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

void BM_Kernel(benchmark::State& state, TModuleType type) {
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

QV_KERNEL_BENCH(Mixer8, types::kMixer8);
QV_KERNEL_BENCH(StereoAmp, types::kStereoAmp);
QV_KERNEL_BENCH(SawFm, types::kSawFm);
QV_KERNEL_BENCH(TriSync, types::kTriSync);
QV_KERNEL_BENCH(Sine, types::kSine);
QV_KERNEL_BENCH(MultiSine, types::kMultiSine);
QV_KERNEL_BENCH(PulseFm, types::kPulseFm);
QV_KERNEL_BENCH(ImpulseSync, types::kImpulseSync);
QV_KERNEL_BENCH(Step8, types::kStep8);
QV_KERNEL_BENCH(Ramp8, types::kRamp8);
QV_KERNEL_BENCH(Noise, types::kNoise);
QV_KERNEL_BENCH(Random, types::kRandom);
QV_KERNEL_BENCH(ADSR, types::kAdsrEnv);
QV_KERNEL_BENCH(ADBDSR, types::kAdbdsrEnv);
QV_KERNEL_BENCH(HREnv, types::kHrEnv);
QV_KERNEL_BENCH(RampEnv6, types::kRampEnv6);

// Filters, equalisers and ladders run with cutoff, resonance and boost set through their handlers
// at the block's rate factor, as a wire would set them; `kernel` picks a Ladder Filter variant.
struct TFilterBench {
  TModuleType type;
  float rateFactor;
  TAudioFkt (*kernel)(TModuleType type, bool poly);
};

template <int kQuality, bool kDistortion> TAudioFkt LadderKernel(TModuleType type, bool poly) {
  return GetLadderAudioFkt(type.number, kQuality, kDistortion, poly);
}

void BM_Filter(benchmark::State& state, TFilterBench filter) {
  const int voices = int(state.range(0));
  TMem* mem = MakeBlock(voices);
  mem->mRateFactor = filter.rateFactor;
  ConnectSignals(mem);
  const TModuleDescriptor& d = *GetModuleDescriptor(filter.type.category, filter.type.number);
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

QV_FILTER_BENCH(OnePole, types::k1Pole, kRate6283, FamilyAudioFkt);
QV_FILTER_BENCH(TwoPole, types::k2Pole, kRate2, FamilyAudioFkt);
QV_FILTER_BENCH(NotchF, types::kNotchF, kRate6283, FamilyAudioFkt);
QV_FILTER_BENCH(FourPoleF, types::k4PoleF, kRate6283, FamilyAudioFkt);
QV_FILTER_BENCH(FourPole, types::k4Pole, kRate2, FamilyAudioFkt);
QV_FILTER_BENCH(PeakEQ, types::kPeak, kRate2, FamilyAudioFkt);
QV_FILTER_BENCH(HiShelfEQF, types::kHiShelfF, kRate6283, FamilyAudioFkt);
QV_FILTER_BENCH(LoShelfEQ, types::kLoShelf, kRate6283, FamilyAudioFkt);
QV_FILTER_BENCH(LadderQ0, types::kLadder, kRate6283, LadderKernel<0, false>);
QV_FILTER_BENCH(LadderFQ1Dist, types::kLadderF, kRate6283, LadderKernel<1, true>);
QV_FILTER_BENCH(LadderFQ2Dist, types::kLadderF, kRate6283, LadderKernel<2, true>);
QV_FILTER_BENCH(Mirelo, types::kMirelo, kRate6283, FamilyAudioFkt);

}  // namespace
