#pragma once
// The per-voice steps of the audio-to-event converters A to E Trig, A to E Perm and A to Gate
// (lanes.h), which send from the sample loop: the engine's kernels and the SIMD kernel library
// both run them, each on a voice lane of its own that knows how to send. Audio thread only.
#include "engine/lanes.h"

namespace qv::converter {

// A to E Trig: inputs C, In; slots 0 "Out", 1 armed flag (int, 0 = armed). One event per rise of C.
struct TAToETrig {
  template <class L> static void Step(const L& l) {
    const float c = l.In(0);
    if (c <= 0.0f) {
      l.SetInt(1, 0);
    } else if (c > 0.0f && l.GetInt(1) == 0) {
      l.SetInt(1, 1);
      l.Send(0, l.In(1));
    }
  }
};

// A to E Perm: inputs F (events per second), In; slots 0 "Out", 1 phase from -1 to 1.
struct TAToEPerm {
  template <class L> static void Step(const L& l) {
    // A phase that a rate no number left no number restarts at 0.
    const float phase = FiniteOrZero(l.Get(1) + l.In(0) * l.Rate());
    if (phase > 1.0f) {
      l.Set(1, phase - 2.0f);
      l.Send(0, l.In(1));
    } else {
      l.Set(1, phase);
    }
  }
};

// A to Gate: inputs T, A; slots 0 "G", 1 gate flag (int). Sends A when T rises above 0, 0 when it
// falls back.
struct TAToGate {
  template <class L> static void Step(const L& l) {
    const float t = l.In(0);
    const bool open = l.GetInt(1) != 0;
    if (t > 0.0f && !open) {
      l.SetInt(1, 1);
      l.Send(0, l.In(1));
    } else if (t <= 0.0f && open) {
      l.SetInt(1, 0);
      l.Send(0, 0.0f);
    }
  }
};

}  // namespace qv::converter
