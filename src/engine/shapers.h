#pragma once
// The per-group steps of the memoryless shapers, clippers and switches (lanes.h): the engine's
// kernels and the SIMD kernel library both run them. Audio thread only.
#include "engine/lanes.h"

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

}  // namespace qv
