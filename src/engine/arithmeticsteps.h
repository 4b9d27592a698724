#pragma once
// The per-group steps of the audio adders, multipliers, inverter, reciprocal and divider
// (lanes.h): the engine's kernels and the SIMD kernel library both run them. Audio thread only.
#include "engine/lanes.h"

namespace qv {

// Inputs 1 to N added, or multiplied, in order into slot 0.
template <int N> struct TAdd {
  template <class L> static void Step(const L& l) {
    auto sum = l.In(0);
#pragma GCC unroll 16
    for (int k = 1; k < N; ++k) sum += l.In(k);
    l.Set(0, sum);
  }
};

template <int N> struct TMult {
  template <class L> static void Step(const L& l) {
    auto product = l.In(0);
#pragma GCC unroll 16
    for (int k = 1; k < N; ++k) product *= l.In(k);
    l.Set(0, product);
  }
};

// The sign bit flipped, so 0.0 becomes -0.0.
struct TInvert {
  template <class L> static void Step(const L& l) { l.Set(0, -l.In(0)); }
};

// x / y, and 0.0 for a zero divisor (whose quotient is computed and dropped).
template <class X, class F> F Quotient(X x, F y) { return Sel(y == 0.0f, 0.0f, x / y); }

struct TReciprocal {
  template <class L> static void Step(const L& l) { l.Set(0, Quotient(1.0f, l.In(0))); }
};

struct TDivide {
  template <class L> static void Step(const L& l) { l.Set(0, Quotient(l.In(0), l.In(1))); }
};

}  // namespace qv
