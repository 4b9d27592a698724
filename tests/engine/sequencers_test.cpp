/*
 * Drives the step sequencers and ramp oscillators by setting their phase or breakpoints directly
 * and rendering from there. The phase counts steps or segments, not periods, so the rate factor
 * includes their number. Breakpoint events store differences between neighbouring levels, which
 * the kernel then follows as slopes.
 */
#include <gtest/gtest.h>

#include "kernel_fixture.h"

using namespace qv;
using namespace qv::test;

namespace {

TEST(StepSequencer, PhaseSelectsTheStepOfItsInterval) {
  TBlock b(9, 3, 1, 8.0f / 44100.0f);
  b.SetInput(0, 1.0f);
  for (int k = 1; k <= 8; ++k) b.SetInput(k, float(k));
  // A step owns the interval up to and including its number: 2.0 is still step 2, 2.0001 is step
  // 3. 8.5 wraps to 0.5 and plays step 1.
  for (auto [phase, step] : {std::pair{2.0f, 2.0f}, {2.0001f, 3.0f}, {0.0f, 1.0f}, {1.0f, 1.0f},
                             {7.5f, 8.0f}, {8.5f, 1.0f}}) {
    b.Slot(1) = phase;
    EXPECT_EQ(Render(b, types::kStep8, 2, 1)[0], step) << "phase " << phase;
  }
  EXPECT_EQ(b.Slot(1), 0.5f);  // went round
}

TEST(StepSequencer, AtOneHertzHoldsEachStepAQuarterSecond) {
  TBlock b(5, 3, 1, 4.0f / 44100.0f);
  b.Event(34, 69.0f - 12.0f * 8.78135971f);  // 1 Hz
  EXPECT_NEAR(b.Slot(0), 1.0f, 1e-3f);
  // Replaces the nearly exact 1 Hz, so rounding in the pitch conversion does not shift the step
  // counts.
  b.Slot(0) = 1.0f;
  b.SetInput(0, 2.0f);
  for (int k = 1; k <= 4; ++k) b.SetInput(k, float(k));
  const auto out = Render(b, types::kStep4, 2, 44100);
  // With A = 2 the steps sound as 2, 4, 6 and 8, so 4 identifies step 2: a quarter of 44100
  // samples.
  EXPECT_NEAR(std::count(out.begin(), out.end(), 4.0f), 11025, 3);  // step 2 times A
}

TEST(RampOscillator, BreakpointsKeepSlopesToTheirNeighbours) {
  TBlock b(1, 20, 1);
  b.Event(20, 0.0f);
  b.Event(24, 1.0f);
  b.Event(25, 0.0f);
  b.Event(26, 1.0f);
  EXPECT_EQ(b.Slot(12), 1.0f);
  EXPECT_EQ(b.Slot(13), -1.0f);
  EXPECT_EQ(b.Slot(14), 1.0f);
  EXPECT_EQ(b.Slot(15), -1.0f);  // from level 4 back to level 1
}

TEST(RampOscillator, PeakAtTheStartOfSegmentThree) {
  TBlock b(1, 20, 1, 4.0f / 400.0f);
  b.SetInput(0, 1.0f);
  EXPECT_EQ(Render(b, types::kRamp4, 2, 1)[0], 0.0f);  // before any breakpoint
  // One raised level changes two slopes: segment 2 climbs to it and segment 3 falls away from it.
  b.Event(25, 1.0f);
  EXPECT_EQ(b.Slot(13), 1.0f);
  EXPECT_EQ(b.Slot(14), -1.0f);
  b.Slot(0) = 1.0f;  // 0.01 phase per sample
  b.Slot(1) = 0.0f;
  const auto out = Render(b, types::kRamp4, 2, 400);
  EXPECT_NEAR(out[99], 0.0f, 1e-4f);   // phase 1.0, end of segment 1
  EXPECT_NEAR(out[149], 0.5f, 1e-4f);  // rising along segment 2
  EXPECT_NEAR(out[199], 1.0f, 1e-4f);  // phase 2.0: the peak
  EXPECT_NEAR(out[249], 0.5f, 1e-4f);
  EXPECT_NEAR(out[299], 0.0f, 1e-4f);
}

TEST(RampOscillator, FiveRampWrapsIntoSegmentOne) {
  TBlock b(1, 20, 1, 1.0f);
  b.SetInput(0, 1.0f);
  b.Event(21, 1.0f);  // L1 = 1, D5 = 1 - L5, D1 = L2 - 1
  b.Slot(0) = 0.5f;
  // 4.75 + 0.5 = 5.25 passes the end at 5 and lands at 0.25, where segment 1 is falling from 1 to
  // 0.
  b.Slot(1) = 4.75f;
  EXPECT_FLOAT_EQ(Render(b, types::kRamp5, 2, 1)[0], 1.0f - 0.25f);  // phase 0.25 into segment 1
}

}  // namespace
