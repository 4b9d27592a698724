// The Grain Delay: following its input at Dly 0, shifting a sine by the
// ratio of its pitch, grain starts and their "Dly" events, heads that never
// run past the write position, and rings without a buffer (one per voice) or
// past 2^31 samples.
#include "sampling/binding.h"
#include "sampling/selection.h"
#include "sampling/statelayout.h"

#include "playedmodule.h"
#include "samplefixture.h"
#include "sound/delaybuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using namespace qv;
using namespace qv::sampling;
using namespace qv::test;

namespace {

constexpr int kShiftPitch = 1, kDelay = 2, kGrain = 3, kSmooth = 4;
constexpr float kSamplesPerMs = 44.1f;
constexpr double kRate = 44100.0;
using GD = TGrainDelaySlot;

// Runs the quality's mono kernel over the input, answering the L output of every tick.
std::vector<float> PlayMono(TSampleBlock& block, int quality, const std::vector<float>& in)
{
    const TAudioFkt kernel = MonoKernel(types::kGrainDelay, quality);
    std::vector<float> left;
    for (float x : in) {
        block.SetInput(kAudioIn, x);
        kernel(block.mem);
        left.push_back(block.Slot(GD::left));
        EXPECT_EQ(block.Slot(GD::right), left.back()) << "centred";
    }
    return left;
}

class GrainDelayTest : public testing::Test {
protected:
    GrainDelayTest() : block(types::kGrainDelay, 1, kSamplesPerMs) { GiveDelayLines(block, 500); }
    std::vector<float> Run(int quality, const std::vector<float>& in) { return PlayMono(block, quality, in); }

    TSampleBlock block;
};

std::vector<float> Ramp(int n, float from = 1.0f)
{
    std::vector<float> r;
    for (int i = 0; i < n; ++i)
        r.push_back(from + float(i));
    return r;
}

std::vector<float> Sine(double hz, int n)
{
    std::vector<float> s;
    for (int i = 0; i < n; ++i)
        s.push_back(float(0.5 * std::sin(2.0 * std::numbers::pi * hz * i / kRate)));
    return s;
}

TEST_F(GrainDelayTest, AtDelayZeroAndNoShiftTheLinearReadFollowsTheInputAtThreeQuarters)
{
    const std::vector<float> in = Ramp(5000);
    const std::vector<float> out = Run(1, in);
    for (size_t t = 200; t < in.size(); t += 37)  // after the first grain has faded in
        ASSERT_NEAR(out[t], 0.75f * in[t], 1e-3f * in[t]) << "tick " << t;
}

TEST_F(GrainDelayTest, ShiftsASineByThePitchRatioWithinEachGrain)
{
    const int grain = 4410;  // Gr 100 ms; the crossfade takes its first fifth
    block.SetInput(kGrain, 100.0f);
    for (const auto& [semitones, ratio] : {std::pair{12.0f, 2.0}, {-12.0f, 0.5}, {7.0f, 1.4983}}) {
        block.SetInput(kShiftPitch, semitones);
        const std::vector<float> out = Run(2, Sine(441.0, 4 * grain));
        const size_t start = 3 * grain + grain / 4;
        EXPECT_NEAR(FrequencyOf(out, start, 4 * grain - 10), 441.0 * ratio, 0.005 * 441.0 * ratio)
            << "P " << semitones;
    }
}

TEST_F(GrainDelayTest, AnUpwardShiftNeverReadsPastTheWritePosition)
{
    // Heads start 2 g (r - 1) back and turn at the write position, so on a
    // ramp the output lies within that lag; a head that ran past it would
    // read what the ring held a whole ring earlier.
    block.SetInput(kShiftPitch, 12.0f);
    block.SetInput(kGrain, 10.0f);
    const float lag = 2.0f * 441.0f + 4.0f;
    const std::vector<float> in = Ramp(40000);
    const std::vector<float> out = Run(1, in);
    for (size_t t = 10000; t < in.size(); ++t) {
        ASSERT_LE(out[t], 0.75f * in[t] + 1.0f) << "tick " << t;
        ASSERT_GE(out[t], 0.75f * (in[t] - lag)) << "tick " << t;
    }
}

TEST_F(GrainDelayTest, ShortGrainsLastTenSamplesAndEachStartSendsTheDelay)
{
    block.SetInput(kGrain, 0.0f);
    block.SetInput(kDelay, 3.5f);
    block.TakeCaught();
    Run(0, Ramp(35));
    const std::vector<TCaught> caught = block.TakeCaught();
    ASSERT_EQ(caught.size(), 4u) << "grains start at ticks 0, 10, 20 and 30";
    for (const TCaught& c : caught)
        EXPECT_EQ(c, (TCaught{0, 0, 3.5f}));
    EXPECT_EQ(block.Slot(GD::delayOut), 3.5f);
}

TEST_F(GrainDelayTest, PositionsCarryOnPastTwoToTheThirtyOneSamples)
{
    Run(1, Ramp(1000));
    // Move the ring's count and both heads on by a multiple of the ring: the
    // same ring positions, counts beyond the 32-bit range.
    const TMonoState s(block.mem);
    const int64_t shift = int64_t(1) << 31;
    for (int slot : {GD::writeCount, GD::current, GD::previous})
        s.SetI64(slot, s.GetI64(slot) + shift);
    const std::vector<float> in = Ramp(5000, 1001.0f);
    const std::vector<float> out = Run(1, in);
    for (size_t t = 0; t < in.size(); t += 41)
        ASSERT_NEAR(out[t], 0.75f * in[t], 1e-3f * in[t]) << "tick " << t;
}

double Rms(const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t t = from; t < to; ++t)
        sum += double(x[t]) * double(x[t]);
    return std::sqrt(sum / double(to - from));
}

