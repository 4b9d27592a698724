/*
 * Checks how many lines a delay buffer makes, how long they are and what sizing it again does to
 * them. Make first sets the choice of vector kernels and then builds a buffer under it, since that
 * choice decides whether the voice count is padded. The choice outlives the buffer, so the
 * fixture's destructor puts back what the machine itself offers before another test runs.
 */
#include "base/simd.h"
#include "model/modules/smodul.h"
#include "sound/delaybuffer.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace qv;

namespace {

// Vector kernels on, or off as on a machine without SSE, for one buffer.
class DelayBufferTest : public testing::Test {
protected:
    ~DelayBufferTest() override { Detect(MachineProbe()); }
    static void Detect(const TProcessorProbe& probe)
    {
        std::ostringstream console;
        SimdDetect(probe, console);
    }
    static EPtr<IDelayBuffer> Make(int channels, int ms, bool vectors)
    {
        TProcessorProbe withoutSse = MachineProbe();
        // Only this probe is replaced, so detection sees a processor whose SSE instruction faults,
        // whatever the machine can do.
        withoutSse.runSseInstruction = [] { return TProbeOutcome::IllegalInstruction; };
        Detect(vectors ? MachineProbe() : withoutSse);
        return EPtr<IDelayBuffer>(NewDelayBuffer(nullptr, channels, ms));
    }
};

TEST_F(DelayBufferTest, VoicesArePaddedToTheVectorWidthOnlyWithVectorKernels)
{
    struct Case {
        int voices;
        bool vectors;
        int lines;
    };
    // With vectors, 3 voices go up to 4 and 5 to 8, but a single voice stays 1; without them 3
    // stays 3. 100 is cut to 64.
    for (const Case c : {Case{3, true, 4}, Case{3, false, 3}, Case{1, true, 1}, Case{5, true, 8}, Case{100, true, 64}}) {
        EPtr<IDelayBuffer> delay = Make(c.voices, 500, c.vectors);
        EXPECT_EQ(delay->GetChannelCount(), c.lines) << c.voices;
        EXPECT_EQ(delay->Lines()->count, c.lines);
        EXPECT_NE(delay->GetChannel(c.lines - 1), nullptr);
        EXPECT_EQ(delay->GetChannel(c.lines), nullptr);
    }
}

TEST_F(DelayBufferTest, LinesHoldTheLengthAtTheEngineRateWithMargins)
{
    EPtr<IDelayBuffer> delay = Make(1, 500, true);
    IAudioBuf* line = delay->GetChannel(0);
    // 500 ms at 44100 frames a second is 0.5 * 44100 = 22050.
    EXPECT_EQ(line->GetLength(), 22050);
    EXPECT_EQ(line->GetMargin(), 3);
    EXPECT_EQ(line->GetRate(), 44100);
    EXPECT_EQ(delay->Lines()->length, 22050);
    EXPECT_EQ(line->GetValue(22049, 0), 0.0f);
}

TEST_F(DelayBufferTest, AZeroLengthLineStillHasItsMargins)
{
    EPtr<IDelayBuffer> delay = Make(2, 0, false);
    IAudioBuf* line = delay->GetChannel(1);
    ASSERT_EQ(line->GetLength(), 0);
    const float* samples = reinterpret_cast<const float*>(line->GetSampleAddress(0, 0));
    // With no frames between them the two margins of 3 touch, so frames -3 to 2 can all be read.
    for (int i = -3; i < 3; ++i)
        EXPECT_EQ(samples[i], 0.0f) << "margin frame " << i;
    line->SetValue(0, 0.5f, 0);
    line->RefreshGuards();
    EXPECT_EQ(line->GetValue(7, 0), 0.0f);
    EXPECT_EQ(samples[0], 0.0f) << "value operations on an empty line do nothing";
}

TEST_F(DelayBufferTest, FewerVoicesEmptyTheSlotsAboveAndTheSameCountAllocatesNothing)
{
    EPtr<IDelayBuffer> delay = Make(8, 100, true);
    IAudioBuf* first = delay->GetChannel(0);
    delay->SetChannelCount(7);
    EXPECT_EQ(delay->GetChannel(0), first) << "7 rounds to the 8 there are";
    delay->SetChannelCount(4);
    EXPECT_EQ(delay->GetChannelCount(), 4);
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ(delay->GetChannel(i), nullptr);
    // Kept only to compare addresses; it must not be read through once the lines are made again.
    IAudioBuf* before = delay->GetChannel(0);
    delay->SetLengthMs(100);
    EXPECT_NE(delay->GetChannel(0), before) << "the same length makes the lines again";
    EXPECT_EQ(delay->GetChannel(0)->GetLength(), 4410);
}

} // namespace
