// Scanner and level meter. The Scanner crossfades along its eight inputs by a position Pos: between
// neighbours inside 0 .. 7 and fading out to silence beyond the ends, or, in its wrap mode (any
// quality but 0), round the ring of inputs so that input 8 is input 0 again. The choice is made
// when the kernel is selected. The level meters collect the largest squared input until their
// display reads and clears it. Kernels run on the audio thread: no allocation, no locks.
#include <cmath>

#include "engine/kernels.h"
#include "engine/lanes.h"

namespace qv {
namespace {

constexpr int kPos = 0, kIn0 = 1, kInputs = 8;

// The crossfade from input k to input k + 1 (inputs counted from 0) at fraction t.
template <class L> float Between(const L& l, int k, int next, float t) {
  const float from = l.In(kIn0 + k);
  return from + (l.In(kIn0 + next) - from) * t;
}

// Without wrap: below 0 In0 fades out over one unit, above 7 In7 does; a NaN position is silent.
struct TScanner {
  template <class L> static void Step(const L& l) {
    const float p = l.In(kPos);
    float out = 0.0f;
    if (!(p >= 0.0f)) {
      if (p >= -1.0f) out = (p + 1.0f) * l.In(kIn0);
    } else if (p >= 7.0f) {
      if (p < 8.0f) out = (8.0f - p) * l.In(kIn0 + 7);
    } else {
      const int k = int(p);
      out = Between(l, k, k + 1, p - float(k));
    }
    l.Set(0, out);
  }
};

// With wrap: the position counts round the ring of eight (any finite value; others are silent).
struct TScannerWrap {
  template <class L> static void Step(const L& l) {
    const float p = l.In(kPos);
    if (!std::isfinite(p)) {
      l.Set(0, 0.0f);
      return;
    }
    // From 2^62 on every float is a multiple of 8, so input 0.
    const float whole = std::floor(p);
    const int k = Abs(whole) < 4.6e18f ? int(std::int64_t(whole) & (kInputs - 1)) : 0;
    l.Set(0, Between(l, k, (k + 1) & (kInputs - 1), p - whole));
  }
};

// Lvl: slot 1 the largest squared input since the display last read it.
struct TLevelMeter {
  template <class L> static void Step(const L& l) {
    const float power = l.In(0) * l.In(0);
    if (power > l.Get(1)) l.Set(1, power);
  }
};

constexpr TKernelEntry kScannerKernels[] = {
    {types::kLevelMeter, MonoKernel<TLevelMeter>, nullptr},
    {types::kLevelLamp, MonoKernel<TLevelMeter>, nullptr},
};

}  // namespace

std::span<const TKernelEntry> ScannerKernels() { return kScannerKernels; }

TAudioFkt GetScannerAudioFkt(bool wrap, bool poly) {
  if (wrap) return poly ? PolyVoiceKernel<TScannerWrap> : MonoKernel<TScannerWrap>;
  return poly ? PolyVoiceKernel<TScanner> : MonoKernel<TScanner>;
}

}  // namespace qv
