#pragma once
// The element every resonant filter and the Peak EQ are built from: the state-variable section,
// with a frequency coefficient f and a damping q per sample and two memories, band-pass and
// low-pass. Memories add the lane's guard (lanes.h) before each step so that a decaying filter
// never turns denormal. Audio thread only.
#include "engine/lanes.h"
#include "engine/oscillators.h"

namespace qv {

template <class F> struct TSvfOut {
  F hp, bp, lp;
};

// One step of the section on x: HP = x - (q BP + LP); BP += f HP; LP += guard + f BP (the new BP).
template <class F> TSvfOut<F> SvfStep(F x, F f, F q, F bp, F lp, float guard = kDenormalGuard) {
  const F hp = x - (q * bp + lp);
  bp = bp + f * hp;
  return {hp, bp, lp + guard + f * bp};
}

// The normalised form: HP = q (x - BP) - LP, so that the band-pass has unity gain at the cutoff.
template <class F>
TSvfOut<F> NormalisedSvfStep(F x, F f, F q, F bp, F lp, float guard = kDenormalGuard) {
  const F hp = q * (x - bp) - lp;
  bp = bp + f * hp;
  return {hp, bp, lp + guard + f * bp};
}

// One section whose HP, BP and LP live in three consecutive slots from `hpSlot`.
template <class L> TSvfOut<typename L::F> SvfAt(const L& l, int hpSlot, typename L::F x,
                                                typename L::F f, typename L::F q) {
  const auto s = SvfStep(x, f, q, l.Get(hpSlot + 1), l.Get(hpSlot + 2), L::kGuard);
  l.Set(hpSlot, s.hp);
  l.Set(hpSlot + 1, s.bp);
  l.Set(hpSlot + 2, s.lp);
  return s;
}

// Where the sections' f comes from, and the first slot after the coefficient state (the notch
// output, a second section or the Peak EQ's output).
// The table types: f in slot 0 as the pitch and resonance handlers read it from the tables, which
// keep their position in slots 5 to 8.
// The Peak EQ takes the centre in radians per sample instead: the column and its fraction run from
// 0 to 10 at the Nyquist frequency.
struct TTableCutoff {
  static constexpr int kAfterState = 9;
  template <class L> static auto Coefficient(const L& l) { return l.Get(0); }
  template <class L> static auto Centre(const L& l) { return (l.Get(5) + l.Get(6)) * float(M_PI / 10.0); }
};
// The types with a linear cutoff input F (audio input 1): P's frequency in Hz (slot 0) plus F,
// times the rate factor, held at the resonance's ceiling (slot 5), then at 0 from below.
struct TLinearCutoff {
  static constexpr int kAfterState = 6;
  template <class L> static auto Coefficient(const L& l) {
    return Max(Min(OscIncrement(l, 1), l.Get(5)), 0.0f);
  }
  template <class L> static auto Centre(const L& l) { return OscIncrement(l, 1); }
};

}  // namespace qv
