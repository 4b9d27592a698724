// The Ladder and Mirelo filters: kernel choice, gain and feedback limits, self-oscillation within
// the clipping curves' bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "filtertest.h"

using namespace qv;
using namespace qv::test;

namespace {

// Event ids passed to Send, one pitch and one resonance id per filter; the F variant has its own
// pitch id.
constexpr int kLadderPitch = 222, kLadderFPitch = 232, kLadderReson = 223, kMireloPitch = 233,
              kMireloReson = 234;
// Slots holding the stage outputs: stages 1 to 3 lie side by side in slots 10 to 12, but stage 4
// is in slot 5, so kLp1 + n reaches no further than n = 2.
constexpr int kLp1 = 10, kLp4 = 5;

// A mono Ladder Filter with its kernel.
struct TLadder : TBlock {
  TLadder(int quality, bool distortion, float pitch, float res)
      : TBlock(1, 13, 1, kRate6283), kernel(GetLadderAudioFkt(types::kLadder.number, quality, distortion, false)) {
    SetType(types::kLadder);
    Send(*this, kLadderPitch, pitch);
    Send(*this, kLadderReson, res);
  }
  // Steps the kernel one sample at a time and keeps the chosen slot after each step. The filter
  // memory is not cleared, so a second call continues where the first ended.
  std::vector<float> Run(int samples, int slot = kLp4) {
    std::vector<float> out;
    for (int t = 0; t < samples; ++t) {
      kernel(mem);
      out.push_back(Slot(slot));
    }
    return out;
  }
  TAudioFkt kernel;
};

// Quality above 2 falls back to 2, and without distortion 1 and 2 share one kernel. That leaves
// five different kernels for each type and voice mode.
TEST(Ladder, KernelChoiceByQualityAndDistortion) {
  for (int type : {types::kLadder.number, types::kLadderF.number})
    for (bool poly : {false, true}) {
      SCOPED_TRACE(testing::Message() << type << (poly ? " poly" : " mono"));
      auto at = [&](int quality, bool distortion) {
        return GetLadderAudioFkt(type, quality, distortion, poly);
      };
      EXPECT_EQ(at(1, false), at(2, false));
      EXPECT_EQ(at(3, false), at(2, false));
      EXPECT_EQ(at(3, true), at(2, true));
      const TAudioFkt distinct[] = {at(0, false), at(1, false), at(0, true), at(1, true), at(2, true)};
      for (TAudioFkt a : distinct) {
        EXPECT_NE(a, nullptr);
        // Each pointer must be found once, itself, so no two of the five can be equal.
        EXPECT_EQ(std::count(std::begin(distinct), std::end(distinct), a), 1);
      }
    }
  EXPECT_EQ(GetLadderAudioFkt(220, 0, false, false), nullptr);
}

// Every stage has gain 1 at 0 Hz, so without resonance a constant passes all four.
TEST(Ladder, PassesAConstantAtEveryQuality) {
  for (int quality = 0; quality < 3; ++quality) {
    SCOPED_TRACE(quality);
    // Resonance 0 removes the feedback, and 2000 samples give the stages time to settle on the
    // input.
    TLadder l(quality, false, 90.0f, 0.0f);
    l.SetInput(0, 0.5f);
    l.Run(2000);
    for (int slot : {kLp1, kLp1 + 1, kLp1 + 2, kLp4}) EXPECT_NEAR(l.Slot(slot), 0.5f, 1e-4f);
  }
}

TEST(Ladder, FeedbackStopsAt39WithoutDistortion) {
  for (int quality = 0; quality < 3; ++quality) {
    SCOPED_TRACE(quality);
    // With k = 4 Res these two give 3.9 and 4.2. The kernel must use no more than 3.9, so the
    // second has to behave as the first.
    TLadder capped(quality, false, 70.0f, 0.975f), beyond(quality, false, 70.0f, 1.05f);
    EXPECT_EQ(beyond.Slot(9), 4.2f);  // the handler keeps k = 4 Res
    capped.SetInput(0, 1.0f);
    beyond.SetInput(0, 1.0f);
    // Exact equality over the whole run: a limit that differed even slightly would show up as the
    // feedback builds.
    EXPECT_EQ(capped.Run(3000), beyond.Run(3000));
  }
}

TEST(Ladder, QualityTwoIsQualityOneWithoutDistortion) {
  TLadder one(1, false, 100.0f, 0.9f), two(2, false, 100.0f, 0.9f);
  for (TLadder* l : {&one, &two}) l->SetInput(0, 0.3f);
  // Stage 2 is compared, an inner stage, so a difference would show before the last stage is
  // reached.
  EXPECT_EQ(one.Run(500, kLp1 + 1), two.Run(500, kLp1 + 1));
}

// Silent input with distortion and Res above 1: the denormal guard is enough to start the
// oscillation, which the clipping holds within 3.5 (stage 4) or 25 (every stage at quality 2).
TEST(Ladder, SelfOscillationStaysWithinTheClippingBounds) {
  for (int quality = 0; quality < 3; ++quality)
    for (float res : {1.05f, 4.0f}) {
      SCOPED_TRACE(testing::Message() << "quality " << quality << ", Res " << res);
      TLadder l(quality, true, 100.0f, res);
      const float bound = quality == 2 ? 25.0f : 3.5f;
      float peak = 0.0f;
      // The kernel is called directly instead of through Run because the inner stages have to be
      // looked at after every sample, not just the one slot Run collects.
      for (int t = 0; t < 20000; ++t) {
        l.kernel(l.mem);
        peak = std::max(peak, std::fabs(l.Slot(kLp4)));
        // The bound covers stages 1 to 3 at quality 2 alone, where every stage clips; at the lower
        // qualities just the last stage has a known bound.
        if (quality == 2) {
          for (int s = kLp1; s < kLp1 + 3; ++s) ASSERT_LE(std::fabs(l.Slot(s)), bound) << t;
        }
      }
      EXPECT_LE(peak, bound);
      EXPECT_GT(peak, 0.3f);  // it does oscillate
    }
}

TEST(Ladder, CutoffLimits) {
  // Type 210 holds g at 1.57; quality 0 runs at 0.785, as the half-steps do.
  TLadder high(0, false, 135.0f, 0.0f), capped(0, false, 0.0f, 0.0f);
  EXPECT_EQ(high.Slot(8), 1.57f);
  capped.Slot(8) = 0.785f;
  for (TLadder* l : {&high, &capped}) l->SetInput(0, 1.0f);
  EXPECT_EQ(high.Run(50), capped.Run(50));

  // Type 219: a negative F that takes g below 0 stops the stages; they keep their values.
  TBlock f(2, 13, 1, kRate6283);
  Send(f, kLadderFPitch, 60.0f);
  f.SetInput(0, 1.0f);
  TAudioFkt k = GetLadderAudioFkt(219, 0, false, false);
  // Charge the stages first, so that there is a value other than zero to be held.
  for (int t = 0; t < 100; ++t) k(f.mem);
  f.SetInput(1, -100000.0f);
  k(f.mem);
  // Read after one sample with the new F, so the comparison covers only samples in which g is
  // already below 0.
  const float held = f.Slot(kLp4);
  for (int t = 0; t < 100; ++t) k(f.mem);
  EXPECT_NEAR(f.Slot(kLp4), held, 1e-6f);
}

TEST(Ladder, ResonanceEventsKeepTheFeedbackFinite) {
  struct {
    // NaN and negative Res both end at k = 0. Infinity ends at 4000, which is 4 Res for a Res of
    // 1000, and 0.25 gives the plain 4 * 0.25 = 1.
    float res, k;
  } cases[] = {{std::numeric_limits<float>::quiet_NaN(), 0.0f},
               {-1.0f, 0.0f},
               {std::numeric_limits<float>::infinity(), 4000.0f},
               {0.25f, 1.0f}};
  for (const auto& c : cases) {
    TLadder l(0, true, 60.0f, c.res);
    EXPECT_EQ(l.Slot(9), c.k) << c.res;
  }
}

// Res is held to 0..1, NaN counting as 0. The q1 values fit two lines that meet at Res 0.5: 1.76 -
// 2.32 Res below it, so 0.25 gives 1.18, and a flatter one from 0.6 down to 0.12 above it. The q2
// values fit 0.4 + 0.8 q1, so 0.6 gives 0.88.
TEST(Mirelo, ResonanceBendsIntoDampingAndCeiling) {
  struct {
    float res, q1, q2, ceiling;
  } cases[] = {
      {1.0f, 0.12f, 0.496f, 1.41130f},  {2.0f, 0.12f, 0.496f, 1.41130f},
      {0.5f, 0.6f, 0.88f, 1.0f},    {0.25f, 1.18f, 1.344f, 0.84929f},
      {-3.0f, 1.76f, 1.808f, 0.7352f},  {std::numeric_limits<float>::quiet_NaN(), 1.76f, 1.808f, 0.7352f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.res);
    TBlock b(2, 13, 1, kRate6283);
    Send(b, kMireloReson, c.res);
    EXPECT_NEAR(b.Slot(4), c.q1, 1e-5f);
    EXPECT_NEAR(b.Slot(9), c.q2, 1e-5f);
    EXPECT_NEAR(b.Slot(3), c.ceiling, 1e-5f);
    // The ceiling is kept in two slots, and one event has to update both.
    EXPECT_EQ(b.Slot(8), b.Slot(3));
  }
}

TEST(Mirelo, FeedbackSaturates) {
  TBlock b(2, 13, 1, kRate6283);
  Send(b, kMireloPitch, 60.0f);
  Send(b, kMireloReson, 0.5f);
  // Both signs run on the same block, so the second pass starts from the positive limit and must
  // reach the negative one within 200 samples.
  for (float in : {1e4f, -1e4f}) {
    b.SetInput(0, in);
    Render(b, types::kMirelo, 6, 200);
    EXPECT_EQ(b.Slot(10), in > 0 ? 0.2667f : -0.2667f);
  }
}

}  // namespace
