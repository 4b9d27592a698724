#pragma once
// What the filter, equaliser and ladder tests share: events sent through the handler a wire would
// bind, every Ladder Filter variant as a table entry, and the gain of a kernel for a sine.
#include <array>
#include <cmath>
#include <span>

#include "engine/kernels.h"
#include "engine/polyevent.h"
#include "kernel_fixture.h"

namespace qv::test {

inline constexpr double kSampleRate = 44100.0;
// Handler ids the resonant filters and the equalisers share: pitch and resonance, as values and as
// table positions.
inline constexpr int kFilterPitch = 34, kFilterReson = 53, kFilterTablePitch = 57, kFilterTableReson = 58;
inline constexpr float kRate6283 = float(6.283 / kSampleRate), kRate2 = float(2.0 / kSampleRate);

// Sends x to one voice of the block's input with handler id `id`.
inline void Send(TBlock& b, int id, float x, int voice = 0) {
  GetEventFkt(b.mem->mNumVoices, id)(b.mem, voice, x);
}

inline float PitchOf(double hz) { return float(69.0 + 12.0 * std::log2(hz / 440.0)); }

// Both Ladder Filter types at qualities 0 to 2, without and with distortion.
inline std::span<const TKernelEntry> LadderKernels() {
  static const auto entries = [] {
    std::array<TKernelEntry, 12> e{};
    int i = 0;
    for (TModuleType type : {types::kLadder, types::kLadderF})
      for (bool distortion : {false, true})
        for (int quality = 0; quality < 3; ++quality)
          e[size_t(i++)] = {type, GetLadderAudioFkt(type.number, quality, distortion, false),
                            GetLadderAudioFkt(type.number, quality, distortion, true)};
    return e;
  }();
  return entries;
}

// Level of value slot `out` over the level of a sine of `hz` on audio input `input` of a mono
// block, measured over half a second after one second of settling.
inline double SineGain(TBlock& b, TAudioFkt kernel, int out, double hz, int input = 0) {
  const int settle = int(kSampleRate), measure = int(kSampleRate / 2);
  double in2 = 0.0, out2 = 0.0;
  for (int t = 0; t < settle + measure; ++t) {
    const double x = std::sin(2.0 * M_PI * hz * t / kSampleRate);
    b.SetInput(input, float(x));
    kernel(b.mem);
    if (t < settle) continue;
    in2 += x * x;
    out2 += double(b.Slot(out)) * double(b.Slot(out));
  }
  return std::sqrt(out2 / in2);
}

}  // namespace qv::test