// A Gr far beyond its range starts a grain far longer than the line, for ever at infinity; once Gr
// is back in range the voice plays at its usual level again within a block (256 ticks).
TEST(GrainDelay, AGrainFarTooLongEndsOnceGrIsSaneAgain)
{
    constexpr int kWild = 3000, kBlock = 256, kAfter = 5000;
    const std::vector<float> sine = Sine(441.0, kWild + kBlock + kAfter);
    const auto play = [&](float wild) {
        TSampleBlock block(types::kGrainDelay, 1, kSamplesPerMs);
        GiveDelayLines(block, 500);
        block.SetInput(kGrain, wild);
        std::vector<float> out = PlayMono(block, 1, {sine.begin(), sine.begin() + kWild});
        block.SetInput(kGrain, 20.0f);
        const std::vector<float> rest = PlayMono(block, 1, {sine.begin() + kWild, sine.end()});
        out.insert(out.end(), rest.begin(), rest.end());
        return Rms(out, kWild + kBlock, out.size());
    };
    const double untouched = play(20.0f);
    ASSERT_GT(untouched, 0.1);
    for (float wild : {1e30f, std::numeric_limits<float>::infinity(), 1e6f, 1e4f})
        EXPECT_NEAR(play(wild), untouched, 0.1 * untouched) << "Gr " << wild;
}

TEST(GrainDelay, WithoutABufferEachVoicePlaysOnATwoSampleRingOfItsOwn)
{
    TSampleBlock block(types::kGrainDelay, 2, kSamplesPerMs);
    BindDelayVoices(block);
    block.SetInput(kShiftPitch, 12.0f);
    block.SetInput(kSmooth, 1.0f);
    block.SetInput(kAudioIn, 1, 0.5f);  // the first voice's input stays 0
    bool sounded = false;
    for (int t = 0; t < 2000; ++t) {
        PolyKernel(types::kGrainDelay, t % 3)(block.mem);
        ASSERT_TRUE(std::isfinite(block.Slot(GD::left, 1))) << "tick " << t;
        sounded = sounded || block.Slot(GD::left, 1) != 0.0f;
        ASSERT_EQ(block.Slot(GD::left, 0), 0.0f) << "tick " << t << ": the other voice's input";
    }
    EXPECT_TRUE(sounded);
}

} // namespace
