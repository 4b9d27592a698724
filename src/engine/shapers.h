#pragma once
// The per-group steps of the memoryless shapers, clippers and switches (lanes.h): the engine's
// kernels and the SIMD kernel library both run them. Audio thread only.
#include "engine/lanes.h"

#include <xmmintrin.h>

namespace qv {

// Saturator: x - x|x|/8, which reaches ±2 at ±4 with zero slope and stays there beyond.
struct TSaturator {
  template <class L> static void Step(const L& l) {
    const auto x = l.In(0);
    const auto positive = Sel(x >= 4.0f, 2.0f, x * (1.0f - 0.125f * x));
    const auto negative = Sel(x <= -4.0f, -2.0f, x * (1.0f + 0.125f * x));
    l.Set(0, Sel(x > 0.0f, positive, negative));
  }
};

// Clipper: inputs In, Max, Min. With Min above Max, Max wins above Max and Min everywhere else.
struct TClipper {
  template <class L> static void Step(const L& l) {
    const auto x = l.In(0), max = l.In(1), min = l.In(2);
    l.Set(0, Sel(x > max, max, Sel(x >= min, x, min)));
  }
};

// Mod. Clipper: inputs M, In. A positive M limits In to [-M, M]; a negative one limits -In to
// [M, -M]; M = 0 gives 0.
struct TModClipper {
  template <class L> static void Step(const L& l) {
    const auto m = l.In(0), x = l.In(1);
    l.Set(0, Sel(m > 0.0f, Clamp(x, -m, m), Clamp(-x, m, -m)));
  }
};

// Mirror 1: inputs In, Max; folds what lies above Max back down.
struct TMirror1 {
  template <class L> static void Step(const L& l) {
    const auto x = l.In(0), max = l.In(1);
    l.Set(0, Sel(max >= x, x, 2.0f * max - x));
  }
};

// Mirror 2: inputs In, Max, Min; one reflection at whichever limit the input passes.
struct TMirror2 {
  template <class L> static void Step(const L& l) {
    const auto x = l.In(0), max = l.In(1), min = l.In(2);
    l.Set(0, Sel(max >= x, Sel(x < min, 2.0f * min - x, x), 2.0f * max - x));
  }
};

// Chopper: inputs M, In, X; In times X while M is above 0.
struct TChopper {
  template <class L> static void Step(const L& l) {
    const auto x = l.In(1);
    l.Set(0, Sel(l.In(0) > 0.0f, x * l.In(2), x));
  }
};

// The breakpoint shapers bend the line above a first breakpoint and below a second one.
template <class F> F BentAbove(F x, F bp, F slope) { return Sel(x > bp, bp + (x - bp) * slope, x); }
template <class F> F BentBelow(F x, F bp, F slope) { return Sel(x < bp, bp + (x - bp) * slope, x); }

// Shaper 1 BP: inputs In, Bp, Sl.
struct TShaper1BP {
  template <class L> static void Step(const L& l) {
    const auto x = l.In(0), bp = l.In(1);
    l.Set(0, Sel(bp >= x, x, bp + (x - bp) * l.In(2)));
  }
};

// The line of Shaper 2 BP and 3 BP: inputs In, Bp1, Sl1, Bp2, Sl2.
template <class L> auto TwoBreakpoints(const L& l) {
  return BentBelow(BentAbove(l.In(0), l.In(1), l.In(2)), l.In(3), l.In(4));
}

struct TShaper2BP {
  template <class L> static void Step(const L& l) { l.Set(0, TwoBreakpoints(l)); }
};

// Shaper 3 BP: the two-breakpoint line, scaled by Sl+ above 0 and by Sl- elsewhere.
struct TShaper3BP {
  template <class L> static void Step(const L& l) {
    const auto b = TwoBreakpoints(l);
    l.Set(0, Sel(b > 0.0f, b * l.In(5), b * l.In(6)));
  }
};

// Parabol Shp: inputs In, Lin, Par.
struct TParabolShaper {
  template <class L> static void Step(const L& l) {
    const auto x = l.In(0);
    l.Set(0, x * (l.In(2) * x + l.In(1)));
  }
};

// Cubic Shp: inputs In, Lin, Par, Cub.
struct TCubicShaper {
  template <class L> static void Step(const L& l) {
    const auto x = l.In(0);
    l.Set(0, x * (x * (l.In(3) * x + l.In(2)) + l.In(1)));
  }
};

// Rectifier: slots 0 "Out" (magnitude), 1 "Sign". Zero of either sign counts as positive and
// passes as it is.
struct TRectifier {
  template <class L> static void Step(const L& l) {
    const auto x = l.In(0);
    const auto positive = x >= 0.0f;
    l.Set(0, Sel(positive, x, -x));
    l.Set(1, Sel(positive, 1.0f, -1.0f));
  }
};

// Relay 1: inputs Ctrl, In. Relay 2: inputs Ctrl, In1, In2.
struct TRelay1 {
  template <class L> static void Step(const L& l) { l.Set(0, Sel(l.In(0) > 0.0f, l.In(1), 0.0f)); }
};

struct TRelay2 {
  template <class L> static void Step(const L& l) { l.Set(0, Sel(l.In(0) > 0.0f, l.In(1), l.In(2))); }
};

// Where the Exp steps read the powers-of-two table and its slopes: the engine's own tables, or (in
// the SIMD kernel library) the copy the program handed over.
struct TEnginePowers {
  static const float* Table() { return gSharedTables.pitch; }
  static const float* Slopes() { return gSharedTables.pitchSlopes; }
};

// The powers-of-two table at x = input x scale + offset, in single precision: the index truncated
// toward zero and saturated to 16 bits (so NaN and |x| from 2^31 give an index below the table),
// the fraction above it interpolated from the entry below. Below the table 0, from index 2400 on
// the last entry. Interpolating between the two entries that bracket x keeps the error below
// 1.7e-5 of the value (the table's step in octaves times ln 2, squared, over eight); extrapolating
// from the nearest entry by its slope would reach 5e-5.
inline constexpr int kLastPowerIndex = kPitchEntries - 1;
inline std::int32_t PowerIndex(float x) {
  const std::int32_t i = _mm_cvtt_ss2si(_mm_set_ss(x));
  return i < -32768 ? -32768 : i > 32767 ? 32767 : i;
}
template <class T> float PowerLookup(float in, float scale, float offset) {
  const float x = in * scale + offset;
  const std::int32_t i = PowerIndex(x);
  if (i < 0) return 0.0f;
  if (i > kLastPowerIndex - 1) return T::Table()[kLastPowerIndex];
  return (x - float(i)) * T::Slopes()[i] + T::Table()[i];
}
// The four lanes as vectors while all lie inside the table; when one does not, the others are
// worked out in double precision, as the library's kernels always have.
template <class T> V4f PowerLookup(V4f in, float scale, float offset) {
  const V4f x = in * scale + offset;
  const V4i truncated = V4i(_mm_cvttps_epi32(__m128(x)));
  const V4i i = Sel(truncated < -32768, -32768, Sel(truncated > 32767, 32767, truncated));
  const V4f f = x - ToFloat(i);
  const auto below = i < 0, above = i > kLastPowerIndex - 1;
  const V4i safe = Sel(Or(below, above), 0, i);
  const V4f inside = f * Gather(T::Slopes(), safe) + Gather(T::Table(), safe);
  if (!_mm_movemask_ps(__m128(Or(below, above)))) return inside;
  V4f y;
  for (int k = 0; k < kGroupVoices; ++k)
    y[k] = below[k]   ? 0.0f
           : above[k] ? T::Table()[kLastPowerIndex]
                      : float(double(f[k]) * T::Slopes()[i[k]] + T::Table()[i[k]]);
  return y;
}

// Exp: input Lvl (dB) gives the amplitude; 0 dB is 1. The scale is the nearest float to
// 60 / (20 log10 2).
template <class T = TEnginePowers> struct TExpLevel {
  template <class L> static void Step(const L& l) { l.Set(0, PowerLookup<T>(l.In(0), 9.965784f, 1200.0f)); }
};

// Exp: input P (MIDI pitch) gives the frequency in Hz; 69 is 440. The offset is the nearest float
// to 1381.88158.
template <class T = TEnginePowers> struct TExpPitch {
  template <class L> static void Step(const L& l) { l.Set(0, PowerLookup<T>(l.In(0), 5.0f, 1381.8816f)); }
};

}  // namespace qv
