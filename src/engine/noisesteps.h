#pragma once
// The per-voice steps of Noise and Random (lanes.h), which draw in voice order from the one shift
// register of their block: the engine's kernels and the SIMD kernel library both run them.
// Audio thread only.
#include "engine/kernels.h"
#include "engine/lanes.h"

namespace qv {

// The register shifted right by one, `feedback` in its top bit.
inline std::uint32_t Shift(std::uint32_t a, std::uint32_t feedback) { return (a >> 1) | ((feedback & 1u) << 31); }

// Noise: input A; slot 0 "Out" = ±0.5 × A, one new bit per sample and voice (taps 5 and 13).
struct TNoise {
  template <class L> static void Step(const L& l) {
    const auto a = std::uint32_t(l.mem->mPosition);
    const std::uint32_t next = NextNoiseState(a);
    l.mem->mPosition = std::int32_t(next);
    l.Set(0, (float(next & 1u) - 0.5f) * l.In(0));
  }
};

// Random: input A; slots 0 Hz, 1 phase (-1 to 1), 2 held level, 3 "Out". A new level from the
// register (taps 6 and 13) once per period; the constant 3.0518e-05 rather than 1/32768 keeps the
// level below 1.
struct TRandom {
  template <class L> static void Step(const L& l) {
    const float e = l.Get(0) * l.Rate() + l.Get(1);
    l.Set(1, e);
    if (e > 1.0f) {
      l.Set(1, e - 2.0f);
      const auto a = std::uint32_t(l.mem->mPosition);
      const std::uint32_t h = a ^ (a >> 6) ^ (a >> 13);
      l.Set(2, float(double(h & 0xFFFFu) * 3.0518e-05 - 1.0));
      l.mem->mPosition = std::int32_t(Shift(a, h));
    }
    l.Set(3, l.Get(2) * l.In(0));
  }
};

}  // namespace qv
