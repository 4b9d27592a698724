// The sample voice's pitch and level conversions, the defined conversion of
// positions to integers, and the state layout the catalogue relies on.
#include "sampling/graincloud.h"
#include "sampling/samplevoice.h"

#include "samplefixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qv;
using namespace qv::sampling;
using namespace qv::test;

namespace {

TEST(PitchToRate, GivesTheRatioOfSemitonesFromThePitchTable)
{
    // The ratio is 2^(semitones / 12), so 7 semitones give about 1.498.
    EXPECT_FLOAT_EQ(PitchToRate(0.0f), 1.0f);
    EXPECT_NEAR(PitchToRate(12.0f), 2.0f, 1e-5f);
    EXPECT_NEAR(PitchToRate(-12.0f), 0.5f, 1e-5f);
    EXPECT_NEAR(PitchToRate(7.0f), std::exp2(7.0f / 12.0f), 1e-4f);
    // 2^20 belongs to 240 semitones, and 300 would be 2^25. Pitches above the table are held at
    // its last value, while those below it give exactly 0, which stops the movement.
    EXPECT_EQ(PitchToRate(300.0f), 1048576.0f) << "above the table: its last value, 2^20";
    EXPECT_EQ(PitchToRate(-241.0f), 0.0f) << "below the table";
}

TEST(LevelFactor, TurnsDecibelsIntoAmplitudeDownToSilence)
{
    EXPECT_FLOAT_EQ(LevelFactor(0.0f), 1.0f);
    // The factor is 10^(dB / 20): -6 gives 0.501 and 20 gives 10. At -121 the formula would still
    // give about 0.0000009, but the result has to be exactly 0.
    EXPECT_NEAR(LevelFactor(-6.0f), 0.501f, 0.001f);
    EXPECT_NEAR(LevelFactor(20.0f), 10.0f, 0.01f);
    EXPECT_EQ(LevelFactor(-121.0f), 0.0f);
}

TEST(TruncI32, TruncatesTowardZeroAndDefinesWhatNoIntegerHolds)
{
    EXPECT_EQ(trunc_i32(17.9), 17);
    EXPECT_EQ(trunc_i32(-3.7), -3);
    EXPECT_EQ(trunc_i32(-0.5), 0);
    // Converting such a value with a plain cast is undefined in C++. The function saturates to the
    // nearest limit instead, and turns NaN into 0.
    EXPECT_EQ(trunc_i32(3e9), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(trunc_i32(-3e9), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(trunc_i32(INFINITY), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(trunc_i32(-INFINITY), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(trunc_i32(NAN), 0);
    // The whole part saturates at the largest int32. The rest must not be kept as the fraction,
    // since 1e30 minus that limit is still about 1e30 and would ruin an interpolation.
    const TFramePosition huge = SplitPosition(1e30);
    EXPECT_EQ(huge.whole, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(huge.frac, 0.0f) << "a huge position has no fraction left";
    EXPECT_EQ(SplitPosition(NAN).frac, 0.0f);
    // The split truncates toward zero, so a negative position has a negative fraction: -1.25
    // leaves -0.25, not 0.75.
    EXPECT_NEAR(SplitPosition(-1.25).frac, -0.25f, 1e-6f);
}

TEST(SampleVoice, PitchSetsTheFrequencyAndChangesTheSpeedOfAPlayingVoiceOnly)
{
    TSampleBlock b(types::kSampler, 4);
    const TSampleVoice<TPolyState> playing(TPolyState(b.mem, 1), TSamplerSlot::voice);
    const TSampleVoice<TPolyState> stopped(TPolyState(b.mem, 2), TSamplerSlot::voice);
    using V = TVoiceSlot;
    // Both voices get the same factor and a recognisable increment of 7, so a change in either
    // shows. Their direction is what sets them apart.
    for (const auto& voice : {playing, stopped}) {
        voice.SetF(V::factor, 0.5f);
        voice.SetF(V::increment, 7.0f);
    }
    // The increment is pitchHz * factor with the sign of the direction: 440 * 0.5 * -1 = -220. The
    // stopped voice has direction 0 and must keep its 7, not have it multiplied to 0.
    playing.SetI(V::direction, -1);
    playing.SetPitch(69.0f);
    stopped.SetPitch(60.0f);
    EXPECT_NEAR(playing.F(V::pitchHz), 440.0f, 0.01f);
    EXPECT_NEAR(playing.F(V::increment), -220.0f, 0.01f) << "backward: a negative increment";
    EXPECT_EQ(playing.F(V::pitch), 69.0f);
    EXPECT_NEAR(stopped.F(V::pitchHz), 261.63f, 0.01f);
    EXPECT_EQ(stopped.I(V::direction), 0);
    EXPECT_EQ(stopped.F(V::increment), 7.0f) << "a stopped voice keeps its increment";
}

TEST(SampleVoice, PointersSurviveAChangeOfVoiceCountWhole)
{
    TSampleBlock b(types::kSamplerFm, 1);
    // The address of the block serves as a value that is easy to check. All of its bits have to
    // come back after the copy, or the pointer would lead elsewhere.
    TMonoState(b.mem).SetP(THeadSlot::ownMem, b.mem);
    TMem* poly = b.mem->CloneForVoices(6);
    ASSERT_NE(poly, nullptr);
    // Allocating the clone and copying the state are separate steps. The single voice of the mono
    // block arrives as voice 0 of the new one.
    b.mem->CopyStateTo(*poly);
    EXPECT_EQ(TPolyState(poly, 0).GetP<TMem>(THeadSlot::ownMem), b.mem);
    // The last voice is used this time, so the copy has to reach the end of the block as well as
    // its start.
    TPolyState(poly, 5).SetP(THeadSlot::ownMem, poly);
    TMem* fewer = poly->CloneForVoices(6);
    poly->CopyStateTo(*fewer);
    EXPECT_EQ(TPolyState(fewer, 5).GetP<TMem>(THeadSlot::ownMem), poly);
    // The test owns both clones and frees what they hold before the blocks themselves. b.mem stays
    // with its TSampleBlock.
    for (TMem* m : {poly, fewer}) {
        m->FreeAll();
        TMem::Free(m);
    }
}

// The catalogue sizes the blocks and names the output slots; the layout says
// where the kernels keep things. They must agree.
TEST(SampleStateLayout, CatalogueRecordsMatchTheLayout)
{
    struct TCase {
        TModuleType type;
        int slots;
        std::vector<int> audioOutputs;
    };
    // The outputs are listed in the catalogue's order, left before right, because the vectors are
    // compared element by element. The grain cloud's outputs lie inside its voice record, so their
    // index is the record's start plus the offset within it.
    const TCase cases[] = {
        {types::kSampler, TSamplerSlot::slots, {TSamplerSlot::out}},
        {types::kSamplerFm, TSamplerSlot::slots, {TSamplerSlot::out}},
        {types::kSamplerLoop, TSamplerLoopSlot::slots, {TSamplerLoopSlot::left, TSamplerLoopSlot::right}},
        {types::kLookup, TLookupSlot::slots, {TLookupSlot::left, TLookupSlot::right}},
        {types::kResynth, TResynthSlot::slots, {TResynthSlot::left, TResynthSlot::right}},
        {types::kPitchFormer, TResynthSlot::slots, {TResynthSlot::left, TResynthSlot::right}},
        {types::kGrainCloud, TGrainCloudSlot::slots, {TGrainCloudSlot::voice + TVoiceSlot::outL, TGrainCloudSlot::voice + TVoiceSlot::outR}},
        {types::kSelect16, TSelect16Slot::slots, {}},
    };
    for (const TCase& c : cases) {
        const TModuleDescriptor& d = *GetModuleDescriptor(c.type.category, c.type.number);
        EXPECT_EQ(d.stateWords, c.slots) << c.type.number;
        std::vector<int> audio;
        // Only poly audio outputs are collected. An output of another kind does not count, so a
        // module without audio is expected to give an empty list.
        for (const TOutPinDescriptor& out : d.outputs)
            if (out.kind == kPinPolyAudio)
                audio.push_back(out.stateIndex);
        EXPECT_EQ(audio, c.audioOutputs) << c.type.number;
    }
}

} // namespace
