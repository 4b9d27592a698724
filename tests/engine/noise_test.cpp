/*
 * Checks the noise and random kernels from a fixed seed in mPosition, which serves as their shift
 * register, so exact bits and levels can be expected.
 */
#include <gtest/gtest.h>

#include "kernel_fixture.h"

using namespace qv;
using namespace qv::test;

namespace {

TEST(Noise, RestartsTheSameBitSequenceAfterARefresh) {
  TBlock b(1, 1, 1);
  b.SetInput(0, 2.0f);
  b.mem->mPosition = std::int32_t(kRandomSeed);
  // The output swings by half the amplitude input, so 2 gives plus or minus 1.
  const std::vector<float> expected{-1, 1, -1, -1, -1, -1, -1, 1};
  EXPECT_EQ(Render(b, types::kNoise, 0, 8), expected);
}

TEST(Noise, PolyVoicesDrawFromOneRegisterInVoiceOrder) {
  TBlock mono(1, 1, 1), poly(1, 1, 4);
  mono.SetInput(0, 1.0f);
  poly.SetInput(0, 1.0f);
  mono.mem->mPosition = poly.mem->mPosition = std::int32_t(kRandomSeed);
  // Ten samples of four voices use 40 bits: voice v at sample t must get bit 4t + v.
  const auto serial = Render(mono, types::kNoise, 0, 40);
  TAudioFkt k = FamilyAudioFkt(types::kNoise, true);
  for (int t = 0; t < 10; ++t) {
    k(poly.mem);
    for (int v = 0; v < 4; ++v) EXPECT_EQ(poly.Slot(0, v), serial[size_t(4 * t + v)]);
  }
}

TEST(Random, FirstLevelAfterARefreshAndLevelsStayInRange) {
  TBlock b(1, 4, 1, 2.0f / 44100.0f);
  b.SetInput(0, 1.0f);
  b.mem->mPosition = std::int32_t(kRandomSeed);
  // 4410 times the rate factor 2 / 44100 is 0.2 a sample, and a period spans 2.
  b.Slot(0) = 4410.0f;  // a new level every 10 samples
  const auto out = Render(b, types::kRandom, 3, 10);
  EXPECT_NEAR(out[9], 0.007918f, 1e-6f);
  for (float v : Render(b, types::kRandom, 3, 20000)) {
    EXPECT_GE(v, -1.0f);
    EXPECT_LT(v, 1.0f);
  }
}

TEST(Random, AtZeroHertzHoldsItsLevel) {
  TBlock b(1, 4, 1, 2.0f / 44100.0f);
  b.SetInput(0, 1.0f);
  b.Slot(2) = 0.3f;
  // A pitch this low gives a rate of 0, so no new level is ever drawn.
  b.Event(34, -1000.0f);
  for (float v : Render(b, types::kRandom, 3, 1000)) EXPECT_EQ(v, 0.3f);
}

}  // namespace
