// Step sequencers and ramp oscillators: a phase that runs from 0 to n once per period selects one of
// n steps (an audio input each) or one of n straight segments between breakpoint levels.
// Kernels and handlers run on the audio thread (handlers also on the MIDI and UI threads):
// no allocation, no locks.
#include "engine/kernels.h"
#include "engine/lanes.h"

namespace qv {
namespace {

// Slots: 0 Hz, 1 phase (0 to n), 2 "Out"; ramps keep level k in slot 3 + k and the slope from level
// k to the next in slot 11 + k, whatever n. The breakpoint handlers serve mono and poly blocks.
constexpr int kPhase = 1, kOut = 2, kLevel0 = 3, kSlope0 = 11;

// Advances the phase by one sample; `wrapped` when it passed n and went round.
template <int N, class L> auto SequencerPhase(const L& l, typename L::F* phase) {
  const auto e = l.Get(0) * l.Rate() + l.Get(kPhase);
  const auto wrapped = e > float(N);
  l.Set(kPhase, Sel(wrapped, e - float(N), e));
  *phase = e;
  return wrapped;
}

// n-Step: inputs A, S1 .. Sn. Step k holds for the phase in (k - 1, k]; the step input is read at
// this sample, so audio at a step input passes through while its step lasts.
template <int N> struct TStepSequencer {
  template <class L> static void Step(const L& l) {
    typename L::F e;
    const auto wrapped = SequencerPhase<N>(l, &e);
    auto step = l.In(1);
    for (int k = 2; k <= N; ++k) step = Sel(And(Not(wrapped), e > float(k - 1)), l.In(k), step);
    l.Set(kOut, l.In(0) * step);
  }
};

// n-Ramp: input A; segment k runs from level k along slope k for the phase in (k - 1, k].
template <int N> struct TRampOscillator {
  template <class L> static void Step(const L& l) {
    typename L::F e;
    const auto wrapped = SequencerPhase<N>(l, &e);
    auto level = l.Get(kLevel0 + 1), slope = l.Get(kSlope0 + 1);
    auto start = Sel(wrapped, float(N), 0.0f);
    for (int k = 2; k <= N; ++k) {
      const auto in = And(Not(wrapped), e > float(k - 1));
      level = Sel(in, l.Get(kLevel0 + k), level);
      slope = Sel(in, l.Get(kSlope0 + k), slope);
      start = Sel(in, float(k - 1), start);
    }
    l.Set(kOut, ((e - start) * slope + level) * l.In(0));
  }
};

// Breakpoint k of an n-Ramp: the level and the two slopes that touch it (after level n comes
// level 1). Sends nothing.
template <int K, int N> void Event_RampStep(TMem* mem, int voice, float v) {
  constexpr int kPrev = K == 1 ? N : K - 1, kNext = K == N ? 1 : K + 1;
  const TEventVoice s{mem, voice};
  s.Slot(kSlope0 + kPrev) = v - s.Slot(kLevel0 + kPrev);
  s.Slot(kSlope0 + K) = s.Slot(kLevel0 + kNext) - v;
  s.Slot(kLevel0 + K) = v;
}

constexpr TKernelEntry kSequencerKernels[] = {
    VectorKernels<TStepSequencer<4>>(types::kStep4),  VectorKernels<TStepSequencer<5>>(types::kStep5),
    VectorKernels<TStepSequencer<6>>(types::kStep6),  VectorKernels<TStepSequencer<8>>(types::kStep8),
    VectorKernels<TRampOscillator<4>>(types::kRamp4), VectorKernels<TRampOscillator<5>>(types::kRamp5),
    VectorKernels<TRampOscillator<6>>(types::kRamp6), VectorKernels<TRampOscillator<8>>(types::kRamp8),
};

// Breakpoints that are neither the first nor the last serve every n above them (n = 8 stands in).
constexpr THandlerEntry kSequencerHandlers[] = {
    {20, Event_RampStep<1, 4>}, {21, Event_RampStep<1, 5>}, {22, Event_RampStep<1, 6>},
    {23, Event_RampStep<1, 8>}, {24, Event_RampStep<2, 8>}, {25, Event_RampStep<3, 8>},
    {26, Event_RampStep<4, 4>}, {27, Event_RampStep<4, 8>}, {28, Event_RampStep<5, 5>},
    {29, Event_RampStep<5, 8>}, {30, Event_RampStep<6, 6>}, {31, Event_RampStep<6, 8>},
    {32, Event_RampStep<7, 8>}, {33, Event_RampStep<8, 8>},
};

}  // namespace

std::span<const TKernelEntry> SequencerKernels() { return kSequencerKernels; }
std::span<const THandlerEntry> SequencerHandlers() { return kSequencerHandlers; }

}  // namespace qv
