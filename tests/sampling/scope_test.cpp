// The Scope: capturing after a trigger, freezing the trace at TP + TS,
// refusing triggers until the display has drawn, and the display read-out
// and refresh that turn the trace into pixel heights.
#include "sampling/binding.h"
#include "sampling/scope.h"
#include "sampling/selection.h"
#include "sampling/statelayout.h"

#include "engine/displays.h"
#include "engine/graphtable.h"
#include "samplefixture.h"
#include "sound/delaybuffer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qv;
using namespace qv::sampling;
using namespace qv::test;

namespace {

constexpr int kTrigger = 139, kTPos = 140, kTScale = 141, kYPos = 142, kYScale = 143;

// A Scope at 44.1 kHz with a buffer of 10 ms (441 samples), TP 0 and TS 1 ms:
// its trace is the 44 samples after a trigger. Its input counts the ticks: 0.01, 0.02, ...
class ScopeTest : public testing::Test {
protected:
    // The rate is given in samples per ms, so 44.1 times a time in ms is a sample index.
    ScopeTest() : block(types::kScope, 1, 44.1f)
    {
        InstallSampleModules();
        GiveDelayLines(block, 10);
        Send(kTPos, 0.0f);
        Send(kTScale, 1.0f);
        Send(kYScale, 1.0f);
        // This comes last because a new scale asks for a redraw, and a trigger is refused as long
        // as one is outstanding.
        Drawn();
    }
    void Send(int id, float value) { GetMonoSampEventFkt(id)(block.mem, 0, value); }
    void Run(int ticks)
    {
        for (int t = 0; t < ticks; ++t) {
            // The count goes on over several calls of Run, so a captured value names its tick:
            // 0.45 was the input of tick 45.
            block.SetInput(0, float(++mTicks) * 0.01f);
            MonoKernel(types::kScope, 0)(block.mem);
        }
    }
    // The argument runs from 0 at the left edge of the display to 1 at the right. It is multiplied
    // by TS and shifted by TP before it becomes a sample index.
    float At(float x) { return LookupScaledTableValue(block.mem, x); }
    int Redraw() const { return block.module.GetDisplayRefresh(); }
    void Drawn() { block.module.SetDisplayRefresh(0); }
    int Ticks() const { return mTicks; }

