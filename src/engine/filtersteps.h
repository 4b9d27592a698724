#pragma once
// The per-group steps of the resonant filters and the equalisers (lanes.h): the engine's kernels
// and the SIMD kernel library both run them, each lane adding its own guard against denormals.
// Audio thread only.
#include "engine/filters.h"

namespace qv {

// Slots of the resonant types: 0 f (or P in Hz), 1 HP, 2 BP, 3 LP, 4 q; the notch output or the
// second section follows the coefficient state. Audio input 0 is In.
inline constexpr int kCoefficient = 0, kFirstSection = 1, kBandPass = 2, kDamping = 4, kIn = 0;

// 1-Pole Filter without F: slot 0 the coefficient, 1 HP, 2 LP.
struct TOnePole {
  template <class L> static void Step(const L& l) {
    const auto lp = l.Get(2);
    const auto hp = l.In(kIn) - lp;
    l.Set(1, hp);
    l.Set(2, l.Get(kCoefficient) * hp + lp + L::kGuard);
  }
};

// 1-Pole Filter with F: above a coefficient of 1 LP follows the input, below 0 it is cleared.
struct TOnePoleF {
  template <class L> static void Step(const L& l) {
    const auto c = OscIncrement(l, 1);
    const auto x = l.In(kIn);
    const auto lp = l.Get(2);
    const auto hp = x - lp;
    l.Set(1, hp);
    l.Set(2, Sel(c > 1.0f, x, Sel(c >= 0.0f, lp + L::kGuard + hp * c, 0.0f)));
  }
};

template <class C> struct TTwoPole {
  template <class L> static void Step(const L& l) {
    SvfAt(l, kFirstSection, l.In(kIn), C::Coefficient(l), l.Get(kDamping));
  }
};

// The notch output N = In - BP (the band-pass before this step) removes the cutoff frequency.
template <class C> struct TNotch {
  template <class L> static void Step(const L& l) {
    const auto x = l.In(kIn);
    const auto bp = l.Get(kBandPass);
    l.Set(C::kAfterState, x - bp);
    const auto s = NormalisedSvfStep(x, C::Coefficient(l), l.Get(kDamping), bp, l.Get(3), L::kGuard);
    l.Set(1, s.hp);
    l.Set(2, s.bp);
    l.Set(3, s.lp);
  }
};

// Two sections with the same f and q; the second filters the first's low-pass (4-Pole) or
// high-pass (4-Pole HP, the high-pass computed with the first section's memories before its step).
template <class C, bool kHighPass> struct TFourPole {
  template <class L> static void Step(const L& l) {
    const auto f = C::Coefficient(l);
    const auto q = l.Get(kDamping);
    const auto first = SvfAt(l, kFirstSection, l.In(kIn), f, q);
    SvfAt(l, C::kAfterState, kHighPass ? first.hp : first.lp, f, q);
  }
};

// Peak EQ: slots 0 f (or P in Hz), 1 and 2 the section's two memories, 3 gain, 4 q; "Out" after
// the coefficient state. The section is the trapezoidal state-variable filter: the analogue bell
// 1 + gain q s / (s^2 + q s + 1) through the bilinear transform with its centre prewarped
// (g = tan(theta / 2), theta the centre in radians per sample). Its band-pass times q has exactly
// unity gain and no phase shift at the centre at every frequency, so Out has the set amplitude there
// and a gain of -1 removes it; the bell keeps its shape up to the Nyquist frequency, and the section
// is stable for every centre and q >= 0, so no ceiling moves the centre.
inline constexpr float kPeakTopCentre = 3.0f;  // radians per sample, just below the Nyquist frequency
template <class F> struct TPeakSection {
  F a1, a2, a3;  // 1 / (1 + g (g + q)), g a1, g a2
};
// tan(theta / 2) as n / d (a rational fit, within 1e-4 of it up to kPeakTopCentre), so that the
// three coefficients take one division.
template <class F> TPeakSection<F> PeakSection(F theta, F q) {
  const F x = Clamp(theta, 0.0f, kPeakTopCentre) * 0.5f;
  const F x2 = x * x;
  const F n = x * (945.0f - x2 * (105.0f - x2));
  const F d = 945.0f - x2 * (420.0f - 15.0f * x2);
  const F scale = 1.0f / (d * d + n * (n + q * d));
  return {d * d * scale, n * d * scale, n * n * scale};
}
template <class C> struct TPeak {
  template <class L> static void Step(const L& l) {
    const auto x = l.In(kIn);
    const auto s1 = l.Get(1);
    const auto s2 = l.Get(2);
    const auto q = l.Get(4);
    const auto c = PeakSection(C::Centre(l), q);
    const auto v3 = x - s2;
    const auto bp = c.a1 * s1 + c.a2 * v3;
    const auto lp = s2 + c.a2 * s1 + c.a3 * v3;
    l.Set(1, 2.0f * bp - s1);
    l.Set(2, 2.0f * lp - s2 + L::kGuard);
    l.Set(C::kAfterState, l.Get(3) * q * bp + x);
  }
};

// The shelves' one-pole low-pass. Slots 0 P in Hz, 4 the frequency scale, 5 the coefficient's
// cap, 6 the coefficient of P and B (computed by the handlers).
struct TShelfCorner {
  template <class L, class F> static F LowPass(const L& l, F lp, F x) {
    return lp + L::kGuard + (x - lp) * l.Get(6);
  }
};
// With F the coefficient follows P + F every sample; below 0 the low-pass holds.
struct TShelfCornerF {
  template <class L, class F> static F LowPass(const L& l, F lp, F x) {
    const F c = (l.Get(0) + l.In(1)) * l.Get(4);
    return Sel(c >= 0.0f, lp + L::kGuard + (x - lp) * Min(c, l.Get(5)), lp);
  }
};

// Hi Shelf EQ: slots 1 gain, 2 LP, 3 "Out"; adds the high-pass In - LP.
template <class C> struct THiShelf {
  template <class L> static void Step(const L& l) {
    const auto x = l.In(kIn);
    const auto lp = l.Get(2);
    l.Set(2, C::LowPass(l, lp, x));
    l.Set(3, x + (x - lp) * l.Get(1));
  }
};

// Lo Shelf EQ: slots 1 LP, 2 "Out", 3 gain; adds the new low-pass.
template <class C> struct TLoShelf {
  template <class L> static void Step(const L& l) {
    const auto x = l.In(kIn);
    const auto lp = C::LowPass(l, l.Get(1), x);
    l.Set(1, lp);
    l.Set(2, lp * l.Get(3) + x);
  }
};

}  // namespace qv
