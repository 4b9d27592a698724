// Equalisers: Peak EQ, Hi Shelf EQ and Lo Shelf EQ, each with and without a linear cutoff input F.
// The boost B arrives in dB and becomes a gain above 1 once, in its handler; every equaliser then
// adds gain × a filtered copy to its input: the band-pass of a normalised state-variable section
// (Peak), the high-pass or the low-pass of a one-pole (the shelves), so that B = 0 dB passes the
// input unchanged.
// Kernels run on the audio thread: no allocation, no locks.
#include "engine/filters.h"

#include "engine/kernels.h"

namespace qv {
namespace {

constexpr int kIn = 0;

// Peak EQ: slots 0 f (or P in Hz), 1 BP, 2 LP, 3 gain, 4 q; "Out" after the coefficient state.
// Out adds the band-pass as it stood before this step: that one has unity gain and no phase shift
// at the centre (it is the one the notch subtracts), so a gain of -1 removes the centre. The
// band-pass after the step leads by a sample and would leave most of a high centre in place.
template <class C> struct TPeak {
  template <class L> static void Step(const L& l) {
    const auto x = l.In(kIn);
    const auto bp = l.Get(1);
    const auto s = NormalisedSvfStep(x, C::Coefficient(l), l.Get(4), bp, l.Get(2));
    l.Set(1, s.bp);
    l.Set(2, s.lp);
    l.Set(C::kAfterState, l.Get(3) * bp + x);
  }
};

// The shelves' one-pole low-pass. Slots 0 P in Hz, 4 the frequency scale, 5 the coefficient's
// cap, 6 the coefficient of P and B (computed by the handlers).
struct TShelfCorner {
  template <class L, class F> static F LowPass(const L& l, F lp, F x) {
    return lp + kDenormalGuard + (x - lp) * l.Get(6);
  }
};
// With F the coefficient follows P + F every sample; below 0 the low-pass holds.
struct TShelfCornerF {
  template <class L, class F> static F LowPass(const L& l, F lp, F x) {
    const F c = (l.Get(0) + l.In(1)) * l.Get(4);
    return Sel(c >= 0.0f, lp + kDenormalGuard + (x - lp) * Min(c, l.Get(5)), lp);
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

constexpr TKernelEntry kKernels[] = {
    VectorKernels<TPeak<TTableCutoff>>(175),     VectorKernels<TPeak<TLinearCutoff>>(44),
    VectorKernels<THiShelf<TShelfCorner>>(176),  VectorKernels<THiShelf<TShelfCornerF>>(45),
    VectorKernels<TLoShelf<TShelfCorner>>(177),  VectorKernels<TLoShelf<TShelfCornerF>>(46),
};

}  // namespace

std::span<const TKernelEntry> EqualiserKernels() { return kKernels; }

}  // namespace qv
