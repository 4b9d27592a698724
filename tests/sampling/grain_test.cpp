// Grains: the readers of each quality over one or both channels, the pan
// gains and the crossfade, a grain without a sound, and how a grain
// advances, holds at the end of its sound or goes on at its beginning.
#include "sampling/binding.h"
#include "sampling/grain.h"
#include "sampling/selection.h"

#include "samplefixture.h"
#include "samplemap.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::sampling;
using namespace qv::test;

namespace {

using G = TGrainSlot;
using TGrain = TSampleVoice<TMonoState>;

// The reader of a quality and channel choice, picked at run time for the table.
TStereoOut Read(int quality, bool stereo, const TGrain& grain)
{
    using TReader = TStereoOut (*)(const TGrain&, TTickFrames&);
    constexpr TReader readers[2][3] = {
        {ReadGrainFrames<0, false, TMonoState>, ReadGrainFrames<1, false, TMonoState>,
         ReadGrainFrames<2, false, TMonoState>},
        {ReadGrainFrames<0, true, TMonoState>, ReadGrainFrames<1, true, TMonoState>,
         ReadGrainFrames<2, true, TMonoState>},
    };
    TTickFrames frames(NullSignal());
    return readers[stereo][quality](grain, frames);
}

// Grain A of a bound Resynth whose map holds, at key 60, a stereo sound of
// 100 frames: left 0, 0, 1, 1, 2, 2, ... units and right -0.5 times that.
constexpr float kUnit = 1.0f / 64.0f;
constexpr float kRight = -0.5f;

class GrainTest : public testing::Test {
protected:
    GrainTest() : block(types::kResynth), sounds(block.module)
    {
        InstallSampleModules();
        sounds.Add("steps.wav", {.frames = 100, .channels = 2, .value = [](int i, int c) {
                                     return float(i / 2) * kUnit * (c == 0 ? 1.0f : kRight);
                                 }});
        BindSampleVoice(block.module, -1);
    }

    TGrain Grain() const { return {TMonoState(block.mem), TResynthSlot::grainA}; }
    TGrain Place(int32_t start, float fraction = 0.0f, float pan = 0.0f, int32_t loopFlag = 0) const
    {
        PlaceGrain(Grain(), {60.0f, start, fraction, 1.0f, pan, loopFlag});
        return Grain();
    }

