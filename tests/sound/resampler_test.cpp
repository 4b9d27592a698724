#include "sound/resampler.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qv;

namespace {

// One stream of `channels` channels converted in blocks.
struct TStream {
    explicit TStream(int channels) : in(size_t(channels)), out(size_t(channels)) {}

    // Converts the block (the same samples in every channel) and answers
    // channel 0's outputs; every channel must give the same.
    std::vector<float> Convert(const std::vector<float>& block, int a, int b)
    {
        std::vector<const float*> src;
        std::vector<float*> dst;
        for (size_t c = 0; c < in.size(); ++c) {
            in[c] = block;
            out[c].assign(block.size() * 4 + 4, -99.0f);
            src.push_back(in[c].data());
            dst.push_back(out[c].data());
        }
        int n = resampler.Process(src.data(), dst.data(), int(block.size()), int(in.size()), a, b);
        for (size_t c = 1; c < in.size(); ++c)
            EXPECT_EQ(std::vector<float>(out[c].begin(), out[c].begin() + n),
                      std::vector<float>(out[0].begin(), out[0].begin() + n));
        return {out[0].begin(), out[0].begin() + n};
    }

    TResampler resampler;
    std::vector<std::vector<float>> in, out;
};

} // namespace

TEST(Resampler, OneToOneCopiesExactly)
{
    TStream s(2);
    std::vector<float> block = {0.1f, -0.7f, 1e-20f, 3.0f, 0.25f};
    EXPECT_EQ(s.Convert(block, 1, 1), block);
}

TEST(Resampler, HalvingCarriesItsPhaseAcrossOddBlocks)
{
    TStream pieces(2), whole(2);
    std::vector<float> a = {1, 2, 3, 4, 5}, b = {6, 7, 8, 9, 10};
    std::vector<float> first = pieces.Convert(a, 1, 2);
    EXPECT_EQ(first.size(), 2u);
    std::vector<float> second = pieces.Convert(b, 1, 2);
    EXPECT_EQ(second.size(), 3u);   // the phase-1 sample of the first block completes here
    first.insert(first.end(), second.begin(), second.end());
    std::vector<float> all = a;
    all.insert(all.end(), b.begin(), b.end());
    EXPECT_EQ(first, whole.Convert(all, 1, 2));
    // ((v + H1) * 0.5 + H0) * 0.5 on the pair (1, 2) with an empty history.
    EXPECT_FLOAT_EQ(first[0], ((2 + 0) * 0.5f + 1) * 0.5f);
}

TEST(Resampler, ConstantStaysAtOneForEveryRatio)
{
    const int ratios[][2] = {{1, 1}, {1, 2}, {2, 1}, {1, 3}, {3, 1}, {2, 3}, {3, 2}, {3, 4}, {4, 3}, {4, 1}, {1, 4}};
    for (auto [a, b] : ratios) {
        SCOPED_TRACE(testing::Message() << a << ":" << b);
        TStream s(3);
        std::vector<float> ones(48, 1.0f);
        s.Convert(ones, a, b);   // fills the history
        std::vector<float> out = s.Convert(ones, a, b);
        EXPECT_EQ(int(out.size()), 48 * a / b);
        for (float x : out)
            EXPECT_NEAR(x, 1.0f, 0.001f);
    }
}

TEST(Resampler, UnreducedRatioActsAsReduced)
{
    TStream reduced(1), unreduced(1);
    std::vector<float> block = {0.5f, -1.0f, 0.25f, 0.75f, 0.0f, 1.0f};
    EXPECT_EQ(unreduced.Convert(block, 18, 12), reduced.Convert(block, 3, 2));
}

TEST(Resampler, UnsupportedRatioWritesNothingAndKeepsItsState)
{
    TStream s(1);
    std::vector<float> block = {1, 2, 3};
    EXPECT_TRUE(s.Convert(block, 5, 4).empty());
    EXPECT_EQ(s.out[0][0], -99.0f);
    // The phase did not move: a following 1:2 call starts at phase 0.
    EXPECT_EQ(s.Convert({1, 2}, 1, 2).size(), 1u);
}

TEST(Resampler, ResetStartsANewStream)
{
    TStream s(1), fresh(1);
    s.Convert({9, 9, 9}, 1, 2);
    s.resampler.Reset();
    EXPECT_EQ(s.Convert({1, 2, 3, 4}, 1, 2), fresh.Convert({1, 2, 3, 4}, 1, 2));
}
