// The Grain Cloud: when grains start and end, their envelope, level and pan,
// backward grains, the slot limit under load, triggers from other threads
// and a clock beyond 32 bits; and a sox tone played through the engine.
#include "sampling/binding.h"
#include "sampling/graincloud.h"
#include "sampling/grainrandom.h"
#include "sampling/selection.h"

#include "model/tables/curvetable.h"

#include "playedmodule.h"
#include "samplefixture.h"
#include "samplemap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace qv;
using namespace qv::sampling;
using namespace qv::test;

namespace {

using C = TGrainCloudSlot;
constexpr int kTriggerId = 148;
constexpr int kGrainTrigger = 1;  // the "GTr" output
constexpr int kPitch = 0, kDirection = 1, kPos = 5, kNextGrain = 7, kLength = 9, kAttack = 11, kDecay = 12,
              kPan = 13;
constexpr float kCorrection = 0.70710677f;  // the level of one or two grains

// A mono Grain Cloud with its map and its own curve settings.
class GrainCloudTest : public testing::Test {
protected:
    GrainCloudTest() : block(types::kGrainCloud), sounds(block.module) { block.module.mpCurveTable = &curves; }
    ~GrainCloudTest() override { block.module.mpCurveTable = nullptr; }
    void SetUp() override
    {
        InstallSampleModules();
        SeedRandom(1);
    }

    void Bind() { BindSampleVoice(block.module, -1); }
    void Tick(int quality = 1, int stereo = 0) { MonoKernel(types::kGrainCloud, quality, stereo)(block.mem); }
    float Left() const { return block.Slot(C::voice + TVoiceSlot::outL); }
    float Right() const { return block.Slot(C::voice + TVoiceSlot::outR); }
    TGrainList<TMonoState> List() const { return GrainCloudList(TMonoState(block.mem)); }

    // A sound of constant level 0.5.
    void AddConstant(int frames, int rate) { sounds.Add("half.wav", {.frames = frames, .rate = rate, .value = Half}); }
    static float Half(int, int) { return 0.5f; }

    // Ticks `n` times; the ticks at which "GTr" went to `value`.
    std::vector<int> GrainEdges(int n, float value)
    {
        std::vector<int> ticks;
        block.TakeCaught();
        for (int t = 0; t < n; ++t) {
            Tick();
            for (const TCaught& c : block.TakeCaught())
                if (c.out == kGrainTrigger && c.value == value)
                    ticks.push_back(t);
        }
        return ticks;
    }

