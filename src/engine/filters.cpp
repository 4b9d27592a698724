// Resonant filters: 1-Pole, 2-Pole, 2-Pole Notch, 4-Pole and 4-Pole HP, each in two generations.
// The types with a linear cutoff input F keep P's frequency in Hz and scale P + F every sample,
// held below a ceiling that rises with the resonance; the others read f and q as their pitch and
// resonance handlers computed them from the two coefficient tables. Apart from the 1-pole types
// every filter is one or two state-variable sections (filters.h).
// Kernels run on the audio thread: no allocation, no locks.
#include "engine/filters.h"

#include "engine/kernels.h"

namespace qv {
namespace {

// Slots of the resonant types: 0 f (or P in Hz), 1 HP, 2 BP, 3 LP, 4 q; the notch output or the
// second section follows the coefficient state. Audio input 0 is In.
constexpr int kCoefficient = 0, kFirstSection = 1, kBandPass = 2, kDamping = 4, kIn = 0;

// 1-Pole Filter without F: slot 0 the coefficient, 1 HP, 2 LP.
struct TOnePole {
  template <class L> static void Step(const L& l) {
    const auto lp = l.Get(2);
    const auto hp = l.In(kIn) - lp;
    l.Set(1, hp);
    l.Set(2, l.Get(kCoefficient) * hp + lp + kDenormalGuard);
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
    l.Set(2, Sel(c > 1.0f, x, Sel(c >= 0.0f, lp + kDenormalGuard + hp * c, 0.0f)));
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
    const auto s = NormalisedSvfStep(x, C::Coefficient(l), l.Get(kDamping), bp, l.Get(3));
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

constexpr TKernelEntry kKernels[] = {
    VectorKernels<TOnePole>(146),
    VectorKernels<TOnePoleF>(40),
    VectorKernels<TTwoPole<TTableCutoff>>(171),
    VectorKernels<TTwoPole<TLinearCutoff>>(42),
    VectorKernels<TNotch<TTableCutoff>>(172),
    VectorKernels<TNotch<TLinearCutoff>>(47),
    VectorKernels<TFourPole<TTableCutoff, false>>(137),
    VectorKernels<TFourPole<TLinearCutoff, false>>(43),
    VectorKernels<TFourPole<TTableCutoff, true>>(144),
    VectorKernels<TFourPole<TLinearCutoff, true>>(111),
};

}  // namespace

std::span<const TKernelEntry> FilterKernels() { return kKernels; }

}  // namespace qv
