// The Lookup: the sample read at a position in ms, in three qualities, stereo
// or mono, held at the sound's ends.
#include "sampling/binding.h"
#include "sampling/selection.h"

#include "samplefixture.h"
#include "samplemap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using namespace qv;
using namespace qv::sampling;
using namespace qv::test;

namespace {

constexpr int kLookupPos = 1;

// A Lookup of one voice over a 1 kHz sound whose left channel at frame i is
// 0.001 i and whose right channel is its negative.
class LookupTest : public testing::Test {
protected:
    LookupTest() : block(types::kLookup), sounds(block.module) {}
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
        block.SetInput(kLookupPos, ms);
        MonoKernel(types::kLookup, quality, stereo)(block.mem);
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
    TSampleBlock block(types::kLookup);
    TSampleMapScratch sounds(block.module);
    block.SetInput(kAmpl, 1.0f);
    block.SetInput(kLookupPos, 3.0f);
    sounds.Add("mono.wav", {.frames = 100, .rate = 1000});
    BindSampleVoice(block.module, -1);
    EXPECT_FALSE(block.module.HoldsStereoSamples());
    MonoKernel(types::kLookup, 1, 1)(block.mem);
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

// Every voice of a poly Lookup reads the bits it read before its kernel read
// four voices at once: positions sweeping through the sound, before it and
// past its end, each voice at its own speed and amplitude, with a NaN, a
// huge, a negative-zero and a negative position among them, in every
// kernel. The figures are digests of both outputs and the read frame and
// fraction of every voice at every tick, as the voice-by-voice kernel
// computed them.
TEST(PolyLookupBits, EveryVoiceReadsTheBitsOfTheVoiceByVoiceKernel)
{
    constexpr int kVoices = 11;  // two whole groups of four and a part
    const uint64_t digests[2][3] = {  // [stereo][quality]
        {1370350115160870323u, 8939864304028702799u, 4050272969428937873u},
        {16308912223232792299u, 2054958383346314966u, 13887251632348309670u}};
    for (int stereo = 0; stereo < 2; ++stereo)
        for (int quality = 0; quality < 3; ++quality) {
            TAudioThreadMark audioThread;
            TSampleBlock block(types::kLookup, kVoices);
            TSampleMapScratch sounds(block.module);
            sounds.Add("bits.wav", {.frames = 2500, .rate = 32000, .channels = 2, .value = BitsSoundValue});
            InstallSampleModules();
            BindSampleVoices(block);
            const TAudioFkt kernel = PolyKernel(types::kLookup, quality, stereo);
            TRenderDigest digest;
            for (int tick = 0; tick < 3000; ++tick) {
                for (int v = 0; v < kVoices; ++v) {
                    block.SetInput(kAmpl, v, 1.0f - 0.07f * float(v));
                    block.SetInput(kLookupPos, v, -3.0f + 0.0013f * float(tick) * float(v + 1) + 0.37f * float(v));
                }
                if (tick % 500 == 100) {
                    block.SetInput(kLookupPos, 2, NAN);
                    block.SetInput(kLookupPos, 5, 1e12f);
                    block.SetInput(kLookupPos, 6, -0.0f);
                    block.SetInput(kLookupPos, 9, -0.01f);
                }
                kernel(block.mem);
                for (int v = 0; v < kVoices; ++v) {
                    digest.Add(block.Slot(TLookupSlot::left, v));
                    digest.Add(block.Slot(TLookupSlot::right, v));
                    digest.Add(uint32_t(TPolyState(block.mem, v).GetI(TLookupSlot::index)));
                    digest.Add(TPolyState(block.mem, v).GetF(TLookupSlot::frac));
                }
            }
            EXPECT_EQ(digest.value, digests[stereo][quality]) << "stereo " << stereo << " quality " << quality;
        }
}

} // namespace
