/*
 * Checks the oscillator kernels and their event handlers sample by sample. Events or direct writes
 * set the increment or frequency in slot 0, the kernel advances the phase in slot 1, and the
 * output is read from slot 2. Saw-type phases run from -1 to 1, so a period is 2 divided by the
 * increment, while the sine phases run over 256 table steps. State stays in the block between
 * renders, so later steps of a test continue from earlier ones.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kernel_fixture.h"

using namespace qv;
using namespace qv::test;

namespace {

constexpr int kOscPitch = 34, kOscRate = 35, kTriParSymmPitch = 36, kTriParSymmWidth = 18,
              kParPwmWidth = 19;

// Inverse of the equal-tempered pitch scale with 440 Hz at 69; 441 Hz gives about 69.04.
float MidiPitchOf(float hz) { return 69.0f + 12.0f * std::log2(hz / 440.0f); }

TEST(Sawtooth, At441HzWrapsInTheSamplePassing099AndRestartsNearMinusOne) {
  TBlock b(1, 3, 1, kRate44k);
  b.SetInput(0, 1.0f);
  b.Event(kOscRate, MidiPitchOf(441.0f));
  EXPECT_NEAR(b.Slot(0), 0.02f, 1e-5f);
  // Replaces the handler's rounded result by the plain constant, so that the sample count below
  // does not hang on the pitch table's error.
  b.Slot(0) = 0.02f;
  TAudioFkt k = FamilyAudioFkt(types::kSawtooth, false);
  int n = 0;
  // Stops before the sample that would pass 0.99. From phase 0 in steps of 0.02, 49 samples reach
  // 0.98, and the next would be 1.00.
  while (b.Slot(1) + b.Slot(0) < 0.99f) {
    k(b.mem);
    EXPECT_EQ(b.Slot(2), b.Slot(1));  // the ramp itself
    ++n;
  }
  EXPECT_EQ(n, 49);
  k(b.mem);  // the transition sample
  EXPECT_NEAR(b.Slot(1), -1.0f, 1e-4f);
  EXPECT_LT(std::fabs(b.Slot(2)), 1.0f);
  k(b.mem);
  EXPECT_NEAR(b.Slot(2), -0.98f, 1e-4f);
}

// Each handler has its own ceiling: 1.0 for event 35, 1.99 for 37 and 128, half the sine table,
// for 38. Event 34 also asks for a display refresh, which 35 does not.
TEST(Sawtooth, PitchHandlersLimitTheIncrement) {
  TBlock b(1, 3, 1, kRate44k);
  b.Event(kOscRate, 200.0f);
  EXPECT_EQ(b.Slot(0), 1.0f);
  EXPECT_EQ(b.module.GetDisplayRefresh(), 0);
  b.Event(kOscPitch, -1000.0f);  // below the table: stands still
  EXPECT_EQ(b.Slot(0), 0.0f);
  EXPECT_EQ(b.module.GetDisplayRefresh(), 1);
  b.Event(37, 1000.0f);
  EXPECT_EQ(b.Slot(0), 1.99f);
  b.mem->mRateFactor = 256.0f / 44100.0f;
  b.Event(38, 1000.0f);
  EXPECT_EQ(b.Slot(0), 128.0f);
}

TEST(SawFm, NegativeFrequencyRunsTheSameSawBackwards) {
  TBlock fwd(2, 3, 1, kRate44k), back(2, 3, 1, kRate44k);
  fwd.Slot(0) = back.Slot(0) = 1000.0f;
  fwd.SetInput(1, 1.0f);
  back.SetInput(1, 1.0f);
  // The FM input adds to the 1000 Hz in slot 0: 1000 - 2000 = -1000 Hz, the mirror of the other
  // block.
  back.SetInput(0, -2000.0f);
  const auto up = Render(fwd, types::kSawFm, 2, 300);
  const auto down = Render(back, types::kSawFm, 2, 300);
  for (size_t i = 0; i < up.size(); ++i) ASSERT_EQ(down[i], -up[i]) << "sample " << i;
}

TEST(SawFm, StandingStillAtThePeriodStartGivesNoNaN) {
  TBlock b(2, 3, 1, kRate44k);
  b.SetInput(1, 1.0f);
  // Frequency and FM are both 0, so the increment is 0 with the phase right on the wrap point,
  // where dividing by the increment would give 0 / 0.
  b.Slot(1) = -1.0f;
  EXPECT_FALSE(std::isnan(Render(b, types::kSawFm, 2, 1)[0]));
}

TEST(SawSync, ZeroCountsAsNegativeAndARiseRestartsOnce) {
  TBlock b(4, 4, 1, kRate44k);
  b.Slot(0) = 441.0f;
  b.SetInput(1, 1.0f);
  b.SetInput(3, 0.5f);  // restart at +90 degrees
  TAudioFkt k = FamilyAudioFkt(types::kSawSync, false);
  k(b.mem);
  k(b.mem);  // sync input exactly 0: no restart
  EXPECT_NEAR(b.Slot(1), 0.04f, 1e-6f);
  b.SetInput(2, 1.0f);  // first sample above 0: restart at Ph plus the increment after the crossing
  k(b.mem);
  EXPECT_NEAR(b.Slot(1), 0.5f + 0.02f, 1e-6f);
  k(b.mem);  // staying positive does not restart again
  EXPECT_NEAR(b.Slot(1), 0.54f, 1e-6f);
  // The sync input has to drop to zero or below before another rise can restart the phase.
  b.SetInput(2, -1.0f);
  k(b.mem);
  // From -1 to 1 the part of the sample left after the crossing is 1 / (1 + 1) = 0.5, so half of
  // the 0.02 increment is added to the restart phase.
  b.SetInput(2, 1.0f);  // the crossing half way through this sample
  k(b.mem);
  EXPECT_NEAR(b.Slot(1), 0.5f + 0.01f, 1e-6f);
}

TEST(TriParSymm, WidthZeroIsSymmetricAndWidthOneARisingSaw) {
  TBlock b(1, 8, 1, kRate44k);
  b.SetInput(0, 1.0f);
  // An increment of 0.01 makes a period of 200 samples, so the render covers two.
  b.Slot(0) = 0.01f;
  b.Event(kTriParSymmWidth, 0.0f);
  const auto tri = Render(b, types::kTriParSymm, 2, 400);
  EXPECT_NEAR(*std::max_element(tri.begin(), tri.end()), 1.0f, 0.02f);
  EXPECT_NEAR(*std::min_element(tri.begin(), tri.end()), -1.0f, 0.02f);
  // Symmetric: the value a quarter period after the peak is the mirror of the one before it.
  const auto peak = std::max_element(tri.begin(), tri.end()) - tri.begin();
  EXPECT_NEAR(tri[size_t(peak + 20)], tri[size_t(peak - 20)], 1e-4f);

  b.Event(kTriParSymmPitch, MidiPitchOf(441.0f));  // recomputes the bend from the stored width
  b.Event(kTriParSymmWidth, 5.0f);                 // limited to 1 - increment
  // The limited width is one increment short of 1, and slot 4 holds minus half that gap.
  EXPECT_NEAR(b.Slot(4), -0.5f * b.Slot(0), 1e-6f);
}

TEST(ParPwm, WidthBeyondTheLimitActsAsTheLimit) {
  TBlock a(1, 8, 1, kRate44k), b(1, 8, 1, kRate44k);
  a.SetInput(0, 1.0f);
  b.SetInput(0, 1.0f);
  a.Slot(0) = b.Slot(0) = 0.03f;
  a.Event(kParPwmWidth, 3.0f);
  b.Event(kParPwmWidth, 0.999f);
  // Both widths lie beyond the limit, so the two blocks must agree to the last bit.
  EXPECT_EQ(Render(a, types::kParPwm, 2, 100), Render(b, types::kParPwm, 2, 100));
  a.Event(kParPwmWidth, 0.0f);
  const auto par = Render(a, types::kParPwm, 2, 200);
  for (float v : par) EXPECT_LE(std::fabs(v), 1.0001f);
}

TEST(Sine, FollowsTheSineTable) {
  TBlock b(1, 3, 1, 256.0f / 44100.0f);
  b.SetInput(0, 2.0f);
  b.Event(38, 69.0f);
  const auto s = Render(b, types::kSine, 2, 100);
  for (int i = 0; i < 100; ++i)
    EXPECT_NEAR(s[size_t(i)], 2.0f * std::sin(2.0 * M_PI * 440.0 * (i + 1) / 44100.0), 2e-3f);
}

TEST(SineFm, RunsBackwardsThroughZeroWithoutLeavingTheTable) {
  TBlock b(2, 3, 1, 256.0f / 44100.0f);
  b.SetInput(0, 1.0f);
  b.SetInput(1, -5000.0f);
  for (float v : Render(b, types::kSineFm, 2, 500)) EXPECT_LE(std::fabs(v), 1.001f);
  // Backwards steps of about 29 table entries must wrap from the bottom to the top, keeping the
  // phase within the table.
  EXPECT_GE(b.Slot(1), 0.0f);
  EXPECT_LE(b.Slot(1), 256.0f);
}

TEST(SawPulse, WithoutSlopeNeverHolds) {
  TBlock b(2, 5, 1, kRate44k);
  b.SetInput(0, 1.0f);
  b.Slot(0) = 0.05f;
  b.Slot(4) = 0.25f;
  // Five periods of 40 samples; with slope 0, slots 3 and 4 must stay as they were.
  Render(b, types::kSawPulse, 2, 200);
  EXPECT_EQ(b.Slot(3), 0.0f);
  EXPECT_EQ(b.Slot(4), 0.25f);
  b.SetInput(1, 1.0f);  // the ramp now rises over half the period, then holds
  Render(b, types::kSawPulse, 2, 40);
  EXPECT_EQ(b.Slot(3), 1.0f);
}

}  // namespace
