// Ladder and Mirelo filters: two four-pole low-passes with strong resonance.
// The Ladder Filter is four one-pole stages, y[n] = a (x[n] + 0.3 x[n-1]) + (1 - g) y[n-1] with
// a = g / 1.3 (gain 1 at 0 Hz), in a loop whose feedback k × the fourth stage's output of the last
// step is subtracted from the input. Its kernel is chosen by quality and distortion: quality 0 takes
// one step per sample, qualities 1 and 2 two half-steps at half the coefficient (the first on the
// midpoint between the previous and the current input); with distortion the feedback is clipped
// softly (and at quality 2 every stage's output), so that a resonance above 1 oscillates within
// bounds. The Mirelo Filter is two state-variable sections in series with a softly clipped feedback.
// Kernels run on the audio thread: no allocation, no locks.
#include "engine/filters.h"

#include "engine/kernels.h"

namespace qv {
namespace {

constexpr int kIn = 0, kFrequencyIn = 1;

// Ladder Filter slots: 0 to 3 the stage memories, 4 the feedback for the next step, 5 "LP4",
// 7 the previous input, 8 g (from P), 9 k (from Res), 10 to 12 "LP1" to "LP3".
constexpr int kStages = 4, kFeedback = 4, kLp4 = 5, kPreviousIn = 7, kCutoff = 8, kResonance = 9,
              kLp1 = 10;
constexpr float kMaxStageCoefficient = 0.785f;

// Type 210: g from P alone, which its handler keeps within 0 .. 1.57.
struct TLadderCutoff {
  template <class L> static auto Coefficient(const L& l, float scale) {
    return Min(scale * l.Get(kCutoff), kMaxStageCoefficient);
  }
};
// Type 219: P's coefficient plus the input F in Hz, scaled by the rate factor.
struct TLadderCutoffF {
  template <class L> static auto Coefficient(const L& l, float scale) {
    return Clamp(scale * (l.Get(kCutoff) + l.In(kFrequencyIn) * l.Rate()), 0.0f,
                 kMaxStageCoefficient);
  }
};

// Soft clipping curves: y (1 - |y| / 2h) up to |y| = h, then ±h / 2.
template <class F> F SoftClip7(F y) {
  return Sel(Abs(y) > 7.0f, Sel(y > 0.0f, 3.5f, -3.5f), y * (1.0f - Abs(y) * (1.0f / 14.0f)));
}
template <class F> F SoftClip50(F y) {
  return Sel(Abs(y) > 50.0f, Sel(y > 0.0f, 25.0f, -25.0f), y * (1.0f - 0.01f * Abs(y)));
}

// What each stage hands to the next (`Pass`, also its output), what the fourth stage puts out and
// feeds back (`Final`), and the feedback factor.
// Without distortion k stays below 3.9 and, where a high coefficient shifts the loop's phase so far
// that 3.9 would already make it grow without end (from g = 0.7 on), below 4.46 - 0.8 g.
struct TLinear {
  template <class F> static F Pass(F y) { return y; }
  template <class F> static F Final(F y) { return y; }
  template <class F> static F Feedback(F k, F g) { return Min(k, Min(4.46f - 0.8f * g, 3.9f)); }
};
struct TSoftClip {
  template <class F> static F Pass(F y) { return y; }
  template <class F> static F Final(F y) { return SoftClip7(y); }
  template <class F> static F Feedback(F k, F) { return k; }
};
struct TStageClip {
  template <class F> static F Pass(F y) { return SoftClip50(y); }
  template <class F> static F Final(F y) { return SoftClip50(y); }
  template <class F> static F Feedback(F k, F) { return k; }
};

template <class F> struct TStageOutputs {
  F y[kStages];
};

// One step of the four stages on x with feedback fb; the memories m take the unshaped outputs.
template <class Shape, class F> TStageOutputs<F> LadderStep(F (&m)[kStages], F x, F fb, F a, F c) {
  TStageOutputs<F> out;
  F in = a * (x - fb);
  for (int n = 0; n < kStages; ++n) {
    out.y[n] = m[n] + in;
    m[n] = 0.3f * in + kDenormalGuard - c * out.y[n];
    in = a * Shape::Pass(out.y[n]);
  }
  return out;
}

template <class Cutoff, class Shape, bool kHalfSteps> struct TLadder {
  template <class L> static void Step(const L& l) {
    using F = typename L::F;
    const F g = Cutoff::Coefficient(l, kHalfSteps ? 0.5f : 1.0f);
    const F a = g * 0.7692307692307692f;
    const F c = g - 1.0f;
    const F k = Shape::Feedback(l.Get(kResonance), g);
    F m[kStages];
    for (int n = 0; n < kStages; ++n) m[n] = l.Get(n);
    const F x = l.In(kIn);
    F fb = l.Get(kFeedback);
    if constexpr (kHalfSteps) {
      const auto half = LadderStep<Shape>(m, 0.5f * (l.Get(kPreviousIn) + x), fb, a, c);
      fb = k * Shape::Final(half.y[kStages - 1]) + kDenormalGuard;
      l.Set(kPreviousIn, x);
    }
    const auto y = LadderStep<Shape>(m, x, fb, a, c);
    for (int n = 0; n < kStages; ++n) l.Set(n, m[n]);
    for (int n = 0; n < kStages - 1; ++n) l.Set(kLp1 + n, Shape::Pass(y.y[n]));
    const F out = Shape::Final(y.y[kStages - 1]);
    l.Set(kLp4, out);
    l.Set(kFeedback, k * out + kDenormalGuard);
  }
};

// A type's kernels by distortion switch and quality (quality 3, while sample data are exchanged,
// runs as 2). Without distortion qualities 1 and 2 are the same kernel.
struct TLadderVariants {
  TKernelEntry clean[3];
  TKernelEntry distorted[3];
};
template <class C> constexpr TLadderVariants LadderVariants(TModuleType type) {
  return {{VectorKernels<TLadder<C, TLinear, false>>(type),
           VectorKernels<TLadder<C, TLinear, true>>(type),
           VectorKernels<TLadder<C, TLinear, true>>(type)},
          {VectorKernels<TLadder<C, TSoftClip, false>>(type),
           VectorKernels<TLadder<C, TSoftClip, true>>(type),
           VectorKernels<TLadder<C, TStageClip, true>>(type)}};
}
constexpr TLadderVariants kLadder = LadderVariants<TLadderCutoff>(types::kLadder);
constexpr TLadderVariants kLadderF = LadderVariants<TLadderCutoffF>(types::kLadderF);

// Mirelo Filter slots: 0 BP1, 1 LP1, 2 P in Hz, 3 and 8 the first and the second section's
// ceiling of the coefficient (from Res, equal), 4 q1, 5 BP2, 6 LP2 ("Out"), 9 q2, 10 the feedback.
struct TMirelo {
  template <class L> static void Step(const L& l) {
    const auto b = (l.Get(2) + l.In(kFrequencyIn)) * l.Rate();
    const auto c1 = Max(Min(b, l.Get(3)), 0.0f);
    const auto c2 = Max(Min(b, l.Get(8)), 0.0f);
    const auto first = SvfStep(l.In(kIn) - l.Get(10), c1, l.Get(4), l.Get(0), l.Get(1), 1e-7f);
    l.Set(0, first.bp);
    l.Set(1, first.lp);
    const auto second = NormalisedSvfStep(first.lp, c2, l.Get(9), l.Get(5), l.Get(6), 0.0f);
    l.Set(5, second.bp);
    const auto out = second.lp;
    l.Set(6, out);
    l.Set(10, Sel(Abs(out) < 4.0f, 0.13335f * out - 0.01666875f * out * Abs(out),
                  Sel(out >= 4.0f, 0.2667f, -0.2667f)));
  }
};

constexpr TKernelEntry kMireloKernels[] = {VectorKernels<TMirelo>(types::kMirelo)};

}  // namespace

std::span<const TKernelEntry> MireloKernels() { return kMireloKernels; }

TAudioFkt GetLadderAudioFkt(int type, int quality, bool distortion, bool poly) {
  const TLadderVariants* variants = type == types::kLadder.number    ? &kLadder
                                    : type == types::kLadderF.number ? &kLadderF
                                                                     : nullptr;
  if (!variants) return nullptr;
  const int column = quality <= 0 ? 0 : quality >= 2 ? 2 : quality;
  const TKernelEntry& e = (distortion ? variants->distorted : variants->clean)[column];
  return poly ? e.poly : e.mono;
}

}  // namespace qv
