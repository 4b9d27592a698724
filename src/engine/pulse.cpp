// Pulse and impulse oscillators. Pulses switch between a high level e + 1 and a low level e - 1
// (mean 0), take a new width once per period and give the sample an edge falls in a value in
// proportion to where the edge lies; impulses put a narrow pulse of fixed area on a small negative
// offset. The FM, sync and ramp types store their phase through FiniteOrZero, so that a non-finite
// F, Snc or Ph leaves no voice without a phase. Pitch handlers are the oscillators' (ids 34 and 35).
// Kernels run on the audio thread: no allocation, no locks.
#include "engine/kernels.h"
#include "engine/lanes.h"
#include "engine/oscillators.h"
#include "engine/pulsesteps.h"

namespace qv {
namespace {

template <class F> struct TImpulseStep {
  F out;
  F phase;
};

// Impulse at phase g and increment f running forwards, with gain a × K: the two samples around the
// period end carry the impulse; an increment above 1 cannot place it and gives 0 at phase 0.
template <class F> TImpulseStep<F> ImpulseForward(F g, F f, F ak) {
  const F d = 1.0f - g;
  const auto between = f < d;
  const auto wrap = Not(d > 0.0f);
  const auto tooFast = f > 1.0f;
  const F edge = Sel(wrap, (2.0f - f + 2.0f * d / f) * ak, (2.0f - f - 2.0f * d / f) * ak);
  return {Sel(between, -f * ak, Sel(tooFast, 0.0f, edge)),
          Sel(between, g, Sel(tooFast, 0.0f, Sel(wrap, g - 2.0f, g)))};
}

// The same running backwards, where the impulse falls at the period start. Standing still at the
// period start (f = 0) gives 0, not 0/0.
template <class F> TImpulseStep<F> ImpulseBackward(F g, F f, F ak) {
  const F h = g + 1.0f;
  const auto between = -f < h;
  const auto wrap = Not(h > 0.0f);
  const auto tooFast = f < -1.0f;
  const F edge = Sel(wrap, Sel(f == 0.0f, 0.0f, (2.0f + f - 2.0f * h / f) * ak),
                     (2.0f + f + 2.0f * h / f) * ak);
  return {Sel(between, f * ak, Sel(tooFast, 0.0f, edge)),
          Sel(between, g, Sel(tooFast, 0.0f, Sel(wrap, g + 2.0f, g)))};
}

// K = 0.0002 / rate factor (0.0001 × sample rate): the impulse height per unit of A.
template <class L> typename L::F ImpulseGain(const L& l, int ampInput) {
  return l.In(ampInput) * (0.0002f / l.Rate());
}

// Impulse FM from phase g at increment f: stores the phase and "Out".
template <class L, class F> void ImpulseFm(const L& l, F g, F f, F ak) {
  const auto up = ImpulseForward(g, f, ak);
  const auto down = ImpulseBackward(g, f, ak);
  const auto forward = f > 0.0f;
  l.Set(kPhase, FiniteOrZero(Sel(forward, up.phase, down.phase)));
  l.Set(2, Sel(forward, up.out, down.out));
}

// Impulse: slot 0 increment; input A; slot 2 "Out".
struct TImpulse {
  template <class L> static void Step(const L& l) {
    const auto r = l.Get(kPitch);
    const auto step = ImpulseForward(l.Get(kPhase) + r, r, ImpulseGain(l, 0));
    l.Set(kPhase, step.phase);
    l.Set(2, step.out);
  }
};

// Impulse FM: inputs F, A; slot 2 "Out".
struct TImpulseFm {
  template <class L> static void Step(const L& l) {
    const auto f = OscIncrement(l, 0);
    ImpulseFm(l, l.Get(kPhase) + f, f, ImpulseGain(l, 1));
  }
};

// Impulse Sync: inputs F, A, Snc, Ph; slot 3 sync memory. The restart phase R - 1 (R > 0) or
// R + 1 (R <= 0) stops at the period edge when R lies beyond ±2.
struct TImpulseSync {
  template <class L> static void Step(const L& l) {
    const auto f = OscIncrement(l, 0);
    auto g = l.Get(kPhase) + f;
    const auto sync = SyncRise(l, 2, 3);
    const auto r = f * sync.s / (sync.s + sync.memory) + l.In(3);
    const auto restart = Sel(r > 0.0f, Sel(r > 2.0f, -1.0f, r - 1.0f), Sel(r < -2.0f, 1.0f, r + 1.0f));
    g = Sel(sync.rise, restart, g);
    ImpulseFm(l, g, f, ImpulseGain(l, 1));
  }
};

constexpr TKernelEntry kPulseKernels[] = {
    VectorKernels<TPulse>(types::kPulse), VectorKernels<TPulseFm>(types::kPulseFm),
    VectorKernels<TPulseSync>(types::kPulseSync), VectorKernels<TPulse1Ramp>(types::kPulse1Ramp),
    VectorKernels<TPulse2Ramp>(types::kPulse2Ramp), VectorKernels<TBiPulse>(types::kBiPulse),
    VectorKernels<TImpulse>(types::kImpulse), VectorKernels<TImpulseFm>(types::kImpulseFm),
    VectorKernels<TImpulseSync>(types::kImpulseSync),
};

}  // namespace

std::span<const TKernelEntry> PulseKernels() { return kPulseKernels; }

}  // namespace qv
