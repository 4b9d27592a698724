// The Grain Cloud's random numbers: the sequence, its seeding and the draws.
#include "sampling/grainrandom.h"

#include <gtest/gtest.h>

#include <array>

using namespace qv::sampling;

namespace {

TEST(GrainRandom, TheSequenceFromSeedOneAndItsSeeding)
{
    SeedRandom(1);
    // One step takes the seed from 1 to 16807, and the draw is that seed over 2147483647.
    EXPECT_FLOAT_EQ(float(RandomUnit()), 7.826369e-06f);
    EXPECT_EQ(RandomSeed(), 16807u);
    // 2147483646 is -1 modulo 2147483647, so the step gives 2147483647 - 16807.
    EXPECT_EQ(NextRandom(2147483646u), 2147466840u) << "the product is formed in 64 bits";

    // A seed of 0 would stay 0 under multiplication, so it is replaced by 1.
    SeedRandom(0);
    EXPECT_EQ(RandomSeed(), 1u) << "a clock of 0 seeds 1";
    EnsureRandomSeeded();
    EXPECT_GT(RandomSeed(), 1u) << "1 counts as unseeded";
    SeedRandom(12345);
    EnsureRandomSeeded();
    EXPECT_EQ(RandomSeed(), 12345u) << "a seeded sequence is left alone";
}

TEST(GrainRandom, StepsAndBipolarDrawsAdvanceTheSeedAsTheyShould)
{
    SeedRandom(99);
    EXPECT_EQ(RandomStep(5.0f, 1), 0.0);
    EXPECT_EQ(RandomStep(5.0f, 0), 0.0);
    EXPECT_EQ(RandomSeed(), 99u) << "no draw below two steps";
    // An amplitude of 0 still uses up one draw, unlike a step count below two.
    EXPECT_EQ(RandomBipolar(0.0f), 0.0);
    EXPECT_EQ(RandomSeed(), NextRandom(99));
    const uint32_t before = RandomSeed();
    RandomStep(1.0f, 4);
    // A stepped draw advances the seed twice.
    EXPECT_EQ(RandomSeed(), NextRandom(NextRandom(before)));
    for (int i = 0; i < 1000; ++i) {
        const double v = RandomBipolar(3.0f);
        ASSERT_GE(v, -3.0);
        ASSERT_LT(v, 3.0);
    }
}

TEST(GrainRandom, TwoStepsGiveMinusXZeroOrXAboutTwoFiveAndTwoNinthsOfTheTime)
{
    SeedRandom(4711);
    std::array<int, 3> counts{};
    constexpr int kDraws = 90000;
    for (int i = 0; i < kDraws; ++i) {
        const double v = RandomStep(2.0f, 2);
        ASSERT_TRUE(v == -2.0 || v == 0.0 || v == 2.0) << v;
        // Maps -2, 0 and 2 to the indices 0, 1 and 2.
        ++counts[size_t(v / 2.0 + 1.0)];
    }
    // The expected counts are 20000, 50000 and 20000; 600 is about four standard deviations, and
    // the fixed seed makes every run count the same.
    EXPECT_NEAR(counts[0], kDraws * 2 / 9, 600);
    EXPECT_NEAR(counts[1], kDraws * 5 / 9, 600);
    EXPECT_NEAR(counts[2], kDraws * 2 / 9, 600);
}

} // namespace
