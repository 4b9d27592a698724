// The Lookup: the sample read at a position in ms, in three qualities, stereo
// or mono, held at the sound's ends.
#include "sampling/binding.h"
#include "sampling/selection.h"

#include "samplefixture.h"
#include "samplemap.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::sampling;
using namespace qv::test;

namespace {

constexpr int kLookup = 136;
constexpr int kAmpl = 0, kPos = 1;

// A Lookup of one voice over a 1 kHz sound whose left channel at frame i is
// 0.001 i and whose right channel is its negative.
class LookupTest : public testing::Test {
protected:
    LookupTest() : block(kLookup), sounds(block.module) {}
    void SetUp() override
    {
        block.SetInput(kAmpl, 1.0f);
        sounds.Add("ramp.wav", {.frames = 100, .rate = 1000, .channels = 2, .value = [](int i, int c) {
                                    return (c == 0 ? 1.0f : -1.0f) * 0.001f * float(i);
                                }});
        BindSampleVoice(block.module, -1);
        EXPECT_TRUE(block.module.HoldsStereoSamples());
    }
    // L and R after one tick at `ms`.
    std::pair<float, float> ReadAt(float ms, int quality, bool stereo = true)
    {
        block.SetInput(kPos, ms);
        GetMonoSampAudioFkt(0, kLookup, quality, stereo, 0)(block.mem);
        return {block.Slot(TLookupSlot::left), block.Slot(TLookupSlot::right)};
    }

    TSampleBlock block;
    TSampleMapScratch sounds;
};

TEST_F(LookupTest, ReadsThePositionWithTheQualitysInterpolation)
{
    struct TCase {
        float ms;
        int quality;
        float left;
    };
    const TCase cases[] = {
        {0.0f, 0, 0.0f},     {0.0f, 1, 0.0f},     {0.0f, 2, 0.001f},   // cubic sounds one frame later
        {10.5f, 0, 0.010f},  {10.5f, 1, 0.0105f}, {10.5f, 2, 0.0115f},
        {-0.5f, 1, -0.0005f},                                             // before frame 0: extrapolated
        {-7.25f, 1, -0.00025f},                                           // clamped to 0, its fraction kept
        {250.5f, 0, 0.099f},                                              // past the end: the last frame
    };
    for (const TCase& c : cases) {
        const auto [left, right] = ReadAt(c.ms, c.quality);
        EXPECT_NEAR(left, c.left, 1e-6f) << c.ms << " ms, quality " << c.quality;
        EXPECT_NEAR(right, -c.left, 1e-6f);
    }
    EXPECT_EQ(GetPlayFrame(block.module, 0), 99.0f);
}

TEST_F(LookupTest, MonoKernelsGiveTheLeftChannelOnBothOutputs)
{
    const auto [left, right] = ReadAt(20.0f, 1, false);
    EXPECT_NEAR(left, 0.020f, 1e-6f);
    EXPECT_EQ(right, left);
}

TEST(Lookup, AMonoMapGivesTheSameSignalOnBothOutputsAndAsksForTheMonoKernels)
{
    TSampleBlock block(kLookup);
    TSampleMapScratch sounds(block.module);
    block.SetInput(kAmpl, 1.0f);
    block.SetInput(kPos, 3.0f);
    sounds.Add("mono.wav", {.frames = 100, .rate = 1000});
    BindSampleVoice(block.module, -1);
    EXPECT_FALSE(block.module.HoldsStereoSamples());
    GetMonoSampAudioFkt(0, kLookup, 1, 1, 0)(block.mem);
    EXPECT_NEAR(block.Slot(TLookupSlot::left), 0.003f, 1e-6f);
    EXPECT_EQ(block.Slot(TLookupSlot::right), block.Slot(TLookupSlot::left)) << "even the stereo kernel";
}

TEST_F(LookupTest, HugeAndUndefinedPositionsStayInsideTheSound)
{
    for (float ms : {1e30f, -1e30f, INFINITY, -INFINITY, NAN, 99.99f})
        for (int quality = 0; quality < 3; ++quality) {
            const auto [left, right] = ReadAt(ms, quality);
            EXPECT_TRUE(std::isfinite(left)) << ms;
        }
}

TEST_F(LookupTest, BindingPlaysKeyZeroAndSendsItsLength)
{
    sounds.Add("high.wav", {.frames = 500, .rate = 1000, .rootKey = 90});
    block.TakeCaught();
    BindSampleVoice(block.module, -1);
    EXPECT_EQ(block.TakeCaught(), (std::vector<TCaught>{{0, 0, 100.0f}})) << "key 0: the 100 ms sound";
}

} // namespace
