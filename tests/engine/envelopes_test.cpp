/*
 * Drives gate envelopes with events, renders them and checks the level in slot 0 and the stage in
 * slot 9. The stages seen here are 3 while attacking, 1 while decaying, 2 past the break point and
 * 0 once released. A block keeps its state between renders, so later checks in a test continue
 * from earlier ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "model/modules/snapshots.h"
#include "kernel_fixture.h"

using namespace qv;
using namespace qv::test;

namespace {

constexpr int kGate = 226, kAttack = 227, kDecay = 228, kRelease = 229, kSustain = 230,
              kGateBreak = 64, kAttackTime = 67, kDecayTime = 68, kDecay1Time = 69,
              kReleaseTime = 70, kSustainLevel = 71, kBreakLevel = 72;
constexpr int kStageSlot = 9;

// A gate envelope of `type` at 44100 Hz with 1 ms attack, 100 ms decay and release.
struct TEnvelope : TBlock {
  // Times are logarithmic, with 20 units per factor of ten: 0 is 1 ms, 20 is 10 ms, 40 is 100 ms.
  // Sustain is not sent here, so a test that needs a level other than 0 sends it.
  explicit TEnvelope(TModuleType type, float rateFactor = 1.0f / 44100.0f) : TBlock(0, 14, 1, rateFactor), type(type) {
    SetType(type);
    Event(kAttack, 0.0f);
    Event(kDecay, 40.0f);
    Event(kRelease, 40.0f);
  }
  float Run(int samples) { return Render(*this, type, 0, samples).back(); }
  TModuleType type;
};

TEST(GateEnvelope, ZeroAttackTakesOneMillisecond) {
  TEnvelope e(types::kAdsrEnv);
  e.Event(kSustain, 0.5f);
  e.Event(kGate, 1.0f);
  EXPECT_EQ(e.SlotInt(kStageSlot), 3);
  // 1 ms is 44.1 samples, so each step adds 0.0227; after 44 steps the level is 0.9977, and a 45th
  // step without the clamp would give 1.0204.
  EXPECT_NEAR(e.Run(44), 44.0f * 1000.0f / 44100.0f, 1e-4f);
  EXPECT_EQ(e.SlotInt(kStageSlot), 3);
  EXPECT_EQ(e.Run(1), 1.0f);  // the 45th sample clamps to the peak
  EXPECT_EQ(e.SlotInt(kStageSlot), 1);
}

TEST(GateEnvelope, DecaysTowardsSustainAndReleasesToZero) {
  TEnvelope e(types::kAdsrEnv);
  e.Event(kSustain, 0.5f);
  e.Event(kGate, 1.0f);
  EXPECT_NEAR(e.Run(44100), 0.5f, 1e-4f);
  e.Event(kGate, 0.0f);
  EXPECT_EQ(e.SlotInt(kStageSlot), 0);
  const float r = e.Run(4410);  // time 40: 10 per second
  EXPECT_NEAR(r, 0.5f * std::exp(-1.0f), 1e-3f);
  EXPECT_GT(e.Run(44100 * 10), 0.0f);  // the guard keeps it a normal number
}

TEST(GateEnvelope, LowerGateDecaysFromTheCurrentLevelWithoutAttack) {
  TEnvelope e(types::kAdsrEnv);
  e.Slot(0) = 0.8f;
  e.Event(kGate, 0.5f);
  EXPECT_EQ(e.SlotInt(kStageSlot), 1);
  EXPECT_EQ(e.Slot(6), 0.8f);
  EXPECT_LT(e.Run(1), 0.8f);
}

TEST(GateEnvelope, GateWhileValuesAreRestoredIsIgnoredOrEndsTheBreakPointFamily) {
  TEnvelope adsr(types::kAdsrEnv), adbdsr(types::kAdbdsrEnv);
  adbdsr.Event(kGateBreak, 1.0f);
  EXPECT_EQ(adbdsr.SlotInt(kStageSlot), 3);
  {
    // Restoring lasts as long as this object, hence the inner scope. The break-point block is
    // already attacking, so its fall to stage 0 shows that the gate released it and was not just
    // ignored.
    TRestoringValues restoring;
    adsr.Event(kGate, 1.0f);
    adbdsr.Event(kGateBreak, 1.0f);
  }
  EXPECT_EQ(adsr.SlotInt(kStageSlot), 0);
  EXPECT_EQ(adsr.Slot(6), 0.0f);
  EXPECT_EQ(adbdsr.SlotInt(kStageSlot), 0);  // released
}

// A recall on the UI thread must not mute a note's gate that the audio thread plays meanwhile.
TEST(GateEnvelope, AGateOnOneThreadPlaysWhileAnotherRestoresValues) {
  TEnvelope e(types::kAdsrEnv);
  TRestoringValues restoring;
  // Joining while `restoring` is alive makes the gate arrive during the restore; a flag shared
  // between threads would leave the stage at 0.
  std::thread([&] { e.Event(kGate, 1.0f); }).join();
  EXPECT_NE(e.SlotInt(kStageSlot), 0);
}

TEST(GateEnvelope, SimpleGateHasNoJumpAndIgnoresRestoring) {
  TEnvelope e(types::kDsrEnv);
  e.Event(63, 0.7f);
  // Event 63 starts an attack from 0, whereas kGate makes the same type jump to its peak.
  EXPECT_EQ(e.Slot(0), 0.0f);
  EXPECT_EQ(e.SlotInt(kStageSlot), 3);
  {
    TRestoringValues restoring;
    e.Event(63, 0.0f);
  }
  EXPECT_EQ(e.SlotInt(kStageSlot), 3);
  e.Event(63, 0.0f);
  EXPECT_EQ(e.SlotInt(kStageSlot), 0);
}

TEST(GateEnvelope, EnvelopesWithoutAttackJumpToThePeak) {
  for (TModuleType type : {types::kDrEnv, types::kDsrEnv}) {
    TEnvelope e(type);
    e.Event(kGate, 0.7f);
    EXPECT_EQ(e.Slot(0), 0.7f) << type;
    EXPECT_EQ(e.SlotInt(kStageSlot), 1) << type;
  }
}

TEST(GateEnvelope, ARHoldsThePeakUntilTheGateEnds) {
  TEnvelope e(types::kArEnv);
  e.Event(kGate, 0.6f);
  EXPECT_EQ(e.Run(10000), 0.6f);
  e.Event(kGate, 0.0f);
  EXPECT_LT(e.Run(10), 0.6f);
}

TEST(GateEnvelope, TooShortTimeEndsWithinOneSample) {
  // A sample lasts 10 ms here, ten times the attack and decay, so the first render reaches the
  // peak and the second falls all the way.
  TEnvelope e(types::kAdsrEnv, 1.0f / 100.0f);
  e.Event(kDecay, 0.0f);
  EXPECT_EQ(e.Slot(1), 0.0f);
  e.Event(kGate, 1.0f);
  e.Run(1);
  EXPECT_EQ(e.Run(1), 0.0f);  // sustain 0: decayed in one sample
}

TEST(GateEnvelope, SustainChangeMovesTheLevelWithoutAJump) {
  TEnvelope e(types::kAdsrEnv);
  e.Event(kSustain, 0.5f);
  e.Event(kGate, 1.0f);
  const float before = e.Run(44100);
  e.Event(kSustain, 0.2f);
  // The decay covers about 1/4410 of the distance per sample: 0.3 / 4410 is about 0.00007, within
  // the tolerance.
  EXPECT_NEAR(e.Run(1), before, 1e-4f);
  EXPECT_NEAR(e.Run(44100), 0.2f, 1e-4f);
}

TEST(BreakPointEnvelope, FallsLinearlyToTheBreakThenTowardsSustain) {
  TBlock b(0, 14, 1, 1.0f / 1000.0f);
  b.SetType(types::kAdbdsrEnv);
  b.Event(kAttackTime, 0.0f);  // one sample at 1 kHz
  b.Event(kDecay1Time, 20.0f);  // 100 per second: 0.1 per sample
  b.Event(kDecayTime, 40.0f);
  b.Event(kReleaseTime, 40.0f);
  b.Event(kSustainLevel, 0.2f);
  b.Event(kBreakLevel, 3.0f);  // above 1 acts as 1
  EXPECT_EQ(b.Slot(13), 1.0f);
  b.Event(kBreakLevel, 0.5f);
  b.Event(kGateBreak, 1.0f);
  EXPECT_EQ(b.Slot(10), 0.5f);
  EXPECT_NEAR(b.Slot(11), -0.05f, 1e-5f);  // the first decay covers 1 - B in 10 samples
  const auto out = Render(b, types::kAdbdsrEnv, 0, 16);
  EXPECT_EQ(out[1], 1.0f);  // attack reached the peak
  EXPECT_NEAR(out[2], 0.95f, 1e-5f);
  // From 1.0 at index 1, ten steps of 0.05 end at index 11; rounding may shift this by a sample.
  // The exact search needs the level to land on 0.5 itself.
  EXPECT_NEAR(std::find(out.begin(), out.end(), 0.5f) - out.begin(), 11, 1);  // the break
  EXPECT_EQ(b.SlotInt(kStageSlot), 2);
  EXPECT_LT(out[15], 0.5f);
  EXPECT_GT(out[15], 0.2f);
}

}  // namespace
