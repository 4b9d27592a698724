#pragma once
// The per-group steps of the time processors that keep their state per voice (lanes.h): the
// engine's kernels and the SIMD kernel library both run them. Audio thread only.
#include "engine/lanes.h"

namespace qv {

// Differentiator: slots 0 previous In, 1 "Out" (change per millisecond).
struct TDifferentiator {
  template <class L> static void Step(const L& l) {
    const auto in = l.In(0);
    l.Set(1, (in - l.Get(0)) * l.Rate());
    l.Set(0, in);
  }
};

// Integrator: slot 0 "Out", the integral over milliseconds; "Set" restarts it.
struct TIntegrator {
  template <class L> static void Step(const L& l) { l.Set(0, l.Get(0) + l.In(0) * l.Rate()); }
};

// T: slot 0 this sample's In, slot 1 the output (the previous In).
struct TOneSample {
  template <class L> static void Step(const L& l) {
    l.Set(1, l.Get(0));
    l.Set(0, l.In(0));
  }
};

// Slew Limiter: inputs In, Up, Dn (per second); slot 0 "Out". A limit of 0 or below holds the
// output still in that direction.
struct TSlewLimiter {
  template <class L> static void Step(const L& l) {
    const auto in = l.In(0), out = l.Get(0);
    const auto d = in - out;
    const auto up = l.In(1) * l.Rate();
    const auto down = -(l.In(2) * l.Rate());
    const auto falling = Sel(d >= down, in, Sel(down < 0.0f, out + down, out));
    l.Set(0, Sel(d > up, Sel(up > 0.0f, out + up, out), falling));
  }
};

// Sample & H.: inputs C, In; slots 0 previous C, 1 "Out". A rise of C above 0 samples In.
struct TSampleHold {
  template <class L> static void Step(const L& l) {
    const auto c = l.In(0);
    l.Set(1, Sel(And(l.Get(0) <= 0.0f, c > 0.0f), l.In(1), l.Get(1)));
    l.Set(0, c);
  }
};

// Peak Detect.: slots 0 "Out", 1 release factor (from "Rel"). The lane's guard keeps the decay out
// of denormals.
struct TPeakDetect {
  template <class L> static void Step(const L& l) {
    const auto decayed = (l.Get(0) + L::kGuard) * l.Get(1);
    const auto magnitude = Abs(l.In(0));
    l.Set(0, Sel(magnitude > decayed, magnitude, decayed));
  }
};

// Freq. Divider: inputs In, C+, C-, A; slots 0 input polarity, 1 "Out", 2 output polarity (0 until
// the first switch), 3 and 4 the zero crossings counted in the high and the low phase (int). A
// phase switches at the crossing that finds its count above C and restarts the count at 2.
struct TFreqDivider {
  template <class L> static void Step(const L& l) {
    const auto in = l.In(0);
    const auto wasUp = l.Get(0) > 0.0f;
    const auto crossing = Or(And(wasUp, in <= 0.0f), And(Not(wasUp), in > 0.0f));
    l.Set(0, Sel(crossing, Sel(wasUp, -1.0f, 1.0f), l.Get(0)));

    const auto polarity = l.Get(2);
    const auto high = polarity > 0.0f;
    const auto highCount = l.GetInt(3), lowCount = l.GetInt(4);
    const auto count = Sel(high, highCount, lowCount);
    const auto switches = ToFloat(count) > Sel(high, l.In(1), l.In(2));
    const auto next = Sel(switches, 2, count + 1);
    l.SetInt(3, Sel(And(crossing, high), next, highCount));
    l.SetInt(4, Sel(And(crossing, Not(high)), next, lowCount));
    const auto newPolarity = Sel(And(crossing, switches), Sel(high, -1.0f, 1.0f), polarity);
    l.Set(2, newPolarity);
    l.Set(1, newPolarity * l.In(3));
  }
};

// Quantizer: inputs In, St; slots 0 "Out", 1 "Err". Rounds half away from zero to multiples of St;
// St = 0 passes the input.
struct TQuantizer {
  template <class L> static void Step(const L& l) {
    const auto in = l.In(0), step = l.In(1);
    const auto q = in / step;
    const auto rounded = Trunc(Sel(q > 0.0f, q + 0.5f, q - 0.5f)) * step;
    const auto zero = step == 0.0f;
    l.Set(0, Sel(zero, in, rounded));
    l.Set(1, Sel(zero, 0.0f, rounded - in));
  }
};

// Geiger: after "P" or "Rnd" changed a voice's interval scale (slot 3) or randomness (slot 4), a
// wait (slot 0) longer than any the new settings draw is drawn anew from them, so that neither a
// fault nor a rate turned up holds the clicks back once the settings are sane. A wait drawn at an
// exponential spread loses nothing by being drawn again. Runs on the thread that delivers the event.
void RedrawLongGeigerWait(TMem* mem, int voice);

// Timer: slot 2 samples since the last event (int, counting on past 2^31 as unsigned).
inline std::int32_t Incremented(std::int32_t c) { return std::int32_t(std::uint32_t(c) + 1u); }
inline V4i Incremented(V4i c) { return c + 1; }

struct TTimer {
  template <class L> static void Step(const L& l) { l.SetInt(2, Incremented(l.GetInt(2))); }
};

}  // namespace qv
