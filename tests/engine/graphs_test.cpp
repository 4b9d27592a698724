// Envelope and filter graphs computed from the state their handlers keep.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>
#include <algorithm>

#include "engine/displays.h"
#include "kernel_fixture.h"

namespace qv::test {
namespace {

// Draws envelope and filter graphs from the value slots of a block, with no kernel run first, and
// checks the column heights. Each test writes the slots that a type's handlers would fill, calls
// Draw, and compares the heights with a formula or with limits. What a slot means and which rate
// factor fits depend on the module type. A height of FLT_MAX marks a column without a curve.
constexpr double kRate = 44100.0;
// A display size that lies on the panel raster, so that the module keeps it.
constexpr int kWidth = 200, kHeight = 100;
constexpr float kTop = kHeight - 1;

// A module with a 200 × 100 display and the state slots of its type.
struct TGraphBlock : TBlock {
  // Sixteen slots reach slot 15, the last a ramp envelope uses here. The height is checked because
  // kTop assumes 100 rows.
  TGraphBlock(TModuleType type, float rateFactor) : TBlock(0, 16, 1, rateFactor) {
    SetType(type);
    module.SetViewSize(kWidth, kHeight);
    EXPECT_EQ(module.GetViewSize().y, kHeight);
  }
  // Looks up the display function by the module's present type at each call, so SetType between
  // two draws changes the graph. The result views the module's own table; it is not a copy.
  std::span<const float> Draw() {
    GetPolyDisplayFkt(&module)(mem);
    return {module.GetTableData(), size_t(module.GetViewSize().x)};
  }
  // Copies the bits unconverted, for a slot that holds an integer, such as a hold of 0.05 s = 2205
  // samples.
  void SetInt(int slot, std::int32_t v) { std::memcpy(&Slot(slot), &v, sizeof v); }
};

// ---- envelopes ----

constexpr float kEnvRate = float(1.0 / kRate);
float Increment(double seconds) { return float(1.0 / (seconds * kRate)); }
// Factor per sample for a fall to 1/e in the given time: 0.1 s is 4410 samples, which gives about
// 0.99977.
float Coefficient(double timeConstant) { return float(std::exp(-1.0 / (timeConstant * kRate))); }

TEST(EnvelopeGraph, AdsrPutsItsStagesOnTheLogTimeAxis) {
  TGraphBlock b(types::kAdsrEnv, kEnvRate);
  b.Slot(3) = Increment(0.001);
  b.Slot(1) = Coefficient(0.1);
  b.Slot(4) = 0.5f;
  b.Slot(2) = Coefficient(1.0);
  const auto g = b.Draw();
  ASSERT_EQ(g.size(), size_t(kWidth));
  EXPECT_EQ(g[0], 0.0f); // the 1 ms attack takes only column 0
  // A decay length of 0.25 of the width: one time constant at x = 0.25.
  EXPECT_NEAR(g[50], kTop * (0.5 + 0.5 * std::exp(-(0.25 - 1e-5) / 0.25)), 0.01);
  // The release starts at the middle and falls with its length of 0.375.
  EXPECT_EQ(g[100], g[99]);
  // Column 199 lies at 199 / 200 = 0.995, so the release has covered 0.495 of the width and
  // exp(-1.32) leaves about 0.267 of the level.
  EXPECT_NEAR(g[199], g[99] * std::exp((0.5 - 0.995) / 0.375), 0.01);
  EXPECT_LT(g[101], g[100]);
}

// Each type's state: attack 10 ms, decay and release time constants of 100 ms
// and 1 s, sustain 0.5, a break at 0.7 after 20 ms, holds of 50 ms, ramps to
// 0.3, 0.9, 0.6, 0.8, 0.4.
TEST(EnvelopeGraph, EveryTypeDrawsACurveInsideTheGraph) {
  for (TModuleType type : {types::kHEnv, types::kHrEnv, types::kArEnv, types::kDEnv, types::kDrEnv, types::kDsrEnv,
                           types::kAdsrEnv, types::kAdbdrEnv, types::kDbdrEnv, types::kAdbdsrEnv, types::kAdEnv,
                           types::kRampEnv4, types::kRampEnv5, types::kRampEnv6, types::kDbdsrEnv, types::kAdrEnv}) {
    TGraphBlock b(type, kEnvRate);
    const bool ramps = type == types::kRampEnv4 || type == types::kRampEnv5 || type == types::kRampEnv6;
    if (ramps) {
      const float levels[] = {0.3f, 0.9f, 0.6f, 0.8f, 0.4f};
      // Stage k has its increment in slot 4 + 2k and its level in slot 5 + 2k, so k = 5 fills
      // slots 14 and 15.
      for (int k = 1; k <= 5; ++k) {
        b.Slot(4 + 2 * k) = Increment(0.01 * k);
        b.Slot(5 + 2 * k) = levels[k - 1];
      }
      b.Slot(5) = Increment(0.5);
    } else {
      b.Slot(1) = Coefficient(0.1);
      b.Slot(2) = Coefficient(1.0);
      b.Slot(3) = Increment(0.01);
      b.Slot(12) = Increment(0.02);
      b.Slot(13) = 0.7f;
      if (type == types::kHEnv || type == types::kHrEnv)
        b.SetInt(4, std::int32_t(0.05 * kRate));
      else
        b.Slot(4) = 0.5f;
    }
    const auto g = b.Draw();
    for (int i = 0; i < kWidth; ++i) {
      // A NaN fails here too, since both comparisons are false for it, and so does FLT_MAX.
      ASSERT_TRUE(g[size_t(i)] >= 0.0f && g[size_t(i)] <= kTop) << "type " << type << " column " << i;
    }
    EXPECT_GT(*std::max_element(g.begin(), g.end()), 0.25f * kTop) << type;
  }
}

TEST(EnvelopeGraph, LimitCoefficientsDrawFlatLinesAndVerticalDrops) {
  TGraphBlock flat(types::kDEnv, kEnvRate);
  flat.Slot(1) = 1.0f;
  for (float y : flat.Draw()) ASSERT_NEAR(y, kTop, 0.01f);

  TGraphBlock drop(types::kDEnv, kEnvRate);
  // A factor of 0.9 falls to 1/e in about 9.5 samples, or 0.2 ms, so the whole drop fits into
  // column 0.
  drop.Slot(1) = 0.9f;
  const auto d = drop.Draw();
  EXPECT_EQ(d[0], kTop);
  EXPECT_EQ(d[1], 0.0f);

  TGraphBlock hold(types::kHEnv, kEnvRate); // a hold of 0 samples
  const auto h = hold.Draw();
  EXPECT_EQ(h[0], kTop);
  EXPECT_EQ(h[1], 0.0f);

  TGraphBlock ramp(types::kRampEnv4, kEnvRate); // no release rate: the sustain holds to the edge
  for (int k = 1; k <= 3; ++k) {
    ramp.Slot(4 + 2 * k) = Increment(0.01);
    ramp.Slot(5 + 2 * k) = 0.5f;
  }
  EXPECT_NEAR(ramp.Draw()[kWidth - 1], 0.5f * kTop, 0.01f);
}

// ---- filters ----

float Rate6283(double sampleRate) { return float(6.283 / sampleRate); }
constexpr float kRate2 = float(2.0 / kRate);

// Column i stands for 10 · 2000^(i / 200) Hz, which ends near 19.3 kHz. At 33075 Hz the limit is
// about 16.3 kHz and columns 195 to 199 must be empty; at 44100 Hz it is about 21.8 kHz, so no
// column may be.
TEST(FilterGraph, LeavesTheColumnsNearHalfTheSampleRateEmpty) {
  for (double sampleRate : {33075.0, 44100.0}) {
    TGraphBlock b(types::k2PoleF, Rate6283(sampleRate));
    b.Slot(0) = 1000.0f;
    b.Slot(4) = 1.0f;
    b.Slot(5) = 1.5f;
    const auto g = b.Draw();
    for (int i = 0; i < kWidth; ++i) {
      const double hz = 10.0 * std::pow(2000.0, double(i) / kWidth);
      const double limit = 3.1 * sampleRate / 6.283;
      if (std::abs(hz / limit - 1.0) < 0.01) continue;
      EXPECT_EQ(g[size_t(i)] == FLT_MAX, hz > limit) << sampleRate << " Hz, column " << i;
    }
  }
}

// The level scale: height over the top is dB / 30 + 0.6.
float Decibels(float height) { return (height / kTop - 0.6f) * 30.0f; }

TEST(FilterGraph, FourPolesShowTwiceTheDecibelsOfTwo) {
  TGraphBlock b(types::k2Pole, kRate2);
  b.Slot(0) = 0.05f;
  b.Slot(4) = 0.7f;
  // Copied into a vector because Draw only views the module's table, and the same module is drawn
  // again below.
  const std::vector<float> two(b.Draw().begin(), b.Draw().end());
  b.SetType(types::k4Pole);
  const auto four = b.Draw();
  for (int i = 0; i < kWidth; i += 7)
    EXPECT_NEAR(Decibels(four[size_t(i)]), 2.0f * Decibels(two[size_t(i)]), 0.01f) << i;
}

TEST(FilterGraph, ShelvesWithoutGainAreFlatAtZeroDecibels) {
  struct TCase {
    TModuleType type;
    int gainSlot;
  };
  for (TCase c : {TCase{types::kHiShelfF, 1}, TCase{types::kHiShelf, 1}, TCase{types::kLoShelfF, 3},
                  TCase{types::kLoShelf, 3}}) {
    TGraphBlock b(c.type, Rate6283(kRate));
    b.Slot(0) = 500.0f;
    b.Slot(4) = Rate6283(kRate);
    b.Slot(6) = 0.07f;
    b.Slot(c.gainSlot) = 0.0f;
    for (float y : b.Draw()) ASSERT_NEAR(y, 0.6f * kTop, 1e-3f) << c.type;
  }
}

// Two outcomes are told apart: the ladder yields no curve at all, while the low-pass yields one
// that stays below height 0, which is the level of -18 dB.
TEST(FilterGraph, ClosedFiltersDrawNothingOrBelowTheGraph) {
  TGraphBlock ladder(types::kLadder, Rate6283(kRate));
  ladder.Slot(9) = 2.0f;
  for (float y : ladder.Draw()) ASSERT_EQ(y, FLT_MAX);

  TGraphBlock lowPass(types::k2PoleF, Rate6283(kRate)); // a cutoff of 0 Hz
  lowPass.Slot(4) = 1.0f;
  lowPass.Slot(5) = 1.5f;
  for (float y : lowPass.Draw()) ASSERT_LT(y, 0.0f);
}

// The accepted heights span -18 dB at 0 to +12 dB at the top. Column 10 is about 14.6 Hz and
// column 190 about 13.7 kHz, where a high-pass lets the signal through.
TEST(FilterGraph, EveryFilterDrawsItsPassBandInsideTheGraph) {
  struct TCase {
    TModuleType type;
    int column; // a column in the pass band
  };
  const TCase cases[] = {{types::k1PoleF, 10},  {types::k1Pole, 10},   {types::k2PoleF, 10}, {types::k4PoleF, 10},
                         {types::k4PoleHpF, 190}, {types::kPeakF, 10}, {types::kLadder, 10}, {types::kMirelo, 10}};
  for (const TCase& c : cases) {
    TGraphBlock b(c.type, Rate6283(kRate));
    const bool firstKind = c.type != types::k1Pole;
    b.Slot(0) = firstKind ? 1000.0f : 0.1f;
    b.Slot(2) = 1000.0f;
    b.Slot(3) = 1.0f;
    b.Slot(4) = 1.4f;
    b.Slot(5) = 1.5f;
    b.Slot(8) = c.type == types::kMirelo ? 1.5f : 0.14f;
    b.Slot(9) = c.type == types::kMirelo ? 1.4f : 1.0f;
    const float y = b.Draw()[size_t(c.column)];
    ASSERT_NE(y, FLT_MAX) << c.type;
    EXPECT_GT(y, 0.0f) << c.type;
    EXPECT_LT(y, kTop) << c.type;
  }
}

}  // namespace
}  // namespace qv::test