    TSampleBlock block;
    TSampleMapScratch sounds;
};

TEST_F(GrainTest, ReadersByQualityAndChannels)
{
    struct TCase {
        int quality;
        bool stereo;
        int32_t start;
        float frac;
        float left;  // in units; the mono readers give left twice
    };
    const TCase cases[] = {
        // at fraction 0 "Poor" and "Good" read frame 3, "Excellent" frame 4
        {0, false, 3, 0.0f, 1.0f}, {1, false, 3, 0.0f, 1.0f}, {2, false, 3, 0.0f, 2.0f},
        {0, true, 3, 0.0f, 1.0f},  {1, true, 3, 0.0f, 1.0f},  {2, true, 3, 0.0f, 2.0f},
        // halfway over 0, 0, 1, 1: "Good" between the first two, "Excellent" between the middle two
        {0, true, 0, 0.5f, 0.0f},  {1, true, 0, 0.5f, 0.0f},  {2, true, 0, 0.5f, 0.5f},
        {1, true, 1, 0.5f, 0.5f},
    };
    for (const TCase& c : cases) {
        const TStereoOut out = Read(c.quality, c.stereo, Place(c.start, c.frac));
        EXPECT_FLOAT_EQ(out.left, c.left * kUnit) << c.quality << c.stereo << c.start;
        EXPECT_FLOAT_EQ(out.right, c.left * kUnit * (c.stereo ? kRight : 1.0f)) << c.quality << c.stereo << c.start;
    }
}

TEST_F(GrainTest, PanGainsAndTheCrossfadeOfTwoGrains)
{
    TTickFrames frames(NullSignal());
    const TGrain a = Place(4, 0.0f, -1.0f);  // frame 4 reads 2 units, panned hard left
    TStereoOut out = ReadGrain<0, true>(a, frames);
    EXPECT_FLOAT_EQ(out.left, 2.0f * kUnit);
    EXPECT_FLOAT_EQ(out.right, 0.0f);

    const TGrain b{TMonoState(block.mem), TResynthSlot::grainB};
    b.CopyGrainFrom(a);
    Place(8);  // frame 8 reads 4 units, centred: both gains 0.75
    out = MixGrains<0, true>(a, b, 0.25f, frames);
    EXPECT_FLOAT_EQ(out.left, (0.25f * 0.75f * 4.0f + 0.75f * 2.0f) * kUnit);
    EXPECT_FLOAT_EQ(out.right, 0.25f * 0.75f * 4.0f * kRight * kUnit);
}

TEST_F(GrainTest, AGrainAdvancesByItsIncrementAndHoldsItsLastFrame)
{
    const TGrain g = Place(0);
    g.SetI(G::endCount, 5);
    g.SetF(G::increment, 1.5f);
    std::vector<int32_t> positions;
    for (int i = 0; i < 5; ++i) {
        AdvanceGrain(g);
        positions.push_back(g.I(G::pos));
    }
    EXPECT_EQ(positions, (std::vector<int32_t>{1, 3, 4, 4, 4}));
    EXPECT_EQ(g.F(G::increment), 0.0f) << "pos 6 passed the end: the grain holds frame 4";
}

TEST_F(GrainTest, ALoopingGrainGoesOnAtTheBeginningOfItsSound)
{
    const TGrain g = Place(96, 0.0f, 0.0f, 1);
    EXPECT_EQ(g.I(G::endCount), 4);
    g.SetF(G::increment, 1.5f);
    for (int i = 0; i < 3; ++i)
        AdvanceGrain(g);  // accumulator 4.5: 0.5 frames past the end
    EXPECT_EQ(g.I(G::pos), 0);
    EXPECT_EQ(g.I(G::startOffset), 0);
    EXPECT_EQ(g.I(G::endCount), 100);
    EXPECT_FLOAT_EQ(g.F(G::accumulator), 0.5f);
    EXPECT_EQ(g.F(G::increment), 1.5f);
}

TEST_F(GrainTest, AGrainWithoutSoundReadsSilenceAndOneThatNoLongerFitsStartsAtTheBeginning)
{
    TTickFrames frames(NullSignal());
    TGrain g = Place(90);
    g.SetGrainSample(nullptr);
    EXPECT_EQ(g.I(G::endCount), 1);
    EXPECT_EQ(g.F(G::increment), 0.0f);
    const TStereoOut silent = ReadGrain<2, true>(g, frames);
    EXPECT_EQ(silent.left, 0.0f);
    EXPECT_EQ(silent.right, 0.0f);

    sounds.Add("short.wav", {.frames = 50, .rootKey = 72});
    g = Place(90);
    EXPECT_EQ(g.I(G::endCount), 10) << "the 100-frame sound fits";
    PlaceGrain(g, {72.0f, 90, 0.0f, 1.0f, 0.0f, 0});
    EXPECT_EQ(g.I(G::startOffset), 0);
    EXPECT_EQ(g.I(G::endCount), 50);

    g.ClearGrain();
    EXPECT_EQ(g.I(G::length), 0);
    EXPECT_EQ((ReadGrain<1, false>(g, frames).left), 0.0f) << "a cleared grain has no gain";
    PlaceGrain(g, {72.0f, 20, 0.0f, 1.0f, 0.0f, 0});
    EXPECT_EQ(g.I(G::startOffset), 20) << "a cleared grain placed again starts where it is told";
    EXPECT_EQ(g.I(G::endCount), 30) << "and reads to the end of its sound";
}

} // namespace
