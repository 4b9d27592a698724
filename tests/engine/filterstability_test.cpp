// Every filter, equaliser and ladder kernel stays finite and bounded: for ten seconds of white noise
// over a table of cutoffs, resonances and boosts from the modules' ranges (and F where the type has
// it), and after events of NaN and infinity, which act as the values they stand for.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "filtertest.h"
#include "model/catalogue/catalogue.h"

using namespace qv;
using namespace qv::test;

namespace {

enum class TParameter { kCutoff, kResonance, kBoost, kOther };

TParameter ParameterOf(const TInPinDescriptor& pin) {
  const std::string_view label = pin.label;
  if (label == "P") return TParameter::kCutoff;
  if (label == "Res") return TParameter::kResonance;
  if (label == "B") return TParameter::kBoost;
  return TParameter::kOther;
}

float RateOf(TModuleType type) {
  for (TModuleType tableType : {types::k4Pole, types::k4PoleHp, types::k2Pole, types::kNotch, types::kPeak})
    if (type == tableType) return kRate2;
  return kRate6283;
}

// A poly block of the kernel's module type, its event inputs and white noise on In.
class TNoiseBench {
 public:
  TNoiseBench(const TKernelEntry& e, int voices)
      : mDescriptor(*GetModuleDescriptor(e.type.category, e.type.number)),
        mBlock(mDescriptor.signalSlots, mDescriptor.stateWords, voices, RateOf(e.type)),
        mKernel(e.poly) {
    mBlock.SetType(e.type);
  }
  std::vector<TInPinDescriptor> EventPins() const {
    std::vector<TInPinDescriptor> pins;
    for (const TInPinDescriptor& pin : mDescriptor.inputs)
      if (IsEventPin(pin.kind)) pins.push_back(pin);
    return pins;
  }
  void Send(const TInPinDescriptor& pin, float x, int voice) {
    GetEventFkt(mBlock.mem->mNumVoices, pin.id)(mBlock.mem, voice, x);
  }
  bool HasCutoffInput() const { return mDescriptor.signalSlots > 1; }
  TBlock& Block() { return mBlock; }

  // Runs `samples` ticks; false (with a failure) once a slot is not finite or an output of a voice
  // leaves `bound(voice)`.
  template <class Bound> bool Run(int samples, Bound bound) {
    for (int t = 0; t < samples; ++t) {
      mNoise = mNoise * 1664525u + 1013904223u;
      mBlock.SetInput(0, float(std::int32_t(mNoise)) * 4.656613e-10f);
      mKernel(mBlock.mem);
      if (t % 4410 == 4409 && !Bounded(t, bound)) return false;
    }
    return true;
  }

 private:
  template <class Bound> bool Bounded(int t, Bound bound) {
    for (int v = 0; v < mBlock.mem->mNumVoices; ++v) {
      for (int s = 0; s < mDescriptor.stateWords; ++s)
        if (!std::isfinite(mBlock.Slot(s, v))) return Fail(t, v, s);
      for (const TOutPinDescriptor& out : mDescriptor.outputs)
        if (!(std::fabs(mBlock.Slot(out.stateIndex, v)) <= bound(v))) return Fail(t, v, out.stateIndex);
    }
    return true;
  }
  bool Fail(int t, int v, int s) {
    ADD_FAILURE() << mDescriptor.name << " sample " << t << " voice " << v << " slot " << s << ": "
                  << mBlock.Slot(s, v);
    return false;
  }

