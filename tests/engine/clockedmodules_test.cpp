// Sample-clocked timing modules: Clock Osc, the clocked Sequencer, Timer, S and Ramp Osc.
#include <gtest/gtest.h>

#include "kernel_fixture.h"

using namespace qv;
using namespace qv::test;

namespace {

TEST(ClockOsc, IncrementIsCappedAtOneClockEveryTwoSamples) {
  TSendingBlock c(types::kClockOsc, 2, 3, 1, 2.0f / 44100.0f);
  c.SetInput(1, 0.8f);
  c.Event(41, -1e9f);
  EXPECT_EQ(c.Slot(2), 1.0f);
  EXPECT_EQ(c.Run(6), (TSentEvents{{1, 0, 0.8f}, {2, 0, 0.0f}, {3, 0, 0.8f}, {4, 0, 0.0f}, {5, 0, 0.8f}}));
}

// 128 samples per period (steps of 1/64 add up exactly); the output stays up for (1 + W) / 2 of it.
TEST(ClockOsc, WidthSetsTheShareOfThePeriodUp) {
  for (auto [width, up] : {std::pair{0.0f, 64}, {0.5f, 96}, {-0.5f, 32}}) {
    TSendingBlock c(types::kClockOsc, 2, 3, 1, 1.0f);
    c.SetInput(0, width);
    c.SetInput(1, 1.0f);
    c.Event(41, 1.0f / 64.0f);
    const TSentEvents sent = c.Run(400);
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[1].sample - sent[0].sample, up) << width;
    EXPECT_EQ(sent[2].sample - sent[0].sample, 128) << width;
  }
}

TEST(ClockOsc, SyncSendsAAndRestartsTheCycle) {
  TSendingBlock c(types::kClockOsc, 2, 3, 1, 1.0f);
  c.SetInput(1, 0.5f);
  c.Event(41, 1.0f / 64.0f);
  c.Run(30);
  TEventBench::sLog.clear();
  c.Event(42, 0.0f);
  EXPECT_TRUE(TEventBench::sLog.empty());
  c.Event(42, 1.0f);
  ASSERT_EQ(TEventBench::sLog.size(), 1u);
  EXPECT_EQ(TEventBench::sLog[0].value, 0.5f);
  EXPECT_EQ(c.Slot(1), -1.0f);
  EXPECT_EQ(c.Run(100).front(), (TSentEvent{64, 0, 0.0f}));  // the phase passes W = 0 at the 65th step
}

// Clock pulses one sample high, one low; steps 1 to 6 then 1 again.
TEST(Sequencer, PlaysItsStepsInTurnAndReportsThem) {
  TSendingBlock s(types::kSequencer6, 9, 6, 3, 1.0f);
  s.SetInput(2, 0.9f);
  for (int k = 0; k < 6; ++k) s.SetInput(3 + k, 10.0f + float(k));
  std::vector<float> steps, values;
  for (int t = 0; t < 14; ++t) {
    s.SetInput(0, t % 2 == 0 ? 1.0f : 0.0f);
    const TSentEvents sent = s.Run(1);
    if (t % 2 == 1) {
      EXPECT_EQ(sent, (TSentEvents{{0, 1, 0.0f}}));  // the gate closes as the clock falls
      continue;
    }
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1], (TSentEvent{0, 1, 0.9f}));
    values.push_back(sent[0].value);
    steps.push_back(sent[2].value);
  }
  EXPECT_EQ(steps, (std::vector<float>{1, 2, 3, 4, 5, 6, 1}));
  EXPECT_EQ(values, (std::vector<float>{10, 11, 12, 13, 14, 15, 10}));
}

TEST(Sequencer, AResetWhileTheClockIsHighStartsOverAtTheNextRise) {
  TSendingBlock s(types::kSequencer6, 9, 6, 3, 1.0f);
  for (int t = 0; t < 6; ++t) {
    s.SetInput(0, t % 2 == 0 ? 1.0f : 0.0f);
    s.Run(1);
  }
  s.SetInput(0, 1.0f);
  s.Run(1);  // step 4 plays
  s.SetInput(1, 1.0f);
  EXPECT_TRUE(s.Run(3).empty());  // reset while high: nothing sent
  s.SetInput(0, 0.0f);
  s.Run(1);
  s.SetInput(0, 1.0f);
  EXPECT_EQ(s.Run(1).back(), (TSentEvent{0, 2, 1.0f}));
}

TEST(Timer, FirstEventMeasuresFromTheStart) {
  TSendingBlock t(types::kTimer, 0, 3, 2, 1000.0f / 44100.0f);
  t.Run(441);
  t.Event(94, 1.0f);
  ASSERT_EQ(TEventBench::sLog.size(), 2u);
  EXPECT_FLOAT_EQ(TEventBench::sLog[0].value, 10.0f);   // T in ms
  EXPECT_FLOAT_EQ(TEventBench::sLog[1].value, 100.0f);  // F in Hz
  TEventBench::sLog.clear();
  t.Event(94, 1.0f);  // no sample between: T = 0 and no F
  EXPECT_EQ(TEventBench::sLog.size(), 1u);
}

// S ramps over mMax milliseconds; a time of 0 jumps.
TEST(Smoother, RampsOverTheTransitionTimeOrJumpsWithoutOne) {
  TBlock s(0, 3, 1, 10.0f);  // 10 samples per ms
  s.SetType(types::kRampSmoother);
  s.mem->mMax = 2.0f;
  s.Event(104, 1.0f);
  const auto ramp = Render(s, types::kRampSmoother, 0, 25);
  EXPECT_FLOAT_EQ(ramp[9], 0.5f);
  EXPECT_EQ(ramp[20], 1.0f);
  EXPECT_EQ(s.Slot(1), 0.0f);
  s.Event(104, 1.0f);  // the value it holds: nothing moves
  EXPECT_EQ(s.Slot(1), 0.0f);
  s.mem->mMax = 0.0f;
  s.Event(104, 0.25f);
  EXPECT_EQ(s.Slot(0), 0.25f);
  s.Event(104, 0.25f);
  EXPECT_EQ(s.Slot(0), 0.25f);
  EXPECT_EQ(s.Slot(1), 0.0f);
}

TEST(RampOsc, SyncRisingThroughZeroRestartsAtThePhasePlusTheRest) {
  constexpr float kStep = 1.0f / 64.0f;
  TBlock r(4, 3, 1, kStep);
  r.SetInput(0, 1.0f);
  r.SetInput(1, 1.0f);
  r.SetInput(3, 0.25f);
  EXPECT_EQ(Render(r, types::kRampOsc, 0, 150).back(), 150.0f * kStep - 2.0f);  // Snc held at 0 never syncs
  r.SetInput(2, -1.0f);
  Render(r, types::kRampOsc, 0, 1);
  r.SetInput(2, 1.0f);
  EXPECT_EQ(Render(r, types::kRampOsc, 0, 1)[0], 0.25f + 1.5f * kStep);  // crossed half-way through the sample
  EXPECT_EQ(Render(r, types::kRampOsc, 0, 1)[0], 0.25f + 2.5f * kStep);  // Snc stays high: no second sync
}

TEST(RampOsc, NegativeFrequencyWrapsBelowZeroToTheTop) {
  TBlock r(4, 3, 1, 0.01f);
  r.SetInput(0, -30.0f);
  r.SetInput(1, 1.0f);
  EXPECT_FLOAT_EQ(Render(r, types::kRampOsc, 0, 1)[0], 0.7f);
}

}  // namespace