    TSampleBlock block;

private:
    int mTicks = 0;
};

TEST_F(ScopeTest, TheTraceFreezesAfterTPPlusTSAndShowsTheSamplesAfterTheTrigger)
{
    // These five ticks come before the trigger and must not appear, so the trace begins with tick
    // 6, 0.06. It is complete after trunc(44.1 * 1) = 44 samples, which is why 43 ticks are not
    // enough.
    Run(5);
    Send(kTrigger, 1.0f);
    Run(43);
    EXPECT_EQ(At(0.0f), kNoPoint) << "not complete yet";
    EXPECT_EQ(Redraw(), 0);
    Run(1);
    EXPECT_EQ(Redraw(), 1);
    EXPECT_FLOAT_EQ(At(0.0f), 0.06f) << "the first sample after the trigger";
    EXPECT_FLOAT_EQ(At(0.5f), 0.06f + 22 * 0.01f) << "sample trunc(44.1 x)";
    EXPECT_EQ(At(1.0f), kNoPoint) << "sample 44 lies at the frozen end";
}

TEST_F(ScopeTest, ATriggerIsTakenOnlyAfterTheTraceOnceTheDisplayHasDrawn)
{
    Send(kTrigger, 1.0f);
    Run(20);
    // Had this trigger been taken, the trace would begin at tick 21 and still be incomplete after
    // the next 24 ticks.
    Send(kTrigger, 1.0f);
    Run(24);
    EXPECT_FLOAT_EQ(At(0.0f), 0.01f) << "the trigger during the capture was ignored";
    Send(kTrigger, 1.0f);
    EXPECT_FLOAT_EQ(At(0.0f), 0.01f) << "ignored until drawn";
    Drawn();
    Send(kTrigger, 1.0f);
    EXPECT_EQ(At(0.0f), kNoPoint) << "a new capture runs";
    Run(44);
    // The second capture covers ticks 45 to 88, so its first sample is (88 - 43) * 0.01 = 0.45.
    EXPECT_FLOAT_EQ(At(0.0f), float(Ticks() - 43) * 0.01f);
}

TEST_F(ScopeTest, ScaleOffsetAndPositionsOutsideTheTrace)
{
    Send(kTrigger, 1.0f);
    // Sampling goes on after the trace is ready, until the buffer's 441 samples are full. That
    // moves the frozen end, so sample 44, which has no point after only 44 ticks, can now be read.
    Run(441);
    EXPECT_FLOAT_EQ(At(1.0f), 0.45f) << "the buffer's end became the frozen end";
    Drawn();
    Send(kYScale, 2.0f);
    Send(kYPos, 0.5f);
    // The half in 99.5 keeps rounding from landing on a neighbour of sample 99, whose value is
    // 1.0. A reading is value / YS + YP.
    EXPECT_FLOAT_EQ(At(99.5f / 44.1f), 1.0f * 0.5f + 0.5f) << "YS 2, YP 0.5: 1.0 reads as 1.0";
    EXPECT_EQ(ScopeState::GetYOffset(block.module), 0.5f);
    // With YS 0 the signal's share becomes 0, so the result stays finite.
    Send(kYScale, 0.0f);
    EXPECT_EQ(At(0.3f), 0.5f) << "YS 0 shows the offset";
    // -1 ms is index -44.1 and 100 ms is index 4410 of a buffer of 441, so neither may be read.
    Send(kTPos, -1.0f);
    EXPECT_EQ(At(0.0f), kNoPoint) << "a negative index has no point";
    Send(kTPos, 100.0f);
    EXPECT_EQ(At(0.0f), kNoPoint) << "past the buffer";
}

TEST_F(ScopeTest, ATraceLongerThanTheBufferIsReadyWhenTheBufferIsFull)
{
    Send(kTScale, 50.0f);
    EXPECT_EQ(Redraw(), 1) << "a new scale asks for a redraw";
    Drawn();
    // 50 ms would need 2205 samples. The trace is therefore declared ready at the 441st, and the
    // last one readable is index 440 with the value 4.41.
    Send(kTrigger, 1.0f);
    Run(440);
    EXPECT_EQ(Redraw(), 0);
    Run(1);
    EXPECT_EQ(Redraw(), 1);
    EXPECT_FLOAT_EQ(At(440.0f / (50.0f * 44.1f)), 4.41f);
}

TEST_F(ScopeTest, TheDisplayRefreshPutsEachColumnsValueOnThePixelRowsAndLeavesGapsOutsideTheTrace)
{
    block.module.SetViewSize(44, 101);
    const TPoint size = block.module.GetViewSize();
    ASSERT_EQ(size.x, 44);
    Send(kYScale, 0.5f);  // the trace spans -0.5 .. 0.5
    Drawn();
    Send(kTrigger, 1.0f);
    Run(44);
    RecomputeGraph(block.module);
    EXPECT_EQ(Redraw(), 0) << "drawn";
    const float* columns = block.module.GetTableData();
    // The height is taken from the size the module reports, not from the 101 requested. A reading
    // of -1 falls on row 0 and one of 1 on row size.y - 1.
    const float halfHeight = float(size.y - 1) * 0.5f;
    for (int i = 0; i < 43; ++i) {  // column i shows sample trunc(44.1 i / 43), 0.01 (sample + 1) scaled by 2
        // Column 21, for example, shows sample trunc(21.54) = 21. Its value of 0.22 is doubled to
        // 0.44, which is row 72 if the view is 101 high.
        const int sample = int(44.1 * i / 43.0);
        EXPECT_FLOAT_EQ(columns[i], (float(sample + 1) * 0.02f + 1.0f) * halfHeight) << "column " << i;
    }
    EXPECT_EQ(columns[43], kNoPoint) << "the right edge reads sample 44, at the frozen end";
}

TEST(Scope, WithoutABufferCapturesNothing)
{
    TSampleBlock block(types::kScope, 1, 44.1f);
    // The voice is bound without GiveDelayLines, so the trigger and the kernel both have to cope
    // with having no buffer.
    BindDelayVoice(block.module, -1);
    GetMonoSampEventFkt(kTrigger)(block.mem, 0, 1.0f);
    for (int t = 0; t < 100; ++t)
        MonoKernel(types::kScope, 0)(block.mem);
    EXPECT_EQ(LookupScaledTableValue(block.mem, 0.0f), kNoPoint);
    // The Scope exists as a mono kernel only, so asking for a poly one gives null.
    EXPECT_EQ(PolyKernel(types::kScope, 0), nullptr);
}

} // namespace
