#pragma once
// The per-group steps of the mixers, amplifiers, panner and crossfade (lanes.h): the engine's
// kernels and the SIMD kernel library both run them. Audio thread only.
#include "engine/lanes.h"

namespace qv {

// Mixer n: slots 0 .. n-1 the gains of In1 .. In n, slot n "Out".
template <int N> struct TMixer {
  template <class L> static void Step(const L& l) {
    auto out = l.Get(0) * l.In(0);
    // Unrolled, so the group loop keeps every run's pointer in a register.
#pragma GCC unroll 8
    for (int k = 1; k < N; ++k) out += l.Get(k) * l.In(k);
    l.Set(N, out);
  }
};

// Amp: slot 0 gain, slot 1 "Out".
struct TAmp {
  template <class L> static void Step(const L& l) { l.Set(1, l.Get(0) * l.In(0)); }
};

// Stereo Amp: slots 0 "L", 1 "R", 2 left gain, 3 right gain.
struct TStereoAmp {
  template <class L> static void Step(const L& l) {
    const auto in = l.In(0);
    l.Set(0, in * l.Get(2));
    l.Set(1, in * l.Get(3));
  }
};

// Stereo Pan: inputs Pan, In; slots 0 "L", 1 "R".
struct TStereoPan {
  template <class L> static void Step(const L& l) {
    const auto pan = l.In(0);
    const auto in = l.In(1);
    l.Set(0, (1.0f - pan) * in);
    l.Set(1, (1.0f + pan) * in);
  }
};

// Crossfade: inputs X, In1, In2; slot 0 "Out".
struct TCrossfade {
  template <class L> static void Step(const L& l) {
    const auto in1 = l.In(1);
    l.Set(0, in1 + (l.In(2) - in1) * l.In(0));
  }
};

}  // namespace qv
