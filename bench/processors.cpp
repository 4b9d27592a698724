// Per-sample cost of the time processors, converters, waveshapers, voice routing, ramp and
// scanner kernels: one iteration is one sample tick of one block. The inputs move through a sine table so
// that edges, zero crossings and clicks occur; a run whose output never leaves 0 fails as silent.
#include <benchmark/benchmark.h>

#include "audible.h"

#include <cmath>

#include "engine/kernels.h"
#include "engine/polyevent.h"
#include "model/modules/mem.h"

namespace {

using namespace qv;

constexpr int kProcessorInputs = 9, kProcessorValues = 6, kPeriod = 97;

// Input i of voice v at tick t reads at[i][t % kPeriod + v].
struct TSignals {
  TSignals() {
    for (int i = 0; i < kProcessorInputs; ++i)
      for (int n = 0; n < kPeriod + kNullSignalFloats; ++n)
        at[i][n] = 0.9f * std::sin(0.13f * float(n) * float(i + 1) + float(i));
  }
  float at[kProcessorInputs][kPeriod + kNullSignalFloats];
};

// One tick with the inputs at table position t; the next position.
int Tick(TMem* mem, TAudioFkt kernel, const TSignals& signals, int t) {
  for (int i = 0; i < kProcessorInputs; ++i) mem->mppInputs[i] = signals.at[i] + t;
  kernel(mem);
  return t + 1 == kPeriod ? 0 : t + 1;
}

void BM_Processor(benchmark::State& state, TModuleType type, int outSlot) {
  static const TSignals signals;
  const int voices = int(state.range(0));
  TMem* mem = TMem::Alloc();
  mem->Init(nullptr, kProcessorInputs, kProcessorValues, 3, voices);
  mem->AllocateVoiceData();
  mem->mRateFactor = 2.0f / 44100.0f;
  mem->mPosition = std::int32_t(kRandomSeed);
  for (int v = 0; v < voices; ++v) GetEventFkt(voices, 219)(mem, v, 100.0f);  // Geiger: 2.6 kHz
  TAudioFkt kernel =
      type == types::kScanner ? GetScannerAudioFkt(true, voices > 1) : FamilyAudioFkt(type, voices > 1);
  bool sounded = false;
  int t = 0;
  for (int n = 0; n < 4 * kPeriod; ++n) {
    t = Tick(mem, kernel, signals, t);
    sounded |= mem->Value(outSlot, 0) != 0.0f;
  }
  RefuseSilence(state, !sounded);
  for (auto _ : state) {
    t = Tick(mem, kernel, signals, t);
    benchmark::ClobberMemory();
  }
  state.counters["per voice"] = benchmark::Counter(
      double(state.iterations()) * voices, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  mem->FreeAll();
  TMem::Free(mem);
}

// Mono, and poly at 8 and 64 voices.
#define QV_PROCESSOR_BENCH(name, type, outSlot) \
  BENCHMARK_CAPTURE(BM_Processor, name, type, outSlot)->Arg(1)->Arg(8)->Arg(64)

QV_PROCESSOR_BENCH(SlewLimiter, types::kSlewLimiter, 0);
QV_PROCESSOR_BENCH(PeakDetect, types::kPeakDetect, 0);
QV_PROCESSOR_BENCH(FreqDivider, types::kDivider, 1);
QV_PROCESSOR_BENCH(Quantizer, types::kQuantizer, 0);
QV_PROCESSOR_BENCH(Geiger, types::kGeiger, 1);
QV_PROCESSOR_BENCH(AToETrig, types::kAToETrig, 0);
QV_PROCESSOR_BENCH(Saturator, types::kSaturator, 0);
QV_PROCESSOR_BENCH(Shaper3BP, types::kShaper3, 0);
QV_PROCESSOR_BENCH(CubicShp, types::kCubicShp, 0);
QV_PROCESSOR_BENCH(Rectifier, types::kRectifier, 0);
QV_PROCESSOR_BENCH(ExpPitch, types::kExpPitch, 0);
QV_PROCESSOR_BENCH(VoiceCombiner, types::kAudioCombiner, 0);
QV_PROCESSOR_BENCH(VoiceSpreader, types::kAudioSpreader, 0);
QV_PROCESSOR_BENCH(RampOsc, types::kRampOsc, 0);
QV_PROCESSOR_BENCH(ScannerWrap, types::kScanner, 0);

}  // namespace
