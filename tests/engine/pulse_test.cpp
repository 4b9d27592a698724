/*
 * Renders the pulse and impulse oscillators sample by sample on a bare block and checks both the
 * output and the state left in its slots. Slot 0 holds the increment or frequency, and for the
 * pulses slot 1 is the phase, slot 2 the output, slot 3 the width in use and slot 4 the part of
 * the period. Tests either render a stretch and count levels, or call the kernel once per sample
 * to catch a single transition. State carries over between calls, so most pulse tests first run
 * past the start.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "kernel_fixture.h"

using namespace qv;
using namespace qv::test;

namespace {

// A pulse settled past its start: r = 0.01, 200 samples per period.
std::vector<float> SettledPulse(TBlock& b, int samples) {
  // The phase spans 2 per period, so 0.01 makes 200 samples. The 400 rendered first are two whole
  // periods and are thrown away; asking for 0 samples only settles the block.
  b.Slot(0) = 0.01f;
  b.SetInput(0, 1.0f);
  Render(b, types::kPulse, 2, 400);
  return Render(b, types::kPulse, 2, samples);
}

TEST(Pulse, WidthZeroIsASquareOfPlusAndMinusA) {
  TBlock b(2, 5, 1);
  const auto out = SettledPulse(b, 400);
  EXPECT_EQ(std::count(out.begin(), out.end(), 1.0f) + std::count(out.begin(), out.end(), -1.0f),
            396);  // four edge samples in between
  EXPECT_NEAR(std::count(out.begin(), out.end(), 1.0f), 198, 1);
}

TEST(Pulse, WidthHalfShiftsTheLevelsAndLengthensTheLowPart) {
  TBlock b(2, 5, 1);
  b.SetInput(1, 0.5f);
  const auto out = SettledPulse(b, 400);
  // Width 0.5 lifts both levels by 0.5 and makes the low part three quarters of the period. The
  // mean stays 0: 300 * -0.5 + 100 * 1.5 = 0.
  EXPECT_NEAR(std::count(out.begin(), out.end(), -0.5f), 300, 2);
  EXPECT_NEAR(std::count(out.begin(), out.end(), 1.5f), 100, 2);
}

TEST(Pulse, WidthChangeWaitsForThePeriodEnd) {
  TBlock b(2, 5, 1);
  SettledPulse(b, 0);
  TAudioFkt k = FamilyAudioFkt(types::kPulse, false);
  while (b.SlotInt(4) != 1) k(b.mem);  // into the high part
  b.SetInput(1, 0.5f);
  k(b.mem);
  EXPECT_EQ(b.Slot(2), 1.0f);  // still the old level
  while (b.SlotInt(4) == 1) k(b.mem);
  // The new width is taken over as the high part ends, and the level follows one sample later.
  EXPECT_EQ(b.Slot(3), 0.5f);
  k(b.mem);
  EXPECT_EQ(b.Slot(2), -0.5f);
}

TEST(Pulse, WidthBeyondOneLessTheIncrementIsLimited) {
  TBlock b(2, 5, 1);
  b.SetInput(1, 3.0f);
  SettledPulse(b, 0);
  // The limit is 1 - 0.01, which leaves the high part at least one increment of phase.
  EXPECT_FLOAT_EQ(b.Slot(3), 0.99f);
}

TEST(PulseFm, StandingStillKeepsTheLevel) {
  TBlock b(3, 5, 1);
  b.SetInput(0, 1.0f);
  // With no frequency the phase reaches no edge, so the starting level holds.
  for (float v : Render(b, types::kPulseFm, 2, 10)) EXPECT_EQ(v, -1.0f);
}

TEST(PulseSync, RiseRestartsInThePartThePhaseLandsIn) {
  TBlock b(5, 6, 1, 1.0f);
  b.Slot(0) = 0.01f;
  b.SetInput(0, 1.0f);
  TAudioFkt k = FamilyAudioFkt(types::kPulseSync, false);
  for (int i = 0; i < 300; ++i) k(b.mem);
  for (auto [ph, out, high] : {std::tuple{0.5f, 1.0f, 1}, {-0.5f, -1.0f, 0}}) {
    // A low sample first, so that the next one is a rise. Going from -1 to 1 it crosses zero
    // halfway, hence half an increment in the phase.
    b.SetInput(3, -1.0f);
    k(b.mem);
    b.SetInput(4, ph);
    b.SetInput(3, 1.0f);
    k(b.mem);
    EXPECT_NEAR(b.Slot(1), ph + 0.005f, 1e-6f) << ph;  // half the increment after the crossing
    EXPECT_EQ(b.Slot(2), out) << ph;
    EXPECT_EQ(b.SlotInt(4), high) << ph;
  }
}

TEST(Impulse, GainAndOffsetFollowTheSampleRate) {
  TBlock b(1, 3, 1, kRate44k);
  b.SetInput(0, 1.0f);
  b.Slot(0) = 100.0f * kRate44k;
  const auto out = Render(b, types::kImpulse, 2, 441);
  EXPECT_NEAR(out[10], -0.02f, 1e-6f);
  // The impulse (two samples) cancels the offset over one period.
  double sum = 0;
  for (float v : out) sum += v;
  EXPECT_NEAR(sum, 0.0, 1e-3);
  // Over 441 samples the offset sums to -8.82, so the impulse's two samples share 8.82. The wide
  // tolerance allows for an uneven split.
  EXPECT_NEAR(*std::max_element(out.begin(), out.end()) + 0.02f, 4.41f, 2.3f);
}

TEST(ImpulseFm, BackwardsGivesTheSameImpulsesAsForwards) {
  for (TModuleType type : {types::kImpulseFm, types::kImpulseSync}) {
    TBlock fwd(4, 4, 1, kRate44k), back(4, 4, 1, kRate44k);
    fwd.Slot(0) = back.Slot(0) = 1000.0f;
    fwd.SetInput(1, 1.0f);
    back.SetInput(1, 1.0f);
    // 1000 - 2000 = -1000: the same speed with the phase running down.
    back.SetInput(0, -2000.0f);
    EXPECT_EQ(Render(fwd, type, 2, 300), Render(back, type, 2, 300)) << "type " << type;
  }
}

TEST(ImpulseFm, IncrementBeyondOneResetsThePhaseInsteadOfAnImpulse) {
  TBlock b(2, 3, 1, 1.0f);
  b.SetInput(1, 1.0f);
  for (float f : {1.5f, -1.5f}) {
    b.SetInput(0, f);
    b.Slot(1) = 0.0f;
    const auto out = Render(b, types::kImpulseFm, 2, 1);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(b.Slot(1), 0.0f);
  }
}

TEST(Pulse2Ramp, SlowRiseJumpsDownBeforeReachingTheTop) {
  TBlock b(5, 5, 1, 1.0f);
  b.Slot(0) = 0.01f;
  b.SetInput(1, 1.0f);
  b.SetInput(3, 1.0f);
  b.SetInput(4, 1.0f);
  b.Slot(2) = 1.0f;  // falling
  const auto out = Render(b, types::kPulse2Ramp, 4, 600);
  EXPECT_EQ(*std::min_element(out.begin(), out.end()), -1.0f);
  int jumpsUp = 0;
  for (size_t i = 1; i < out.size(); ++i)
    if (out[i] == 1.0f && out[i - 1] < 1.0f) {
      ++jumpsUp;
      // The rise climbs at 0.01 for 100 samples, from -1 to about 0, then jumps to 1.
      EXPECT_NEAR(out[i - 1], 0.0f, 0.02f);  // half a period of rising from -1
    }
  EXPECT_EQ(jumpsUp, 2);
}

}  // namespace