    TCurveTable curves;
    TSampleBlock block;
    TSampleMapScratch sounds;
};

TEST_F(GrainCloudTest, UnwiredGrainsLastAThousandFramesAndStartEveryTwentyMsOfTheSample)
{
    AddConstant(44100, 44100);
    Bind();
    EXPECT_EQ(GrainEdges(2000, 1.0f), (std::vector<int>{0, 881, 1762})) << "20 x 44.099998 = 881.99997 ticks";
    Bind();
    EXPECT_EQ(GrainEdges(2000, 0.0f), (std::vector<int>{1000, 1881}));
}

TEST_F(GrainCloudTest, AttackAndDecayOfAFifthEachShapeAThousandFrameGrain)
{
    AddConstant(44100, 44100);
    block.SetInput(kAttack, 0.2f);
    block.SetInput(kDecay, 0.2f);
    block.SetInput(kNextGrain, 1000.0f);
    Bind();
    std::vector<float> out;
    for (int t = 0; t < 1100; ++t) {
        Tick();
        out.push_back(Left());
    }
    const float full = 0.5f * kCorrection * 0.75f;  // a centred grain gives 0.75 to each side
    EXPECT_NEAR(out[0], 0.0f, 1e-6f) << "the attack starts at the curve's 0";
    EXPECT_NEAR(out[100], 0.5f * full, 0.01f);
    EXPECT_LT(out[199], full);
    for (int t : {200, 500, 799})
        EXPECT_NEAR(out[size_t(t)], full, 1e-6f) << t;
    EXPECT_NEAR(out[900], 0.5f * full, 0.01f);
    EXPECT_GT(out[999], 0.0f);
    EXPECT_LT(out[1000], 1e-6f) << "ended after 200 + 600 + 200 ticks";
}

TEST_F(GrainCloudTest, GainCorrectionFollowsTheGrainsInUseAndPanOneIsRightOnly)
{
    AddConstant(1000, 1000);  // one frame per ms: ms count as ticks
    block.SetInput(kNextGrain, 1.0f);
    block.SetInput(kLength, 100.0f);
    block.SetInput(kPan, 1.0f);
    Bind();
    std::vector<float> right;
    for (int t = 0; t < 20; ++t) {
        Tick();
        EXPECT_EQ(Left(), block.Slot(C::voice + TVoiceSlot::offsetL)) << "nothing on the left but the fade";
        right.push_back(Right());
    }
    EXPECT_NEAR(right[0], 0.5f * kCorrection, 1e-6f) << "one grain";
    EXPECT_NEAR(right[1] - right[0], 0.5f * kCorrection, 1e-6f) << "two grains";
    EXPECT_NEAR(right[15] - right[14], 0.5f * 0.25f, 1e-6f) << "the sixteenth of sixteen";
}

TEST_F(GrainCloudTest, ANegativeDirectionPlaysBackwardAndHoldsTheFirstFrame)
{
    sounds.Add("ramp.wav", {.frames = 44100, .value = [](int i, int) { return 0.5f + float(i) / 88200.0f; }});
    block.SetInput(kPitch, 60.0f);
    block.SetInput(kDirection, -1.0f);
    block.SetInput(kPos, 10.0f);  // frame 441
    Bind();
    std::vector<float> out;
    for (int t = 0; t < 600; ++t) {
        Tick(0);
        out.push_back(Left());
    }
    const float level = 0.5f * kCorrection * 0.75f;
    EXPECT_NEAR(out[0], level * (1.0f + 441.0f / 44100.0f), 1e-5f);
    EXPECT_NEAR(out[400], level * (1.0f + 41.0f / 44100.0f), 1e-4f);
    for (int t : {445, 599})
        EXPECT_NEAR(out[size_t(t)], level, 1e-6f) << "held at frame 0, " << t;
}

TEST_F(GrainCloudTest, ASoundBelowFiftyHertzStillStartsItsGrainsATickApart)
{
    AddConstant(100, 40);  // 20 ms are 0.8 frames of it
    Bind();
    EXPECT_EQ(GrainEdges(3, 1.0f), (std::vector<int>{0, 1, 2}));
}

TEST_F(GrainCloudTest, ATriggerFromAnotherThreadStartsTheWaitingGrainAtTheNextTick)
{
    AddConstant(44100, 44100);
    Bind();
    EXPECT_EQ(GrainEdges(10, 1.0f), (std::vector<int>{0}));
    std::thread([this] {
        GetMonoSampEventFkt(kTriggerId)(block.mem, 0, 1.0f);
        GetMonoSampEventFkt(kTriggerId)(block.mem, 0, 0.7f);
        GetMonoSampEventFkt(kTriggerId)(block.mem, 0, -1.0f);
    }).join();
    EXPECT_EQ(GrainEdges(10, 1.0f), (std::vector<int>{0})) << "one start however many triggers";
}

TEST_F(GrainCloudTest, GrainTimesKeepTheirOrderPastThirtyTwoBits)
{
    AddConstant(44100, 44100);
    Bind();
    const TMonoState s(block.mem);
    constexpr int64_t kLate = (int64_t(1) << 32) + 7;
    s.SetU64(C::now, kLate);
    s.SetU64(C::nextEventTime, kLate);
    List().SetEventTime(List().Head(), kLate);
    EXPECT_EQ(GrainEdges(2000, 1.0f), (std::vector<int>{0, 881, 1762}));
}

// Overlap 128, grains a tick apart that fade for long, triggers from another
// thread all along: the list never runs out and never takes its terminator.
TEST_F(GrainCloudTest, UnderAStormTheListKeepsItsLimits)
{
    curves.mCurveLength = 128;
    AddConstant(1000, 1000);
    block.SetInput(kNextGrain, 1.0f);
    block.SetInput(kLength, 500.0f);
    block.SetInput(kAttack, 0.5f);
    block.SetInput(kDecay, 0.5f);
    Bind();
    std::atomic<bool> done{false};
    std::thread storm([&] {
        while (!done.load(std::memory_order_relaxed))
            GetMonoSampEventFkt(kTriggerId)(block.mem, 0, 1.0f);
    });
    int most = 0;
    for (int t = 0; t < 20000; ++t) {
        Tick(2);
        const TGrainList<TMonoState> list = List();
        most = std::max(most, int(list.Count()));
        ASSERT_LE(list.Count(), TGrainList<TMonoState>::kSlots);
        if (t % 256 == 0)
            block.TakeCaught();
    }
    done = true;
    storm.join();
    EXPECT_GT(most, 128) << "the load reached the fading grains";
    EXPECT_TRUE(std::isfinite(Left()));
}

using GrainCloudInTheEngine = PlayedModuleTest;

TEST_F(GrainCloudInTheEngine, GrainsOfASoxTonePlayAtThePitchOfTheNote)
{
    TSModul* cloud = InsertPlayed(types::kGrainCloud, 0, 1);
    Connect(pitch, 0, cloud, 1);
    LoadSox("tone.wav", "synth 1 sine 1000 vol 0.5");
    Rebuild();
    // Grains start every 881 ticks and last 1000, each at the pitch of its
    // start: the first note (1024 ticks) sounds in the grain of tick 0, the
    // second alone in the grain of tick 1762 from 857 ticks into it (where the
    // grain of tick 881 ends) until the grain of tick 2643 starts.
    const std::vector<float> root = Play(60, 4);
    EXPECT_NEAR(FrequencyOf(root, 100, 850), 1000.0, 2.0);
    EXPECT_GT(Peak(root, 0), 0.2f);
    EXPECT_NEAR(FrequencyOf(Play(72, 8), 900, 1600), 2000.0, 4.0);
}

} // namespace