  const TModuleDescriptor& mDescriptor;
  TBlock mBlock;
  TAudioFkt mKernel;
  std::uint32_t mNoise = 1;
};

// The distinct Ladder Filter kernels of one type (without distortion qualities 1 and 2 share one).
template <TModuleType kType> std::span<const TKernelEntry> DistinctLadderKernels() {
  static const std::vector<TKernelEntry> entries = [] {
    std::vector<TKernelEntry> distinct;
    for (const TKernelEntry& e : LadderKernels())
      if (e.type == kType && std::none_of(distinct.begin(), distinct.end(),
                                          [&](const TKernelEntry& d) { return d.poly == e.poly; }))
        distinct.push_back(e);
    return distinct;
  }();
  return entries;
}

struct TFamily {
  const char* name;
  std::span<const TKernelEntry> (*kernels)();
};

class FilterStability : public ::testing::TestWithParam<TFamily> {};

// 25 voices: every cutoff with every resonance; boosts and F cycle along.
TEST_P(FilterStability, TenSecondsOfNoiseAtEveryCutoffAndResonance) {
  constexpr float kPitches[] = {0.0f, 50.0f, 100.0f, 127.0f, 140.0f};
  constexpr float kResonances[] = {0.0f, 0.5f, 0.95f, 1.0f, 1.05f};
  constexpr float kBoosts[] = {-24.0f, 0.0f, 24.0f};
  constexpr float kCutoffFm[] = {0.0f, 5000.0f, -2000.0f};
  constexpr int kVoices = 25;
  for (const TKernelEntry& e : GetParam().kernels()) {
    SCOPED_TRACE(e.type);
    TNoiseBench bench(e, kVoices);
    for (int v = 0; v < kVoices; ++v) {
      for (const TInPinDescriptor& pin : bench.EventPins()) {
        const TParameter p = ParameterOf(pin);
        const float x = p == TParameter::kCutoff      ? kPitches[v % 5]
                        : p == TParameter::kResonance ? kResonances[v / 5]
                                                      : kBoosts[v % 3];
        bench.Send(pin, x, v);
      }
      if (bench.HasCutoffInput()) bench.Block().SetInput(1, v, kCutoffFm[(v / 3) % 3]);
    }
    // Below full resonance the outputs stay small; at it the state-variable sections are
    // undamped and ring on whatever the noise feeds them, growing slowly but staying finite.
    EXPECT_TRUE(bench.Run(int(10 * kSampleRate), [&](int v) {
      return kResonances[v / 5] < 1.0f ? 1e3f : std::numeric_limits<float>::max();
    }));
  }
}

float Ordinary(TParameter p) {
  return p == TParameter::kCutoff ? 90.0f : p == TParameter::kBoost ? 6.0f : 0.7f;
}

// Pairs of voices: one takes NaN or an infinity on one input, its twin the value that stands for
// it (NaN is 0 for a resonance and below every table for pitch and boost; the infinities are the
// far ends). Both run the same noise and must agree bit for bit, and stay finite (an infinite boost
// is the table's largest gain, 2^20).
TEST_P(FilterStability, NaNAndInfiniteEventsActAsTheValuesTheyStandFor) {
  const float inf = std::numeric_limits<float>::infinity();
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf};
  for (const TKernelEntry& e : GetParam().kernels()) {
    SCOPED_TRACE(e.type);
    const std::vector<TInPinDescriptor> pins = TNoiseBench(e, 1).EventPins();
    const int voices = int(pins.size()) * 3 * 2;
    TNoiseBench bench(e, voices);
    for (int v = 0; v < voices; ++v) {
      const TInPinDescriptor& target = pins[size_t(v / 6)];
      const float x = bad[(v / 2) % 3];
      const bool resonance = ParameterOf(target) == TParameter::kResonance;
      const float standIn = std::isnan(x) ? (resonance ? 0.0f : -1000.0f) : x > 0 ? 1000.0f : -1000.0f;
      for (const TInPinDescriptor& pin : pins) bench.Send(pin, Ordinary(ParameterOf(pin)), v);
      bench.Send(target, v % 2 ? standIn : x, v);
    }
    ASSERT_TRUE(bench.Run(int(kSampleRate / 5), [](int) { return std::numeric_limits<float>::max(); }));
    TBlock& b = bench.Block();
    for (int v = 0; v < voices; v += 2)
      for (int s = 0; s < b.mem->mNumValues; ++s)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(b.Slot(s, v)), std::bit_cast<std::uint32_t>(b.Slot(s, v + 1)))
            << "voice " << v << " slot " << s;
  }
}

INSTANTIATE_TEST_SUITE_P(Families, FilterStability,
                         ::testing::Values(TFamily{"Filters", FilterKernels},
                                           TFamily{"Equalisers", EqualiserKernels},
                                           TFamily{"Mirelo", MireloKernels},
                                           TFamily{"Ladder", DistinctLadderKernels<types::kLadder>},
                                           TFamily{"LadderF", DistinctLadderKernels<types::kLadderF>}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
