/*
 * Checks the mixers, the stereo amplifier and pan, and the crossfade on small blocks: inputs are
 * set, events turn levels and pan into stored gains, and a kernel run applies them. Gains survive
 * from one render to the next, which the amplifier test relies on.
 */
#include <gtest/gtest.h>

#include "kernel_fixture.h"

using namespace qv;
using namespace qv::test;

namespace {

TEST(Mixer, LevelsInDecibelsBecomeGains) {
  TBlock b(8, 9, 1);
  b.Event(43, 0.0f);
  EXPECT_EQ(b.Slot(0), 1.0f);
  b.Event(44, -6.0f);
  EXPECT_NEAR(b.Slot(1), 0.501f, 0.001f);
  b.Event(50, -121.0f);
  EXPECT_EQ(b.Slot(7), 0.0f);
}

// Inputs hold 1 to 8, and only the first and last get a level, so the sum is 1 + 8; the gains in
// between are still 0.
TEST(Mixer, SumsEachInputTimesItsGainAndSilencesInputsWithoutLevel) {
  TBlock b(8, 9, 1);
  for (int k = 0; k < 8; ++k) b.SetInput(k, float(k + 1));
  b.Event(43, 0.0f);
  b.Event(50, 0.0f);
  EXPECT_EQ(Render(b, types::kMixer8, 8, 1)[0], 1.0f + 8.0f);

  TBlock two(2, 3, 1);
  two.SetInput(0, 0.5f);
  two.SetInput(1, 0.25f);
  two.Event(44, 0.0f);
  EXPECT_EQ(Render(two, types::kMixer2, 2, 1)[0], 0.25f);
}

// At the centre each side has gain 1. Fully left, the left gain is 2, so 0.5 becomes 1.0.
TEST(StereoAmp, PanAndLevelKeepEachOther) {
  TBlock b(1, 6, 1);
  b.SetInput(0, 0.5f);
  b.Event(51, 0.0f);
  b.Event(52, 0.0f);
  Render(b, types::kStereoAmp, 0, 1);
  EXPECT_EQ(b.Slot(0), 0.5f);
  EXPECT_EQ(b.Slot(1), 0.5f);

  b.Event(52, -1.0f);
  Render(b, types::kStereoAmp, 0, 1);
  EXPECT_EQ(b.Slot(0), 1.0f);
  EXPECT_EQ(b.Slot(1), 0.0f);

  b.Event(51, -6.0f);  // the level keeps the pan
  Render(b, types::kStereoAmp, 0, 1);
  EXPECT_NEAR(b.Slot(0), 0.501f, 0.001f);
  EXPECT_EQ(b.Slot(1), 0.0f);
}

TEST(StereoPan, LeftEndDoublesTheLeftSide) {
  TBlock b(2, 2, 1);
  b.SetInput(0, -1.0f);
  b.SetInput(1, 0.3f);
  Render(b, types::kStereoPan, 0, 1);
  EXPECT_FLOAT_EQ(b.Slot(0), 0.6f);
  EXPECT_EQ(b.Slot(1), 0.0f);
}

TEST(Crossfade, MidpointIsTheMeanAndEndsPassOneInput) {
  TBlock b(3, 1, 1);
  b.SetInput(1, 0.2f);
  b.SetInput(2, 0.6f);
  // X is not limited: 2.0 extrapolates to 0.2 + 2 * (0.6 - 0.2) = 1.0.
  for (auto [x, out] : {std::pair{0.5f, 0.4f}, {0.0f, 0.2f}, {1.0f, 0.6f}, {2.0f, 1.0f}}) {
    b.SetInput(0, x);
    EXPECT_FLOAT_EQ(Render(b, types::kCrossfade, 0, 1)[0], out) << "X = " << x;
  }
}

}  // namespace
