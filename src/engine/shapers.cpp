// Waveshapers, clippers, switches and level converters: memoryless modules that bend, limit, fold
// or switch a signal sample by sample, and the audio forms of the dB-to-amplitude and
// pitch-to-frequency converters. Every kernel writes its outputs anew each sample and keeps no
// other state, so all run over whole groups of voices. Kernels run on the audio thread: no
// allocation, no locks.
#include "engine/kernels.h"
#include "engine/lanes.h"
#include "engine/tables.h"

namespace qv {
namespace {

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

// The table look-ups of a lane, one voice at a time.
template <float (*Convert)(float)> float PerVoice(float x) { return Convert(x); }
template <float (*Convert)(float)> V4f PerVoice(V4f x) {
  return V4f{Convert(x[0]), Convert(x[1]), Convert(x[2]), Convert(x[3])};
}

float LevelToAmplitude(float dB) { return DecibelToGain(dB); }

// Exp: input Lvl (dB) gives the amplitude; 0 dB is 1.
struct TExpLevel {
  template <class L> static void Step(const L& l) { l.Set(0, PerVoice<LevelToAmplitude>(l.In(0))); }
};

// Exp: input P (MIDI pitch) gives the frequency in Hz; 69 is 440.
struct TExpPitch {
  template <class L> static void Step(const L& l) { l.Set(0, PerVoice<MidiPitchToHz>(l.In(0))); }
};

// Test Mod has no inputs and outputs a constant 0.
struct TTestMod {
  template <class L> static void Step(const L& l) { l.Set(0, typename L::F{}); }
};

constexpr TKernelEntry kKernels[] = {
    VectorKernels<TSaturator>(61),     VectorKernels<TClipper>(57),
    VectorKernels<TModClipper>(58),    VectorKernels<TMirror1>(59),
    VectorKernels<TMirror2>(60),       VectorKernels<TChopper>(56),
    VectorKernels<TShaper1BP>(62),     VectorKernels<TShaper2BP>(63),
    VectorKernels<TShaper3BP>(64),     VectorKernels<TParabolShaper>(66),
    VectorKernels<TCubicShaper>(67),   VectorKernels<TRectifier>(119),
    VectorKernels<TRelay1>(76),        VectorKernels<TRelay2>(77),
    VectorKernels<TExpLevel>(75),      VectorKernels<TExpPitch>(103),
    VectorKernels<TTestMod>(129),
};

}  // namespace

std::span<const TKernelEntry> ShaperKernels() { return kKernels; }

}  // namespace qv
