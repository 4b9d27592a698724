// The Multi-Tap Delay: its taps in the three qualities on a ring fed with a
// ramp, every voice on its own line, and no lines at all.
#include "sampling/binding.h"
#include "sampling/selection.h"

#include "engine/ticklists.h"
#include "samplefixture.h"
#include "sound/delaybuffer.h"
#include "sound/modulesounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qv;
using namespace qv::sampling;
using namespace qv::test;

namespace {

// A Multi-Tap Delay whose ring is fed with 1, 2, 3, ... (voice v adds 1000 v).
class MultiTapTest : public testing::Test {
protected:
    explicit MultiTapTest(int voices = 1) : block(types::kMultiTapDelay, voices, kOneSamplePerMs) { GiveDelayLines(block, 1); }
    int RingLength() const { return DelayBufferOf(block.module)->Lines()->length; }
    // Runs `ticks` ticks of the quality's kernel with the taps set to `delays` (in samples).
    void Run(int quality, const std::array<float, 8>& delays, int ticks)
    {
        for (int k = 0; k < 8; ++k)
            block.SetInput(k + 1, delays[size_t(k)]);
        block.module.SetQuality(quality);
        if (quality == 0)
            block.mem->IsPoly() ? PolyMultiTapTimes(block.mem) : MonoMultiTapTimes(block.mem);
        const TAudioFkt kernel = block.mem->IsPoly() ? PolyKernel(types::kMultiTapDelay, quality)
                                                     : MonoKernel(types::kMultiTapDelay, quality);
        ASSERT_NE(kernel, nullptr);
        for (int t = 0; t < ticks; ++t) {
            ++mInput;
            for (int v = 0; v < block.mem->mNumVoices; ++v)
                block.SetInput(kAudioIn, v, mInput + 1000.0f * float(v));
            kernel(block.mem);
        }
    }
    float Out(int tap, int voice = 0) const { return block.Slot(tap, voice); }
    float Input() const { return mInput; }

    TSampleBlock block;

private:
    float mInput = 0.0f;
};

TEST_F(MultiTapTest, TapsReadTheirDelayInEachQuality)
{
    const float huge = 1e9f, nan = std::numeric_limits<float>::quiet_NaN();
    const int longest = RingLength() - 1;
    ASSERT_GT(longest, 10);
    struct TCase {
        int quality;
        std::array<float, 8> delays;
        std::array<float, 8> behind;  // how far each tap's value lies behind the current input
    };
    const float l = float(longest);
    const TCase cases[] = {
        // Quality 0: whole samples, held to the longest delay; negative and NaN read the current input.
        {0, {0, 1, 3.7f, 10, -2, nan, huge, l}, {0, 1, 3, 10, 0, 0, l, l}},
        // Quality 1: truncated per tick; beyond the ring it reads one ring length back, the sample just written.
        {1, {0, 1, 3.7f, 10, -2, nan, huge, l + 1}, {0, 1, 3, 10, 0, 0, 0, 0}},
        // Quality 2: interpolated; from the longest delay on, the oldest sample.
        {2, {0, 1, 3.5f, 10.25f, -2, nan, huge, l - 0.5f}, {0, 1, 3.5f, 10.25f, 0, 0, l, l - 0.5f}},
    };
    for (const TCase& c : cases) {
        Run(c.quality, c.delays, 3 * RingLength());
        for (int k = 0; k < 8; ++k)
            EXPECT_FLOAT_EQ(Out(k), Input() - c.behind[size_t(k)]) << "quality " << c.quality << ", tap " << k;
    }
}

TEST_F(MultiTapTest, NewLinesRebindTheVoicesAndTheTapsFollowTheNewLength)
{
    SetDelayVoiceBinder(BindDelayVoice);
    Run(2, {}, 50);
    DelayBufferOf(block.module)->SetLengthMs(2);
    SetDelayVoiceBinder(nullptr);
    EXPECT_EQ(block.Slot(12), float(RingLength() - 1));
    Run(2, {1e9f, 0, 0, 0, 0, 0, 0, 0}, RingLength() + 3);
    EXPECT_FLOAT_EQ(Out(0), Input() - float(RingLength() - 1));
}

class MultiTapPolyTest : public MultiTapTest {
protected:
    MultiTapPolyTest() : MultiTapTest(2) {}
};

TEST_F(MultiTapPolyTest, EveryVoiceDelaysOnItsOwnLine)
{
    Run(1, {0, 5, 0, 0, 0, 0, 0, 0}, 20);
    for (int v = 0; v < 2; ++v) {
        EXPECT_FLOAT_EQ(Out(0, v), Input() + 1000.0f * float(v));
        EXPECT_FLOAT_EQ(Out(1, v), Input() - 5.0f + 1000.0f * float(v));
    }
}

TEST(MultiTap, WithoutLinesTheTapsAreSilentAndWhileDataIsExchangedThereIsNoKernel)
{
    TSampleBlock block(types::kMultiTapDelay, 1, kOneSamplePerMs);
    block.SetInput(kAudioIn, 1.0f);
    BindDelayVoice(block.module, -1);
    MonoKernel(types::kMultiTapDelay, 2)(block.mem);
    EXPECT_EQ(block.Slot(0), 0.0f);
    EXPECT_EQ(MonoKernel(types::kMultiTapDelay, kSuspended), nullptr);
    EXPECT_EQ(PolyKernel(types::kMultiTapDelay, kSuspended), nullptr);
}

} // namespace
