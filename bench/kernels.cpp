// Per-sample cost of the basic-module kernels: one iteration is one sample tick of one block, so
// the time per iteration is the ns per sample; "per voice" divides it by the voice count.
#include <benchmark/benchmark.h>

#include <cmath>

#include "audible.h"
#include "engine/kernels.h"
#include "model/mem.h"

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

void BM_Kernel(benchmark::State& state, int type) {
  const int voices = int(state.range(0));
  TMem* mem = MakeBlock(voices);
  alignas(16) static float signals[kInputs][kNullSignalFloats];
  for (int i = 0; i < kInputs; ++i) {
    for (int v = 0; v < kNullSignalFloats; ++v) signals[i][v] = 0.5f * std::sin(float(i * 7 + v));
    mem->mppInputs[i] = signals[i];
  }
  TAudioFkt kernel = FamilyAudioFkt(type, voices > 1);
  for (auto _ : state) {
    kernel(mem);
    benchmark::ClobberMemory();
  }
  state.counters["per voice"] = benchmark::Counter(
      double(state.iterations()) * voices, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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

}  // namespace
