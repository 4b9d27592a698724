#pragma once
// The per-group steps of the pulse oscillators (lanes.h): the engine's kernels and the SIMD
// kernel library both run them. Audio thread only.
#include "engine/lanes.h"
#include "engine/oscillatorsteps.h"

namespace qv {

// Pulse: slot 0 increment; inputs A, W; slots 2 "Out", 3 level e, 4 high flag (int).
struct TPulse {
  template <class L> static void Step(const L& l) {
    const auto r = l.Get(kPitch);
    const auto a = l.In(0);
    const auto b = l.Get(kPhase) + r;
    const auto e = l.Get(3);
    const auto flag = l.GetInt(4);
    const auto high = flag != 0;
    const auto d = (1.0f - b) * 2.0f;
    const auto periodEnd = And(high, Not(r < d));
    const auto level = Clamp(l.In(1), r - 1.0f, 1.0f - r);
    const auto c = (e - b) * 2.0f;
    const auto switchLow = And(Not(high), Not(r < c));
    const auto still = r == 0.0f;
    const auto out = Sel(high, Sel(periodEnd, Sel(still, 0.0f, (level + d / r) * a), a * (e + 1.0f)),
                         Sel(switchLow, Sel(still, 0.0f, (e - c / r) * a), a * (e - 1.0f)));
    l.Set(2, out);
    l.Set(3, Sel(periodEnd, level, e));
    l.SetInt(4, Sel(periodEnd, 0, Sel(switchLow, 1, flag)));
    l.Set(kPhase, Sel(periodEnd, b - 2.0f, b));
  }
};

// One pulse step of Pulse FM and Pulse Sync at increment f from phase g (already stored), inputs
// A, W as given. `kOldLevelAtEdge`: Pulse Sync forms the period-edge sample with the old level and
// limits the new one by the limited increment a to a - 1 .. 1 - a.
template <bool kOldLevelAtEdge> struct TPulseFmStep {
  template <class L, class F> static auto Run(const L& l, F f, F g, F a, F width) {
    const F e = l.Get(3);
    const auto flag = l.GetInt(4);
    const auto high = flag != 0;
    const auto forward = f > 0.0f;
    const F tUp = Min(f, 1.0f), tDown = Max(f, -1.0f);
    const auto still = f == 0.0f;

    // Forwards: the period end (high part) and the switch point (low part).
    const F d = (1.0f - g) * 2.0f;
    const auto upEnd = And(And(forward, high), Not(f < d));
    const F upLevel = Clamp(width, tUp - 1.0f, 1.0f - tUp);
    const F upEndOut = ((kOldLevelAtEdge ? e : upLevel) + Max(d, 0.0f) / tUp) * a;
    const F c = (e - g) * 2.0f;
    const auto upSwitch = And(And(forward, Not(high)), Not(f < c));
    const F upSwitchOut = (e - Max(c, 0.0f) / tUp) * a;

    // Backwards: the switch point (high part) and the period start (low part).
    const F o = (e - g) * 2.0f;
    const auto downSwitch = And(And(Not(forward), high), Not(f > o));
    const F downSwitchOut = Sel(still, 0.0f, a * (e + Min(o, 0.0f) / tDown));
    const F lo = (g + 1.0f) * -2.0f;
    const auto downStart = And(And(Not(forward), Not(high)), Not(f > lo));
    const F downLevel = kOldLevelAtEdge ? Clamp(width, tDown - 1.0f, 1.0f - tDown)
                                        : Clamp(width, -1.0f - tDown, f + 1.0f);
    const F downStartOut =
        Sel(still, 0.0f, ((kOldLevelAtEdge ? e : downLevel) - Min(lo, 0.0f) / tDown) * a);

    F out = Sel(high, a * (e + 1.0f), (e - 1.0f) * a);
    out = Sel(upEnd, upEndOut, Sel(upSwitch, upSwitchOut, out));
    out = Sel(downSwitch, downSwitchOut, Sel(downStart, downStartOut, out));
    l.Set(2, out);
    l.Set(3, Sel(upEnd, upLevel, Sel(downStart, downLevel, e)));
    l.SetInt(4, Sel(Or(upEnd, downSwitch), 0, Sel(Or(upSwitch, downStart), 1, flag)));
    l.Set(kPhase, FiniteOrZero(Sel(upEnd, g - 2.0f, Sel(downStart, g + 2.0f, g))));
    // Whether this sample had an edge, for the sync that follows.
    return Or(Or(upEnd, upSwitch), Or(downSwitch, downStart));
  }
};

// Pulse FM: inputs A, W, F.
struct TPulseFm {
  template <class L> static void Step(const L& l) {
    const auto f = OscIncrement(l, 2);
    const auto g = l.Get(kPhase) + f;
    l.Set(kPhase, g);
    TPulseFmStep<false>::Run(l, f, g, l.In(0), l.In(1));
  }
};

// Pulse Sync: inputs A, W, F, Snc, Ph; slot 5 sync memory. A restart lands in the high or the low
// part, whichever the restart phase lies in.
struct TPulseSync {
  template <class L> static void Step(const L& l) {
    const auto f = OscIncrement(l, 2);
    const auto g = l.Get(kPhase) + f;
    l.Set(kPhase, g);
    const auto a = l.In(0);
    const auto edge = TPulseFmStep<true>::Run(l, f, g, a, l.In(1));
    const auto sync = SyncRise(l, 3, 5);
    const auto fs = Sel(edge, Clamp(f, -1.0f, 1.0f), f);
    const auto h = fs * sync.s / (sync.s + sync.memory) + l.In(4);
    const auto e = l.Get(3);
    const auto low = h <= e;
    l.Set(kPhase, Sel(sync.rise, Sel(low, Max(h, -1.0f), Min(h, 1.0f)), l.Get(kPhase)));
    l.Set(2, Sel(sync.rise, Sel(low, a * (e - 1.0f), a * (e + 1.0f)), l.Get(2)));
    l.SetInt(4, Sel(sync.rise, Sel(low, 0, 1), l.GetInt(4)));
  }
};

// Phase of the ramp pulses: a wrap that leaves the phase beyond ±1 stops it there, and one that
// is not finite restarts at 0.
template <class F> F RampPhase(F p) {
  const auto up = p > 1.0f;
  p = Sel(up, p - 2.0f, p);
  p = Sel(And(up, p > 1.0f), 1.0f, p);
  const auto down = p < -1.0f;
  p = Sel(down, p + 2.0f, p);
  return FiniteOrZero(Sel(And(down, p < -1.0f), -1.0f, p));
}

// Pulse 1-Ramp: inputs F, A, W, Slp; slot 2 "Out".
struct TPulse1Ramp {
  template <class L> static void Step(const L& l) {
    const auto p = RampPhase(l.Get(kPhase) + OscIncrement(l, 0));
    l.Set(kPhase, p);
    l.Set(2, Clamp((p + l.In(2)) * l.In(3), -1.0f, 1.0f) * l.In(1));
  }
};

// Pulse 2-Ramp: inputs F, A, W, Up, Dn; slots 2 direction (±1), 3 value, 4 "Out". Above W the value
// falls at Dn, at or below W it rises at Up; entering either part jumps to its start level.
struct TPulse2Ramp {
  template <class L> static void Step(const L& l) {
    const auto f = OscIncrement(l, 0);
    const auto p = RampPhase(l.Get(kPhase) + f);
    l.Set(kPhase, p);
    const auto dir = l.Get(2);
    const auto value = l.Get(3);
    const auto above = p > l.In(2);
    const auto falling = dir >= 0.0f;
    const auto aboveValue = Max(Sel(falling, value - f * l.In(4), 1.0f), -1.0f);
    const auto rising = Not(dir > 0.0f);
    const auto belowValue = Min(Sel(rising, value + f * l.In(3), -1.0f), 1.0f);
    const auto next = Sel(above, aboveValue, belowValue);
    l.Set(2, Sel(above, Sel(falling, dir, 1.0f), Sel(rising, dir, -1.0f)));
    l.Set(3, next);
    l.Set(4, next * l.In(1));
  }
};

// Bi-Pulse: slot 0 increment; inputs A, W; slot 2 "Out"; no edge smoothing.
struct TBiPulse {
  template <class L> static void Step(const L& l) {
    const auto p = AdvancePhase(l, 1.0f, 2.0f);
    const auto a = l.In(0);
    const auto w = l.In(1);
    l.Set(2, Sel(p >= 0.0f, Sel(p <= 1.0f - w, a, 0.0f), Sel(p < w - 1.0f, 0.0f, -a)));
  }
};

}  // namespace qv
