// The resonant filters: coefficients from their handlers, the first steps of the sections, and the
// notch measured on a sine.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "filtertest.h"

using namespace qv;
using namespace qv::test;

namespace {

constexpr int kOnePolePitch = 39;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(LinearFilters, ResonanceSetsDampingAndTheCeilingOfTheCoefficient) {
  struct {
    float res, q, ceiling;
  } cases[] = {
      {0.0f, 2.0f, 0.7352f}, {1.0f, 0.0f, 1.41130f}, {0.5f, 1.0f, 1.0f},
      {-1.0f, 2.0f, 0.7352f}, {3.0f, 0.0f, 1.41130f}, {kNaN, 2.0f, 0.7352f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.res);
    TBlock b(2, 6, 1, kRate6283);
    b.SetType(types::k2PoleF);
    Send(b, kFilterReson, c.res);
    EXPECT_EQ(b.Slot(4), c.q);
    EXPECT_NEAR(b.Slot(5), c.ceiling, 1e-5f);
    // However high P and F go, f stops at the ceiling: from rest a unit step gives BP = f at once.
    Send(b, kFilterPitch, 127.0f);
    b.SetInput(1, 5000.0f);
    b.SetInput(0, 1.0f);
    FamilyAudioFkt(types::k2PoleF, false)(b.mem);
    EXPECT_EQ(b.Slot(2), b.Slot(5));
  }
}

TEST(LinearFilters, NegativeCutoffStopsTheSection) {
  TBlock b(2, 6, 1, kRate6283);
  Send(b, kFilterReson, 0.5f);
  Send(b, kFilterPitch, 60.0f);
  b.SetInput(1, -5000.0f);
  b.SetInput(0, 1.0f);
  const auto bp = Render(b, types::k2PoleF, 2, 10);
  EXPECT_EQ(bp.back(), 0.0f);
  EXPECT_EQ(b.Slot(1), 1.0f);  // HP passes the input
}

TEST(TableFilters, AtOrAboveNyquistFAndQAreOneForEveryResonance) {
  for (float res : {0.0f, 0.37f, 0.8f, 1.0f, 1.05f})
    for (bool pitchFirst : {false, true}) {
      SCOPED_TRACE(testing::Message() << "Res " << res << (pitchFirst ? ", pitch first" : ""));
      TBlock b(1, 9, 1, kRate2);
      if (pitchFirst) Send(b, kFilterTablePitch, 140.0f);
      Send(b, kFilterTableReson, res);
      if (!pitchFirst) Send(b, kFilterTablePitch, 140.0f);
      EXPECT_FLOAT_EQ(b.Slot(0), 1.0f);
      EXPECT_FLOAT_EQ(b.Slot(4), 1.0f);
    }
}

TEST(TableFilters, FullResonanceBelowNyquistIsUndamped) {
  for (float pitch : {20.0f, 70.0f, 120.0f}) {
    TBlock b(1, 9, 1, kRate2);
    Send(b, kFilterTableReson, 1.0f);
    Send(b, kFilterTablePitch, pitch);
    EXPECT_EQ(b.Slot(4), 0.0f) << pitch;
    EXPECT_GT(b.Slot(0), 0.0f) << pitch;
  }
}

TEST(TableFilters, ResonanceBeforeAnyPitchLeavesTheFilterClosed) {
  TBlock b(1, 9, 1, kRate2);
  Send(b, kFilterTableReson, 0.6f);
  EXPECT_EQ(b.Slot(0), 0.0f);
  b.SetInput(0, 1.0f);
  const auto bp = Render(b, types::k2Pole, 2, 100);
  EXPECT_EQ(bp.back(), 0.0f);
  EXPECT_LT(std::fabs(b.Slot(3)), 1e-9f);  // LP holds only its denormal guard
}

TEST(OnePoleFilters, CoefficientCapsAndLimits) {
  TBlock table(1, 3, 1, kRate6283);
  Send(table, kOnePolePitch, 135.0f);
  EXPECT_EQ(table.Slot(0), 0.99f);
  table.Slot(2) = 0.4f;
  Send(table, kOnePolePitch, -300.0f);  // 0 Hz
  EXPECT_EQ(table.Slot(0), 0.0f);
  EXPECT_EQ(table.Slot(2), 0.0f);

  // With F, a coefficient above 1 makes LP follow the input and a negative one clears it.
  TBlock linear(2, 3, 1, kRate6283);
  Send(linear, kFilterPitch, 60.0f);
  linear.Slot(2) = 0.25f;
  linear.SetInput(0, 0.75f);
  linear.SetInput(1, 50000.0f);
  Render(linear, types::k1PoleF, 2, 1);
  EXPECT_EQ(linear.Slot(1), 0.5f);  // In minus the previous LP
  EXPECT_EQ(linear.Slot(2), 0.75f);
  linear.SetInput(1, -5000.0f);
  Render(linear, types::k1PoleF, 2, 1);
  EXPECT_EQ(linear.Slot(2), 0.0f);
}

// From rest, a unit step: the first section gives HP 1, BP f, LP f²; the second repeats that on
// the first's LP (4-Pole) or HP (4-Pole HP).
TEST(FourPoleFilters, FirstTickOfAUnitStep) {
  struct {
    TModuleType type;
    bool linear, highPass;
    int second;
  } cases[] = {{types::k4Pole, false, false, 9},
               {types::k4PoleF, true, false, 6},
               {types::k4PoleHp, false, true, 9},
               {types::k4PoleHpF, true, true, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    TBlock b(c.linear ? 2 : 1, 12, 1, c.linear ? kRate6283 : kRate2);
    Send(b, c.linear ? kFilterReson : kFilterTableReson, 0.3f);
    Send(b, c.linear ? kFilterPitch : kFilterTablePitch, PitchOf(2000.0));
    const float f = c.linear ? b.Slot(0) * kRate6283 : b.Slot(0);
    b.SetInput(0, 1.0f);
    Render(b, c.type, 1, 1);
    const float f2 = f * f;
    const float second[] = {c.highPass ? 1.0f : f2, c.highPass ? f : f2 * f, c.highPass ? f2 : f2 * f2};
    EXPECT_EQ(b.Slot(1), 1.0f);
    EXPECT_FLOAT_EQ(b.Slot(2), f);
    EXPECT_FLOAT_EQ(b.Slot(3), f2);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(b.Slot(c.second + i), second[i]) << i;
  }
}

// The notch output removes the frequency where 2 sin(pi f / rate) equals f, while the band-pass
// passes it at full level. With F that is the cutoff itself, up to the small difference between
// 2 sin(x / 2) and x.
TEST(Notch, RemovesItsFrequencyAndTheBandPassKeepsIt) {
  struct {
    TModuleType type;
    float res;
  } cases[] = {{types::kNotchF, 0.0f}, {types::kNotchF, 0.5f}, {types::kNotch, 0.0f}, {types::kNotch, 0.7f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " Res " << c.res);
    const bool linear = c.type == types::kNotchF;
    TBlock b(linear ? 2 : 1, 10, 1, linear ? kRate6283 : kRate2);
    Send(b, linear ? kFilterReson : kFilterTableReson, c.res);
    Send(b, linear ? kFilterPitch : kFilterTablePitch, PitchOf(1000.0));
    const double hz = linear ? b.Slot(0) : std::asin(b.Slot(0) / 2.0) * kSampleRate / M_PI;
    const int notch = linear ? 6 : 9;
    EXPECT_LT(SineGain(b, FamilyAudioFkt(c.type, false), notch, hz), 0.01);
    EXPECT_NEAR(SineGain(b, FamilyAudioFkt(c.type, false), 2, hz), 1.0, 0.01);
  }
}

}  // namespace
