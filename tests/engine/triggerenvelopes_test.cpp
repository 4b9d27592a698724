/*
 * Runs the triggered envelopes sample by sample and checks their levels, their timing and the
 * events they send. Tests on TRecorded connect a block's output 0 to Record, which logs value and
 * voice, stamped with gNow; Run advances that clock by one per sample. The other tests read the
 * output through Render or look at the block's slots directly.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "kernel_fixture.h"

using namespace qv;
using namespace qv::test;

namespace {

// Records the events that reach a target: (sample, value).
std::vector<std::pair<int, float>> gEvents;
std::vector<int> gVoices;
int gNow;
void Record(TMem*, int voice, float v) {
  gEvents.emplace_back(gNow, v);
  gVoices.push_back(voice);
}

struct TRecorded : ::testing::Test {
  // gNow is not reset here, so a test that compares event times sets it to 0 itself.
  TRecorded() {
    gEvents.clear();
    gVoices.clear();
  }
  void Listen(TBlock& source) { source.mem->AddEventTarget(kInPlace, 0, Record, target.mem); }
  void Run(TBlock& b, TModuleType type, int samples) {
    TAudioFkt k = FamilyAudioFkt(type, b.mem->IsPoly());
    // The clock moves on after the kernel call, so an event carries the index of the sample that
    // sent it.
    for (int i = 0; i < samples; ++i, ++gNow) k(b.mem);
  }
  TBlock target{0, 1, 1};
};

using HoldEnvelope = TRecorded;

TEST_F(HoldEnvelope, ShortestHoldLasts44SamplesAt44100) {
  TBlock h(2, 6, 1, 1.0f / 44100.0f, 1);
  Listen(h);
  h.Event(66, 0.0f);
  // A time of 0 is 1 ms, or 44.1 samples, cut to 44.
  EXPECT_EQ(h.SlotInt(4), 44);
  h.SetInput(1, 0.7f);
  gNow = 0;
  Run(h, types::kHEnv, 10);
  EXPECT_TRUE(gEvents.empty());
  h.SetInput(0, 1.0f);  // Trig rises and stays up: one trigger
  Run(h, types::kHEnv, 200);
  // Sample 53 is the 44th, counting the trigger's own sample 10 as the first.
  const std::vector<std::pair<int, float>> expected{{10, 0.7f}, {53, 0.0f}};
  EXPECT_EQ(gEvents, expected);
}

TEST_F(HoldEnvelope, HoldLengthInWholeSamples) {
  TBlock h(2, 6, 1, 1.0f / 44100.0f, 1);
  h.Event(66, 60.0f);
  EXPECT_NEAR(h.SlotInt(4), 44100, 1);
  EXPECT_EQ(h.Slot(5), float(h.SlotInt(4)));
  h.Event(66, 400.0f);  // far beyond the counter's range: the longest hold
  // The largest float below 2^31, so the length still fits the counter.
  EXPECT_EQ(h.SlotInt(4), 2147483520);
  // With no rate the division has no finite result; the longest hold has to come out here too.
  h.mem->mRateFactor = 0.0f;
  h.Event(66, 60.0f);
  EXPECT_EQ(h.SlotInt(4), 2147483520);
}

TEST_F(HoldEnvelope, PolyVoicesSendToTheirOwnVoice) {
  TBlock h(2, 6, 2, 1.0f / 44100.0f, 1);
  TBlock voices(0, 1, 2);
  h.mem->AddEventTarget(kInPlace, 0, Record, voices.mem);
  h.SetInput(1, 0.5f);
  // Voice 0 keeps its Trig at 0, so one event, for voice 1, is expected.
  h.SetInput(0, 1, 1.0f);  // only voice 1 triggers
  gNow = 0;
  Run(h, types::kHEnv, 1);
  ASSERT_EQ(gEvents.size(), 1u);
  EXPECT_EQ(gVoices, std::vector<int>{1});
  EXPECT_EQ(h.Slot(0, 1), 0.5f);
  EXPECT_EQ(h.Slot(0, 0), 0.0f);
}

TEST(TriggerEnvelopes, RetriggerNeedsTrigToFallFirst) {
  TBlock d(2, 4, 1, 1.0f / 44100.0f);
  d.Event(68, 40.0f);
  d.SetInput(1, 1.0f);
  d.SetInput(0, 1.0f);
  EXPECT_EQ(Render(d, types::kDEnv, 0, 1)[0], 1.0f);
  EXPECT_LT(Render(d, types::kDEnv, 0, 100).back(), 1.0f);  // still high: no new trigger
  d.SetInput(0, 0.0f);
  Render(d, types::kDEnv, 0, 1);
  // Half the height is enough to trigger; the peak comes from input 1, not from Trig.
  d.SetInput(0, 0.5f);
  EXPECT_EQ(Render(d, types::kDEnv, 0, 1)[0], 1.0f);
}

TEST(TriggerEnvelopes, HoldReleaseHoldsThenDecays) {
  TBlock hr(2, 7, 1, 1.0f / 1000.0f);
  hr.Event(66, 20.0f);  // 10 ms: 10 samples at 1 kHz
  hr.Event(70, 40.0f);
  hr.SetInput(1, 2.0f);
  hr.SetInput(0, 1.0f);
  const auto out = Render(hr, types::kHrEnv, 0, 14);
  EXPECT_EQ(out[0], 2.0f);
  // Eleven outputs stay at the top: the trigger's sample and the 10 samples of hold. The decay
  // shows first in out[11].
  EXPECT_EQ(out[10], 2.0f);
  EXPECT_LT(out[11], 2.0f);
}

TEST(TriggerEnvelopes, AttackDecayRetriggersFromTheCurrentValue) {
  TBlock ad(2, 8, 1, 1.0f / 1000.0f);
  ad.Event(67, 20.0f);  // 10 samples to the top
  ad.Event(68, 40.0f);
  ad.SetInput(1, 1.0f);
  ad.SetInput(0, 1.0f);
  auto out = Render(ad, types::kAdEnv, 0, 40);
  // The attack rises by 0.1 per sample, so the fifth sample is at 0.5.
  EXPECT_NEAR(out[4], 0.5f, 1e-4f);
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), 1.0f);
  const float current = out.back();
  ad.SetInput(0, 0.0f);
  Render(ad, types::kAdEnv, 0, 1);
  ad.SetInput(0, 1.0f);
  // Above the old value but below the top: the attack goes on from where the decay stood.
  EXPECT_GT(Render(ad, types::kAdEnv, 0, 1)[0], current);
  EXPECT_LT(ad.Slot(5), 1.0f);
}

using RampEnvelope = TRecorded;

TEST_F(RampEnvelope, WalksThroughItsStagesAndReportsEach) {
  TBlock e(0, 12, 1, 1.0f / 1000.0f, 1);
  Listen(e);
  for (int id : {73, 74, 75, 78}) e.Event(id, 20.0f);  // every ramp 10 samples
  e.Event(79, 1.0f);
  e.Event(80, 0.5f);
  e.Event(81, 0.2f);
  gNow = 0;
  e.Event(65, 0.8f);
  Run(e, types::kRampEnv4, 100);
  ASSERT_EQ(gEvents.size(), 4u);
  const float stages[] = {1, 2, 3, 4};
  // A ramp of 10 samples needs an 11th to pass its target, so the stages start 11 samples apart.
  const int when[] = {0, 11, 22, 33};  // each ramp passes its target in its 11th sample
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(gEvents[size_t(i)].second, stages[i]);
    EXPECT_NEAR(gEvents[size_t(i)].first, when[i], 1);
  }
  // The third level times the gate value: 0.2 * 0.8.
  EXPECT_FLOAT_EQ(e.Slot(1), 0.16f);
  gEvents.clear();
  e.Event(65, 0.0f);
  Run(e, types::kRampEnv4, 20);
  ASSERT_EQ(gEvents.size(), 2u);
  // The release reports -1 when it starts and 0 when it has ended.
  EXPECT_EQ(gEvents[0].second, -1.0f);
  EXPECT_EQ(gEvents[1].second, 0.0f);
  EXPECT_EQ(e.Slot(1), 0.0f);
}

TEST(RampEnvelopeLevels, KeepApartFromTheirNeighbours) {
  TBlock e(0, 16, 1);
  e.Event(79, 0.0f);
  // A level stays at least 0.004 from its neighbour, here the 0 before it, and on the side it was
  // set to.
  EXPECT_EQ(e.Slot(7), 0.004f);
  e.Event(79, -0.001f);
  EXPECT_EQ(e.Slot(7), -0.004f);
  e.Event(79, 0.499f);
  e.Event(80, 0.5f);
  // Pushed up from the first level: 0.499 + 0.004.
  EXPECT_FLOAT_EQ(e.Slot(9), 0.503f);
  e.Event(81, 0.9f);
  e.Event(80, 0.899f);  // the level after decides last
  // Here the third level pushes down: 0.9 - 0.004.
  EXPECT_FLOAT_EQ(e.Slot(9), 0.896f);
}

}  // namespace
