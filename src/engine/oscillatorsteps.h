#pragma once
// The per-group steps of the sawtooth, triangle, parabola and sine oscillators (lanes.h): the
// engine's kernels and the SIMD kernel library both run them, the sine types each with the sine
// table its caller names. Audio thread only.
#include "engine/lanes.h"
#include "engine/oscillators.h"

namespace qv {

// Slots shared by every oscillator: 0 pitch (Hz or increment), 1 phase, 2 "Out".
inline constexpr int kPitch = 0, kPhase = 1, kOut = 2, kSyncMemory = 3;

// Output and wrap of Saw FM and Saw Sync from phase p at increment f: forwards the phase wraps
// from the top to the bottom, backwards from the bottom to the top, and the transition sample lies
// on the line between the two ends. Standing still (f = 0) at the bottom gives 0, not 0/0. The FM
// and sync types store their phase through FiniteOrZero: a non-finite F, Snc or Ph (or pitch) would
// otherwise leave it non-finite for ever.
template <class L, class F> F SawFmWrap(const L& l, F p, F f, F a) {
  const auto forward = f > 0.0f;
  const auto wrapUp = And(forward, 0.5f * f >= 1.0f - p);
  const auto wrapDown = And(Not(forward), -0.5f * f >= p + 1.0f);
  const F up = a * (2.0f / Min(f, 1.0f) - 1.0f) * Max(1.0f - p, -0.5f * f);
  const F down =
      Sel(f == 0.0f, 0.0f, (2.0f / Max(f, -1.0f) + 1.0f) * a * Max(p + 1.0f, 0.5f * f));
  l.Set(kPhase, FiniteOrZero(Sel(wrapUp, p - 2.0f, Sel(wrapDown, p + 2.0f, p))));
  return Sel(wrapUp, up, Sel(wrapDown, down, p * a));
}

// Triangle and parabola of the signed half-period types.
struct TTriShape {
  template <class F> static F Out(F sign, F p, F a) { return sign * p * a; }
};
struct TParShape {
  template <class F> static F Out(F sign, F p, F a) { return sign * a * (p * p - 1.0f); }
};

// Sawtooth: slot 0 increment; input A.
struct TSawtooth {
  template <class L> static void Step(const L& l) {
    const auto r = l.Get(kPitch);
    const auto p = l.Get(kPhase) + r;
    const auto toTop = 1.0f - p;
    const auto wrap = 0.5f * r >= toTop;
    // Subtracting 0 leaves every phase as it is, -0 included.
    l.Set(kPhase, p - Sel(wrap, 2.0f, 0.0f));
    // The wrapping sample lies on the line between the two ends.
    l.Set(kOut, Sel(wrap, toTop * (2.0f / r - 1.0f), p) * l.In(0));
  }
};

// Saw FM: inputs F, A.
struct TSawFm {
  template <class L> static void Step(const L& l) {
    const auto f = OscIncrement(l, 0);
    const auto p = l.Get(kPhase) + f;
    l.Set(kOut, SawFmWrap(l, p, f, l.In(1)));
  }
};

// Saw Sync: inputs F, A, Snc, Ph; slot 3 sync memory.
struct TSawSync {
  template <class L> static void Step(const L& l) {
    const auto f = OscIncrement(l, 0);
    auto p = l.Get(kPhase) + f;
    const auto sync = SyncRise(l, 2, kSyncMemory);
    p = Sel(sync.rise, Clamp(f * sync.s / (sync.s + sync.memory) + l.In(3), -1.0f, 1.0f), p);
    l.Set(kOut, SawFmWrap(l, p, f, l.In(1)));
  }
};

// Saw Pulse: slot 0 increment; inputs A, Slp; slot 3 hold flag, slot 4 hold level.
struct TSawPulse {
  template <class L> static void Step(const L& l) {
    const auto a = l.In(0);
    auto p = l.Get(kPhase) + l.Get(kPitch);
    const auto wrap = p > 2.0f;
    p = Sel(wrap, p - 2.0f, p);
    l.Set(kPhase, p);
    const auto holding = Sel(wrap, 0.0f, l.Get(3)) != 0.0f;
    const auto r = p * (1.0f + l.In(1)) - 2.0f;
    const auto starts = And(Not(holding), r > 0.0f);
    const auto level = Sel(starts, p * 0.5f, l.Get(4));
    l.Set(4, level);
    l.Set(3, Sel(Or(holding, starts), 1.0f, 0.0f));
    l.Set(kOut, Sel(Or(holding, starts), level * a, (r + level) * a));
  }
};

// Bi-Saw: slot 0 increment; inputs A, W.
struct TBiSaw {
  template <class L> static void Step(const L& l) {
    const auto p = AdvancePhase(l, 1.0f, 2.0f);
    const auto d = p * (1.0f + l.In(1));
    l.Set(kOut, Sel(And(d >= -1.0f, d <= 1.0f), d * l.In(0), 0.0f));
  }
};

// Triangle and Parabol: slot 0 increment; input A; slot 3 sign of the half period.
template <class Shape> struct TTriangle {
  template <class L> static void Step(const L& l) {
    auto p = l.Get(kPhase) + l.Get(kPitch);
    const auto wrap = p > 1.0f;
    p = Sel(wrap, p - 2.0f, p);
    l.Set(kPhase, p);
    auto sign = l.Get(3);
    sign = Sel(wrap, Sel(sign > 0.0f, -1.0f, 1.0f), sign);
    l.Set(3, sign);
    l.Set(kOut, Shape::Out(sign, p, l.In(0)));
  }
};

// Tri FM and Par FM: inputs F, A; slot 3 sign. A phase that a wrap leaves beyond `kLimit`
// (0 for the triangle, 1 for the parabola, on either side) is set to that limit.
template <class Shape, int kLimit> struct TTriangleFm {
  template <class L> static void Step(const L& l) {
    const auto f = OscIncrement(l, 0);
    auto p = l.Get(kPhase) + f;
    const auto up = p > 1.0f;
    p = Sel(up, p - 2.0f, p);
    p = Sel(And(up, p > float(kLimit)), float(kLimit), p);
    const auto down = p < -1.0f;
    p = Sel(down, p + 2.0f, p);
    p = FiniteOrZero(Sel(And(down, p < -float(kLimit)), -float(kLimit), p));
    l.Set(kPhase, p);
    auto sign = l.Get(3);
    sign = Sel(Or(up, down), Sel(sign > 0.0f, -1.0f, 1.0f), sign);
    l.Set(3, sign);
    l.Set(kOut, Shape::Out(sign, p, l.In(1)));
  }
};

// Tri Sync: inputs F, A, Snc, Ph; phase -2 to 2; slot 3 sync memory.
struct TTriSync {
  template <class L> static void Step(const L& l) {
    const auto e = Clamp(OscIncrement(l, 0), -2.0f, 2.0f);
    auto p = l.Get(kPhase) + e;
    const auto forward = e > 0.0f;
    p = Sel(And(forward, p > 2.0f), p - 4.0f, p);
    p = Sel(And(Not(forward), p < -2.0f), p + 4.0f, p);
    const auto sync = SyncRise(l, 2, kSyncMemory);
    const auto u = Clamp(2.0f * l.In(3) + e * sync.s / (sync.s + sync.memory), -1.0f, 3.0f);
    p = Sel(sync.rise, u - 1.0f, p);
    l.Set(kPhase, p);
    const auto a = l.In(1);
    l.Set(kOut, Sel(p >= 0.0f, a * (1.0f - p), a * (p + 1.0f)));
  }
};

// Par Sync: inputs F, A, Snc, Ph; phase -2 to 2; slot 3 sync memory.
struct TParSync {
  template <class L> static void Step(const L& l) {
    const auto f = OscIncrement(l, 0);
    auto p = l.Get(kPhase) + f;
    const auto up = p > 2.0f;
    p = Sel(up, p - 4.0f, p);
    p = Sel(And(up, p > 2.0f), 2.0f, p);
    const auto down = p < -2.0f;
    p = Sel(down, p + 4.0f, p);
    p = Sel(And(down, p < -2.0f), -2.0f, p);
    const auto sync = SyncRise(l, 2, kSyncMemory);
    p = Sel(sync.rise, Clamp(f * sync.s / (sync.s + sync.memory) + 2.0f * l.In(3), -2.0f, 2.0f), p);
    p = FiniteOrZero(p);
    l.Set(kPhase, p);
    const auto a = l.In(1);
    l.Set(kOut, Sel(p < 0.0f, (p + 2.0f) * p * a, (2.0f - p) * p * a));
  }
};

// Tri/Par Symm: slot 0 increment; input A; slots 2 "Tri", 3 "Par", 4 bend point w, 5 1/w,
// 6 1/(w + 1).
struct TTriParSymm {
  template <class L> static void Step(const L& l) {
    const auto p = AdvancePhase(l, 1.0f, 2.0f);
    const auto w = l.Get(4), invW = l.Get(5), invW1 = l.Get(6);
    const auto rising = p >= 0.0f;
    const auto t = Sel(rising, Sel(p < -w, p * invW, (p - 1.0f) * invW1),
                       Sel(p >= w, p * invW, (p + 1.0f) * invW1));
    const auto tri = t * l.In(0);
    l.Set(2, tri);
    l.Set(3, Sel(rising, (t + 2.0f) * tri, (2.0f - t) * tri));
  }
};

// Par PWM: slot 0 increment; input A; slots 3 bend point w, 4 3/(w - 1), 5 3/(1 + w),
// 6 w(w + 2)/3, 7 w(w - 2)/3.
struct TParPwm {
  template <class L> static void Step(const L& l) {
    const auto p = AdvancePhase(l, 1.0f, 2.0f);
    const auto w = l.Get(3);
    const auto a = l.In(0);
    l.Set(kOut, Sel(w < p, (p * (p - 1.0f - w) + l.Get(6)) * a * l.Get(4),
                    (p * (p + 1.0f - w) + l.Get(7)) * a * l.Get(5)));
  }
};

// Sine: slot 0 increment (table units); input A.
template <class T = TEngineSine> struct TSine {
  template <class L> static void Step(const L& l) {
    const auto p = AdvancePhase(l, 256.0f, 256.0f);
    l.Set(kOut, SineAt<T>(p) * l.In(0));
  }
};

// The increment of Sine FM and Sine Sync and its phase step, which wraps in its own direction.
template <class L> [[gnu::always_inline]] inline auto SineFmStep(const L& l, typename L::F* phase) {
  const auto e = Clamp(OscIncrement(l, 1), -128.0f, 128.0f);
  const auto p = l.Get(kPhase) + e;
  const auto forward = e > 0.0f;
  // Less 256, less -256 or less 0: a sum less 0 stays as it is, -0 included.
  *phase = p - Sel(And(forward, p > 256.0f), 256.0f, Sel(And(Not(forward), p < 0.0f), -256.0f, 0.0f));
  return e;
}

// Sine FM: inputs A, F.
template <class T = TEngineSine> struct TSineFm {
  template <class L> static void Step(const L& l) {
    typename L::F p;
    SineFmStep(l, &p);
    l.Set(kPhase, p);
    l.Set(kOut, SineAt<T>(p) * l.In(0));
  }
};

// Sine Sync: inputs A, F, Snc, Ph; slot 3 sync memory.
template <class T = TEngineSine> struct TSineSync {
  template <class L> static void Step(const L& l) {
    typename L::F p;
    const auto e = SineFmStep(l, &p);
    const auto sync = SyncRise(l, 2, kSyncMemory);
    auto v = e * sync.s / ((sync.s + sync.memory) * 128.0f) + l.In(3);
    v = Sel(v > 0.0f, Min(v, 2.0f), Max(v + 2.0f, 0.0f));
    p = Sel(sync.rise, v * 128.0f, p);
    l.Set(kPhase, p);
    l.Set(kOut, SineAt<T>(p) * l.In(0));
  }
};

// Sine table at any phase, the index reduced to its low 8 bits (one period every 256 units).
template <class T> float SineAtWrapped(float x) {
  const int i = RoundToEven(x);
  const unsigned k = unsigned(i) & 255u;
  return T::Table()[k] + (x - float(i)) * T::Slopes()[k];
}
template <class T> V4f SineAtWrapped(V4f x) {
  const V4i i = RoundToEven(x);
  const TGatheredPairs at = GatherPairs(T::Pairs(), i & 255);
  return at.entries + (x - ToFloat(i)) * at.slopes;
}

// Multi-Sine: slot 0 increment; inputs A1, F1 .. A4, F4; slots 2 "Out" and 3 to 6 "S1" to "S4".
template <class T = TEngineSine> struct TMultiSine {
  template <class L> static void Step(const L& l) {
    auto p = l.Get(kPhase) + l.Get(kPitch);
    p = Sel(p >= 256.0f, p - 256.0f, p);
    l.Set(kPhase, p);
    typename L::F sum{};
    for (int c = 0; c < 4; ++c) {
      const auto s = SineAtWrapped<T>(p * l.In(2 * c + 1)) * l.In(2 * c);
      l.Set(3 + c, s);
      sum = c == 0 ? s : sum + s;
    }
    l.Set(kOut, sum);
  }
};

}  // namespace qv
