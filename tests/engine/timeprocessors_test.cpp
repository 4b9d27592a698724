// Time processors and the converters that turn audio into events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "engine/polyevent.h"
#include "kernel_fixture.h"

using namespace qv;
using namespace qv::test;

namespace {

TEST(Quantizer, RoundsHalfAwayFromZeroAndPassesAtStepZero) {
  TBlock b(2, 2, 1);
  // Each row is step, input, output and error, the error being output minus input. -0.375 / 0.25
  // is -1.5, which rounds to -2 and gives -0.5 with an error of -0.125. 1e20 has to pass unchanged
  // although its quotient is far beyond the range of an int.
  for (auto [step, in, out, err] : {std::tuple{0.25f, -0.375f, -0.5f, -0.125f}, {0.25f, 0.375f, 0.5f, 0.125f},
                                    {0.25f, 0.2f, 0.25f, 0.05f}, {0.25f, -0.1f, 0.0f, 0.1f},
                                    {0.0f, 0.3f, 0.3f, 0.0f}, {0.5f, 1e20f, 1e20f, 0.0f}}) {
    b.SetInput(0, in);
    b.SetInput(1, step);
    Render(b, types::kQuantizer, 0, 1);
    EXPECT_FLOAT_EQ(b.Slot(0), out) << step << " " << in;
    EXPECT_NEAR(b.Slot(1), err, 1e-6f) << step << " " << in;
  }
}

TEST(SlewLimiter, ALimitOfZeroHoldsThatDirection) {
  // The last argument is the time per sample, 1 ms here. The block keeps its state between Render
  // calls, so each call goes on from the last output of the one before.
  TBlock b(3, 1, 1, 1.0f / 1000.0f);
  b.SetInput(0, 1.0f);
  b.SetInput(2, 100.0f);
  EXPECT_EQ(Render(b, types::kSlewLimiter, 0, 10).back(), 0.0f);  // Up = 0
  b.SetInput(1, 100.0f);
  EXPECT_FLOAT_EQ(Render(b, types::kSlewLimiter, 0, 5).back(), 0.5f);  // 0.1 per sample
  EXPECT_EQ(Render(b, types::kSlewLimiter, 0, 10).back(), 1.0f);       // and no overshoot
  b.SetInput(0, -1.0f);
  b.SetInput(2, 0.0f);
  EXPECT_EQ(Render(b, types::kSlewLimiter, 0, 10).back(), 1.0f);  // Dn = 0
}

TEST(SampleHold, SamplesOnTheFirstRiseOnly) {
  TBlock b(2, 2, 1);
  b.SetInput(1, 0.4f);
  b.SetInput(0, 1.0f);
  EXPECT_EQ(Render(b, types::kSampleHold, 1, 1)[0], 0.4f);
  b.SetInput(1, 0.7f);
  EXPECT_EQ(Render(b, types::kSampleHold, 1, 3).back(), 0.4f);  // still high: held
  b.SetInput(0, 0.0f);
  // The kernel has to see one low sample, otherwise the next high would not be a new rise.
  Render(b, types::kSampleHold, 1, 1);
  b.SetInput(0, 1.0f);
  EXPECT_EQ(Render(b, types::kSampleHold, 1, 1)[0], 0.7f);
}

TEST(PeakDetect, ReleaseFasterThanASampleFollowsTheMagnitude) {
  TBlock b(1, 2, 1, 1.0f / 44100.0f);
  // The release works out at about 227 per sample, so the stored decay factor is limited to 0
  // instead of going negative, and nothing of the old peak remains.
  GetEventFkt(1, 68)(b.mem, 0, -80.0f);  // 10^4 * 1000 per second: more than one per sample
  EXPECT_EQ(b.Slot(1), 0.0f);
  for (float x : {-0.8f, 0.3f, -0.1f}) {
    b.SetInput(0, x);
    EXPECT_FLOAT_EQ(Render(b, types::kPeakDetect, 0, 1)[0], std::fabs(x));
  }
}

// An input that crosses zero every sample: the first low phase lasts C- + 2 crossings, then the
// phases last C+ and C- crossings.
TEST(FreqDivider, CountsZeroCrossings) {
  TBlock b(4, 5, 1);
  b.SetInput(1, 2.0f);
  b.SetInput(2, 2.0f);
  b.SetInput(3, 0.5f);
  std::vector<float> out;
  for (int t = 0; t < 13; ++t) {
    // The sign changes with each sample, so counts of crossings can be read as counts of samples.
    b.SetInput(0, t % 2 ? -1.0f : 1.0f);
    out.push_back(Render(b, types::kDivider, 1, 1)[0]);
  }
  // From the eighth sample on the output alternates between two samples at -0.5 and two at 0.5,
  // the counts on inputs 1 and 2.
  const std::vector<float> expected = {0, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, -0.5f, -0.5f};
  EXPECT_EQ(out, expected);
}

TEST(EventDelay, ALaterEventReplacesAWaitingOne) {
  TSendingBlock d(types::kEventDelay, 1, 4, 1, 1000.0f / 44100.0f);
  d.SetInput(0, 1.0f);  // 1 ms = 44.1 samples
  d.Event(61, 1.0f);
  EXPECT_TRUE(d.Run(10).empty());
  // Sent 10 samples into the first wait, which would have ended during the next Run.
  d.Event(61, 2.0f);
  const auto sent = d.Run(100);
  ASSERT_EQ(sent.size(), 1u);
  // Samples are counted from the start of this Run, so the full delay starts over with the second
  // event; 45 is the first whole sample past 44.1.
  EXPECT_EQ(sent[0], (TSentEvent{45, 0, 2.0f}));
}

TEST(AToEPerm, SendsFTimesPerSecond) {
  TSendingBlock p(types::kAToEPerm, 2, 2, 1, 2.0f / 44100.0f);
  p.SetInput(0, 200.0f);
  p.SetInput(1, 0.3f);
  const auto sent = p.Run(44100);
  EXPECT_NEAR(double(sent.size()), 200.0, 1.0);
  for (size_t i = 1; i < sent.size(); ++i) {
    const int gap = sent[i].sample - sent[i - 1].sample;
    // 44100 / 200 is 220.5 samples, so the gaps have to mix 220 and 221 to keep the rate.
    EXPECT_TRUE(gap == 220 || gap == 221) << gap;
    EXPECT_EQ(sent[i].value, 0.3f);
  }
}

TEST(AToETrigAndAToGate, SendOnEdges) {
  TSendingBlock trig(types::kAToETrig, 2, 2, 1, 1.0f);
  TSendingBlock gate(types::kAToGate, 2, 2, 1, 1.0f);
  TSentEvents trigSent, gateSent;
  for (int t = 0; t < 8; ++t) {
    // High at samples 2, 3 and 6: one pulse of two samples and one of a single sample.
    const float c = t == 2 || t == 3 || t == 6 ? 1.0f : 0.0f;
    for (TSendingBlock* m : {&trig, &gate}) {
      m->SetInput(0, c);
      m->SetInput(1, 0.1f * float(t));
    }
    // Each Run(1) counts its samples from 0 again, so the event is stored with the loop's own
    // time.
    for (TSentEvent e : trig.Run(1)) trigSent.push_back({t, e.out, e.value});
    for (TSentEvent e : gate.Run(1)) gateSent.push_back({t, e.out, e.value});
  }
  EXPECT_EQ(trigSent, (TSentEvents{{2, 0, 0.2f}, {6, 0, 0.6f}}));
  // The gate also sends 0 when the control falls, at 4 and 7. Neither module sends at 3, where the
  // control merely stays high.
  EXPECT_EQ(gateSent, (TSentEvents{{2, 0, 0.2f}, {4, 0, 0.0f}, {6, 0, 0.6f}, {7, 0, 0.0f}}));
}

TEST(AToGate, PolyVoicesSendToTheirOwnVoice) {
  TSendingBlock gate(types::kAToGate, 2, 2, 1, 1.0f, 3);
  gate.SetInput(0, 1, 1.0f);
  gate.SetInput(1, 1, 0.5f);
  gate.kernel(gate.mem);
  // The log holds target, voice and value. Voices 0 and 2 have no edge and so send nothing.
  EXPECT_EQ(TEventBench::sLog, (std::vector<TReceived>{{gate.targets[0], 1, 0.5f}}));
  TEventBench::sLog.clear();
  gate.SetInput(0, 1, 0.0f);
  gate.kernel(gate.mem);
  EXPECT_EQ(TEventBench::sLog, (std::vector<TReceived>{{gate.targets[0], 1, 0.0f}}));
}

// Geiger: P at `pitch` and Rnd at `randomness`; the samples between clicks.
std::vector<int> GeigerIntervals(float pitch, float randomness, int clicks) {
  TSendingBlock g(types::kGeiger, 0, 5, 3, 1.0f / 44100.0f);
  // The register of the random generator; a fixed seed makes the intervals repeatable.
  g.mem->mPosition = std::int32_t(kRandomSeed);
  g.Event(219, pitch);
  g.Event(220, randomness);
  std::vector<int> intervals;
  int last = -1;
  // The sample limit ends the loop if the clicks stop; the result is then shorter than asked for.
  for (int t = 0; int(intervals.size()) < clicks && t < 10'000'000; ++t) {
    g.kernel(g.mem);
    if (g.Slot(1) == 1.0f) {
      // The first click only starts the count, since the wait before it does not run from click to
      // click.
      if (last >= 0) intervals.push_back(t - last);
      last = t;
    }
  }
  return intervals;
}

TEST(Geiger, RegularAtFullRandomnessRandomAroundTheSameMeanAtNone) {
  // Pitch 93 is 1760 Hz: a click probability of about 0.04 per sample.
  const double mean = 44100.0 / 1760.0;
  const auto regular = GeigerIntervals(93.0f, 1.0f, 50);
  for (int i : regular) EXPECT_EQ(i, regular[0]);
  EXPECT_NEAR(regular[0], mean, 1.0);
  const auto random = GeigerIntervals(93.0f, 0.0f, 4000);
  double sum = 0;
  for (int i : random) sum += i;
  // The mean is about 25 samples. Over 4000 draws its statistical error is around 0.4, well inside
  // the allowed 2.5.
  EXPECT_NEAR(sum / double(random.size()), mean, 0.1 * mean);
  EXPECT_NE(*std::min_element(random.begin(), random.end()), *std::max_element(random.begin(), random.end()));
}

TEST(Geiger, AtTheSampleRateClicksEverySample) {
  for (int i : GeigerIntervals(150.0f, 0.0f, 20)) EXPECT_EQ(i, 1);  // pitch 150 is 45 kHz
}

TEST(Geiger, ADrawOfZeroWaitsTheLongestFiniteInterval) {
  TSendingBlock g(types::kGeiger, 0, 5, 3, 1.0f / 44100.0f);
  g.mem->mPosition = std::int32_t(0xFFF0000Fu);  // bits 4 to 19 clear: the fourth shift draws 0
  // The negated mean interval: a wait is this value times the logarithm of the draw.
  g.Slot(3) = -10.0f;
  EXPECT_EQ(g.Run(1), (TSentEvents{{0, 2, 1.0f}}));
  // The smallest draw other than 0 is 1 / 65536, whose logarithm is about -11.09, so the wait is
  // int(110.9 + 0.5) = 111 samples. The logarithm of 0 would be infinite.
  const int longest = int(-10.0 * std::log(1.5259e-05) + 0.5);  // the draw of 1
  EXPECT_EQ(g.SlotInt(0), longest);
  EXPECT_TRUE(g.Run(longest - 1).empty());
  EXPECT_EQ(g.Run(1).size(), 1u);
}

TEST(Geiger, ClicksOnPastTheRegistersDrawOfZero) {
  // From the seed, the 35,893rd draw is 0: at P 100 (2.6 kHz) and Rnd 0.5 about 13 s in.
  const auto intervals = GeigerIntervals(100.0f, 0.5f, 40'000);
  // A generator stuck at the zero draw would run into the sample limit and return fewer intervals.
  ASSERT_EQ(intervals.size(), 40'000u);
  // The mean at this pitch is about 16.7 samples. Even the smallest draw stretches it only by
  // 11.09, to about 185.
  EXPECT_LE(*std::max_element(intervals.begin(), intervals.end()), 200);
}

// A wait longer than the settings could draw (after a fault, a slow rate or a wild randomness) is
// drawn anew when they change; at P of the sample rate or above the next sample clicks.
TEST(Geiger, NewSettingsCutAWaitLongerThanTheyGive) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN(), kInf = std::numeric_limits<float>::infinity();
  struct TCase {
    int id;
    float wild, sane;
    int firstClickWithin;
  } const cases[] = {
      {219, kNaN, 100.0f, 200}, {219, -kInf, 100.0f, 200}, {219, -1e30f, 100.0f, 200},
      {219, 0.0f, 150.0f, 1},   {220, 1e30f, 0.5f, 200},   {220, -kInf, 0.5f, 200},
  };
  for (const TCase& c : cases) {
    TSendingBlock g(types::kGeiger, 0, 5, 3, 1.0f / 44100.0f);
    g.mem->mPosition = std::int32_t(kRandomSeed);
    g.Event(219, 100.0f);
    g.Event(220, 0.5f);
    g.Event(c.id, c.wild);
    g.Run(1'000);
    // The remaining wait has to be longer than the click limit below, or a click could come
    // without a new draw and the case would prove nothing.
    ASSERT_GT(g.SlotInt(0), 1'000) << "input " << c.id << " at " << c.wild << " waits no longer than it should";
    g.Event(c.id, c.sane);
    const TSentEvents clicks = g.Run(c.firstClickWithin);
    EXPECT_FALSE(clicks.empty()) << "input " << c.id << " from " << c.wild << " to " << c.sane;
  }
  TSendingBlock g(types::kGeiger, 0, 5, 3, 1.0f / 44100.0f);
  g.Event(219, 150.0f);
  EXPECT_EQ(g.Run(50).size(), 50u);  // a click on every sample
}

}  // namespace
