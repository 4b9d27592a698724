// The Beat Loop: its clock grid (reset, advance, count), the loop window, the
// early and phase-aligned slice starts, the crossfade, silence when the
// clock stops, clock events from other threads, and the song clock driving a
// module whose "C" has no wire.
#include "sampling/binding.h"
#include "sampling/resynthstate.h"
#include "sampling/selection.h"

#include "playedmodule.h"
#include "samplefixture.h"
#include "samplemap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <thread>

using namespace qv;
using namespace qv::sampling;
using namespace qv::test;

namespace {

using B = TBeatLoopSlot;
using G = TGrainSlot;
using In = TResynthInput;
constexpr int kClockId = 135, kResetId = 136, kClockPositionId = 137, kClockRunId = 138;
constexpr int kLenOut = 0, kL16Out = 1, kP16Out = 2, kCt16Out = 3;
// Two seconds at 44.1 kHz: 16 sixteenths at the entries' reference tempo of 85.
constexpr int kFrames = 88200;
constexpr double kFramesPerSixteenth = kFrames / 16.0;
constexpr int kPeriod = 10;  // kernel ticks between clock ticks

// A ramp whose frame i reads i x 1e-5.
TSoundSpec Loop(int rootKey = 60, int frames = kFrames)
{
    return {.frames = frames, .rootKey = rootKey, .value = [](int i, int) { return float(i) * 1e-5f; }};
}

// A mono Beat Loop (or one voice of a poly block) clocked on the audio thread.
class BeatLoopTest : public testing::Test {
protected:
    explicit BeatLoopTest(int voices = 1) : block(types::kBeatLoop, voices), sounds(block.module) {}
    void SetUp() override { InstallSampleModules(); }

    bool Poly() const { return block.mem->IsPoly(); }
    void Bind() { BindSampleVoices(block); }
    void Send(int id, float value, int voice = 0)
    {
        (Poly() ? GetPolySampEventFkt(id) : GetMonoSampEventFkt(id))(block.mem, voice, value);
    }
    void Tick(int ticks = 1, int quality = 0)
    {
        const TAudioFkt kernel = Poly() ? PolyKernel(types::kBeatLoop, quality)
                                        : MonoKernel(types::kBeatLoop, quality);
        for (int i = 0; i < ticks; ++i)
            kernel(block.mem);
    }
    // `clocks` clock ticks, each after kPeriod kernel ticks.
    void Clock(int clocks = 1)
    {
        for (int c = 0; c < clocks; ++c) {
            Tick(kPeriod);
            Send(kClockId, 1.0f);
        }
    }
    // The values sent on `out` since the last call.
    std::vector<float> Sent(int out)
    {
        std::vector<float> values;
        for (const TCaught& c : block.TakeCaught())
            if (c.out == out)
                values.push_back(c.value);
        return values;
    }

    TSampleVoice<TMonoState> GrainA() const { return GrainAOf(TMonoState(block.mem)); }
    TSampleVoice<TMonoState> GrainB() const { return GrainBOf(TMonoState(block.mem)); }
    int32_t Position() const { return TMonoState(block.mem).GetI(B::position); }
    // The frame half a sixteenth of kPeriod-tick clocks before `frame`, at the pitch's speed.
    int32_t Early(double frame) const
    {
        const double increment = MapVoiceOf(TMonoState(block.mem)).F(TVoiceSlot::increment);
        return int32_t(std::trunc(double(int32_t(frame)) - 3.0 * kPeriod * increment));
    }

    TAudioThreadMark audioThread;
    TSampleBlock block;
    TSampleMapScratch sounds;
};

TEST_F(BeatLoopTest, TheResetTickJumpsToStartAndSlicesThereAtOnceInEventOrder)
{
    sounds.Add("loop.wav", Loop());
    block.SetInput(In::start, 3.0f);
    Bind();
    EXPECT_EQ(block.Slot(B::sixteenthsOut), 16.0f);
    block.TakeCaught();
    Clock();
    const std::vector<TCaught> caught = block.TakeCaught();
    ASSERT_EQ(caught.size(), 4u);
    EXPECT_EQ(caught[0], (TCaught{kP16Out, 0, 3.0f}));
    EXPECT_EQ(caught[1], (TCaught{kCt16Out, 0, 0.0f}));
    EXPECT_EQ(caught[2].out, kLenOut);
    EXPECT_NEAR(caught[2].value, 2000.0f, 1e-3f);
    EXPECT_EQ(caught[3], (TCaught{kL16Out, 0, 16.0f}));
    EXPECT_EQ(GrainA().I(G::startOffset), int32_t(3 * kFramesPerSixteenth)) << "no early start";
    EXPECT_EQ(GrainA().I(G::loopFlag), 1);
    EXPECT_EQ(block.Slot(B::fade), 1.0f) << "no crossfade";
    EXPECT_EQ(block.Slot(B::fadeStep), 0.0f);
    Tick();
    EXPECT_NEAR(block.Slot(B::left), 0.75f * float(int32_t(3 * kFramesPerSixteenth) + 1) * 1e-5f, 1e-5f)
        << "grain A plays alone at the centre's pan gain";
}

TEST_F(BeatLoopTest, TheWindowCountsPositionsAndSixteenthsOnTheirTicks)
{
    sounds.Add("loop.wav", Loop());
    block.SetInput(In::loopStart, 0.0f);
    block.SetInput(In::loopLength, 16.0f);
    Bind();
    Clock();  // the reset, at position 0
    block.TakeCaught();
    std::vector<float> p16, ct16;
    std::vector<int32_t> slices;
    for (int t = 1; t <= 6 * 18; ++t) {
        Clock();
        for (const TCaught& c : block.TakeCaught()) {
            if (c.out == kP16Out) {
                EXPECT_EQ(t % 6, 3) << "P16 changes at ticks 3, 9, 15, ...";
                p16.push_back(c.value);
                slices.push_back(Position());
            }
            if (c.out == kCt16Out) {
                EXPECT_EQ(t % 6, 0);
                ct16.push_back(c.value);
            }
        }
    }
    const std::vector<float> counted = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 1, 2};
    EXPECT_EQ(p16, counted) << "the unfolded position; 0 only at a reset";
    const std::vector<int32_t> played = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2};
    EXPECT_EQ(slices, played);
    ASSERT_EQ(ct16.size(), 18u);
    EXPECT_EQ(ct16.front(), 1.0f);
    EXPECT_EQ(ct16.back(), 18.0f);
}

TEST_F(BeatLoopTest, TheResetPositionFoldsIntoTheLoopWindow)
{
    sounds.Add("loop.wav", Loop());
    struct TCase {
        float start;
        std::optional<float> loopStart, loopLength;
        int32_t position;
    };
    const TCase cases[] = {
        {-1, 0.0f, 16.0f, 15},          // before the window: from its end
        {5, 2.0f, 0.5f, 2},             // a window under a sixteenth holds its start
        {3, 14.0f, 8.0f, 11},           // a window past the end moves back: 8 .. 16
        {20, std::nullopt, 40.0f, 4},   // a length beyond the sound is the sound
        {17, std::nullopt, std::nullopt, 1},
        {3, -4.0f, std::nullopt, 3},    // a negative start is 0
    };
    for (const TCase& c : cases) {
        block.SetInput(In::start, c.start);
        if (c.loopStart)
            block.SetInput(In::loopStart, *c.loopStart);
        else
            block.mem->mppInputs[In::loopStart] = NullSignal();
        if (c.loopLength)
            block.SetInput(In::loopLength, *c.loopLength);
        else
            block.mem->mppInputs[In::loopLength] = NullSignal();
        Bind();
        Send(kResetId, 1.0f);
        block.TakeCaught();
        Clock();
        EXPECT_EQ(Sent(kP16Out), std::vector<float>{float(c.position)}) << c.start;
        EXPECT_EQ(GrainA().I(G::startOffset), int32_t(c.position * kFramesPerSixteenth)) << c.start;
    }
}

TEST_F(BeatLoopTest, SlicesStartHalfASixteenthEarlyAndAtPositionZeroFromTheSoundsEnd)
{
    sounds.Add("loop.wav", Loop());
    block.SetInput(In::start, 15.0f);
    block.SetInput(In::loopLength, 16.0f);
    Bind();
    Clock(4);  // the reset at 15, ticks 1 and 2, the advance to 16 = 0
    EXPECT_EQ(Position(), 0);
    EXPECT_EQ(GrainA().I(G::startOffset), kFrames - 1 + Early(0.0)) << "the early frames wrap";
    EXPECT_EQ(GrainB().I(G::startOffset), int32_t(15 * kFramesPerSixteenth)) << "the previous slice fades out";
    Clock(6);
    EXPECT_EQ(Position(), 1);
    EXPECT_EQ(GrainA().I(G::startOffset), Early(kFramesPerSixteenth));

    block.SetInput(In::offset, 0.5f);
    Clock(6);
    EXPECT_EQ(GrainA().I(G::startOffset), Early(2.5 * kFramesPerSixteenth)) << "SO in sixteenths";
}

TEST_F(BeatLoopTest, TheCrossfadeLastsSmoothOfTheHalfSixteenth)
{
    sounds.Add("loop.wav", Loop());
    Bind();
    struct TCase {
        std::optional<float> smooth;
        float share;
    };
    for (const TCase c : {TCase{std::nullopt, 0.1f}, TCase{0.0f, 1e-5f}, TCase{0.5f, 0.5f}, TCase{1.0f, 1.0f},
                          TCase{4.0f, 1.0f}}) {
        if (c.smooth)
            block.SetInput(In::smooth, *c.smooth);
        Send(kResetId, 1.0f);
        Clock(4);  // the reset and the first advance
        EXPECT_FLOAT_EQ(block.Slot(B::fadeStep), float(1.0 / (3.0 * kPeriod * c.share)));
        EXPECT_EQ(block.Slot(B::fade), 0.0f);
        Tick(3 * kPeriod - 1);
        if (c.share == 1.0f) {
            EXPECT_LT(block.Slot(B::fade), 1.0f);
            Tick();
            EXPECT_NEAR(block.Slot(B::fade), 1.0f, 1e-5f) << "the fade spans the half sixteenth";
        } else {
            EXPECT_GE(block.Slot(B::fade), 1.0f) << "ended before the boundary";
            EXPECT_EQ(block.Slot(B::fadeStep), 0.0f);
        }
    }
}

TEST_F(BeatLoopTest, AClockQuietForTwoPeriodsClearsBothGrainsOnceTheFadeEnded)
{
    sounds.Add("loop.wav", Loop());
    Bind();
    Clock(4);
    Tick(2 * kPeriod);  // 2 x period since the clock
    EXPECT_GT(GrainA().F(G::gainL), 0.0f);
    EXPECT_GT(GrainB().F(G::gainL), 0.0f);
    EXPECT_NE(block.Slot(B::left), 0.0f);
    Tick();
    EXPECT_EQ(GrainA().F(G::gainL), 0.0f);
    EXPECT_EQ(GrainB().F(G::gainL), 0.0f);
    EXPECT_EQ(block.Slot(B::left), 0.0f);

    Clock(6);  // the next slice sounds again, from its own frame
    Tick();
    const int32_t start = Early(2 * kFramesPerSixteenth);
    EXPECT_EQ(GrainA().I(G::startOffset), start);
    EXPECT_EQ(GrainA().I(G::endCount), kFrames - start) << "the cleared grain's window comes from the sound";
    EXPECT_NEAR(block.Slot(B::left), block.Slot(B::fade) * 0.75f * float(start + 1) * 1e-5f, 1e-5f);
}

TEST_F(BeatLoopTest, ASlicePastTheSoundsEndGoesOnAtItsFirstFrame)
{
    sounds.Add("loop.wav", Loop());
    block.SetInput(In::start, 15.0f);
    Bind();
    Tick(6000);
    Send(kClockId, 1.0f);  // the reset at 15 with a clock period of 6000 ticks
    const int32_t toEnd = kFrames - int32_t(15 * kFramesPerSixteenth);
    Tick(toEnd + 87);
    EXPECT_EQ(GrainA().I(G::startOffset), 0);
    EXPECT_NEAR(GrainA().I(G::pos), 87, 1);
    EXPECT_NEAR(block.Slot(B::left), 0.75f * float(GrainA().I(G::pos)) * 1e-5f, 1e-7f);
}

TEST_F(BeatLoopTest, AlignedSlicesKeepThePreviousSlicesDistanceFromItsMarkOnlyOnTheSameSound)
{
    TSoundSpec tone = Loop(40);
    tone.value = [](int i, int) { return std::sin(float(i) * 0.0371f); };
    IAudioFileMapEntry* low = sounds.Add("low.wav", tone);
    tone.rootKey = 70;
    tone.frames = kFrames / 2;  // 8 sixteenths of the same length
    IAudioFileMapEntry* high = sounds.Add("high.wav", tone);
    for (IAudioFileMapEntry* e : {low, high}) {
        e->GetSound()->Analyse(1);
        e->SetUseAnalysis(1);
    }
    const IAudioAnalysis* analysis = low->GetFrames()->analysis;
    ASSERT_NE(analysis, nullptr);
    ASSERT_GT(analysis->GetBlockSize(), 0);
    block.SetInput(In::select, 40.0f);
    Bind();
    Clock(4);  // the reset at 0, the advance to 1
    const int32_t playing = GrainB().I(G::startOffset) + GrainB().I(G::pos);
    const int32_t plain = Early(kFramesPerSixteenth);
    const int b = analysis->GetBlockSize();
    const int32_t* marks = analysis->GetMarks();
    const int32_t aligned = std::clamp(playing - marks[playing / b] + marks[plain / b], 0, kFrames - 1);
    ASSERT_NE(aligned, plain);
    EXPECT_EQ(GrainA().I(G::startOffset), aligned);

    block.SetInput(In::select, 70.0f);  // the next slice plays the other sound
    Clock(6);
    EXPECT_EQ(GrainB().Entry(), low);
    EXPECT_EQ(GrainA().Entry(), high);
    EXPECT_EQ(GrainA().I(G::startOffset), Early(2 * kFramesPerSixteenth))
        << "the previous slice's place in another sound does not move it";
}

TEST_F(BeatLoopTest, ClockPositionsDriveTheGridAndAValueBelowOneResets)
{
    sounds.Add("loop.wav", Loop());
    block.SetInput(In::start, 5.0f);
    Bind();
    struct TCase {
        float position;
        std::vector<float> p16, ct16;
    };
    const TCase cases[] = {
        {0.0f, {}, {}},  // the counter is 0: a reset is due, nothing happens
        {1.0f, {}, {}},  {2.0f, {}, {}},
        {3.0f, {1}, {}},  // an advance (from the bound position 0)
        {6.0f, {}, {1}},
        {-4.0f, {}, {}},  // a negative position counts as 0
        {0.25f, {5}, {0}},  // the reset
    };
    for (const TCase& c : cases) {
        block.TakeCaught();
        Tick(kPeriod);
        Send(kClockPositionId, c.position);
        std::vector<float> p16, ct16;
        for (const TCaught& e : block.TakeCaught()) {
            if (e.out == kP16Out)
                p16.push_back(e.value);
            if (e.out == kCt16Out)
                ct16.push_back(e.value);
        }
        EXPECT_EQ(p16, c.p16) << c.position;
        EXPECT_EQ(ct16, c.ct16) << c.position;
    }
    EXPECT_EQ(TMonoState(block.mem).GetI(B::tickCounter), 1);
    Send(kClockPositionId, 3.0e9f);  // far beyond the counter's range
    Send(kClockId, 1.0f);
    EXPECT_GT(TMonoState(block.mem).GetI(B::tickCounter), 0) << "the counter never overflows";
}

TEST_F(BeatLoopTest, ClockRunStopsAtOnceAndAStartMakesTheNextTickReset)
{
    sounds.Add("loop.wav", Loop());
    block.SetInput(In::start, 2.0f);
    Bind();
    Clock(4);
    Tick();
    ASSERT_NE(block.Slot(B::left), 0.0f);
    Send(kClockRunId, 0.0f);
    Tick();
    EXPECT_EQ(block.Slot(B::left), 0.0f);
    Send(kClockRunId, 1.0f);
    block.TakeCaught();
    Clock();
    EXPECT_EQ(Sent(kP16Out), std::vector<float>{2.0f});
    EXPECT_EQ(GrainA().I(G::startOffset), int32_t(2 * kFramesPerSixteenth));
}

TEST_F(BeatLoopTest, ClocksWithoutAnEntryCountButStartNoSlice)
{
    Bind();  // an empty map
    EXPECT_EQ(TMonoState(block.mem).GetI(B::sixteenths), 16);
    EXPECT_EQ(block.Slot(B::framesPerSixteenth), 100.0f);
    block.TakeCaught();
    Clock(13);
    EXPECT_EQ(Sent(kP16Out), (std::vector<float>{0, 1, 2}));
    EXPECT_EQ(block.Slot(B::left), 0.0f);
}

TEST_F(BeatLoopTest, AClockFromAnotherThreadStartsItsSliceAtTheNextKernelTick)
{
    sounds.Add("loop.wav", Loop());
    block.SetInput(In::start, 4.0f);
    Bind();
    Tick(kPeriod);
    std::thread([this] { Send(kClockId, 1.0f); }).join();
    EXPECT_EQ(Sent(kP16Out), std::vector<float>{4.0f}) << "the events go out at once";
    EXPECT_EQ(GrainA().I(G::startOffset), 0) << "no sample is attached off the audio thread";
    Tick();
    EXPECT_EQ(GrainA().I(G::startOffset), int32_t(4 * kFramesPerSixteenth));
    EXPECT_EQ(block.Slot(B::fade), 1.0f);
    EXPECT_NE(block.Slot(B::left), 0.0f);
}

class PolyBeatLoopTest : public BeatLoopTest {
protected:
    PolyBeatLoopTest() : BeatLoopTest(3) {}
};

TEST_F(PolyBeatLoopTest, EachVoiceKeepsItsOwnGridAndSendsWithItsNumber)
{
    sounds.Add("loop.wav", Loop());
    block.SetInput(In::start, 0, 7.0f);
    block.SetInput(In::start, 2, 9.0f);
    Bind();
    block.TakeCaught();
    Tick(kPeriod);
    Send(kClockId, 1.0f, 2);
    Send(kClockId, 1.0f, 0);
    const std::vector<TCaught> caught = block.TakeCaught();
    ASSERT_GE(caught.size(), 5u);
    EXPECT_EQ(caught[0], (TCaught{kP16Out, 2, 9.0f}));
    EXPECT_EQ(std::count(caught.begin(), caught.end(), TCaught{kP16Out, 0, 7.0f}), 1);
    EXPECT_EQ(TPolyState(block.mem, 1).GetI(B::tickCounter), 0) << "voice 1 had no clock";
    EXPECT_EQ(GrainAOf(TPolyState(block.mem, 2)).I(G::startOffset), int32_t(9 * kFramesPerSixteenth));
}

// Every voice of a poly Beat Loop renders the bits it rendered before its
// kernel computed four voices at once: voices at their own start, pitch,
// smoothing and pan, clocked at their own periods, crossfading and playing
// one slice, half of them falling quiet so that their grains are cleared,
// one slice left by another thread, one voice never clocked; in every
// kernel. The figures are digests of both outputs of every voice at every
// tick and where its grains stand at the end, as the voice-by-voice kernel
// computed them.
TEST(PolyBeatLoopBits, EveryVoiceRendersTheBitsOfTheVoiceByVoiceKernel)
{
    constexpr int kVoices = 11;  // two whole groups of four and a part
    const uint64_t digests[2][3] = {  // [stereo][quality]
        {10353556852706671016u, 10817229693143948463u, 7505807992468678449u},
        {7611498497612721945u, 2987995271734586542u, 5436048004133019404u}};
    for (int stereo = 0; stereo < 2; ++stereo)
        for (int quality = 0; quality < 3; ++quality) {
            TAudioThreadMark audioThread;
            TSampleBlock block(types::kBeatLoop, kVoices);
            TSampleMapScratch sounds(block.module);
            sounds.Add("bits.wav", {.frames = 20000, .channels = 2, .value = BitsSoundValue});
            InstallSampleModules();
            for (int v = 0; v < kVoices; ++v) {
                block.SetInput(In::ampl, v, 1.0f - 0.07f * float(v));
                block.SetInput(In::start, v, float(v % 5));
                block.SetInput(In::pitch, v, 55.0f + 1.5f * float(v));
                block.SetInput(In::smooth, v, 0.1f * float(v % 4));
                block.SetInput(In::pan, v, -0.5f + 0.1f * float(v));
            }
            BindSampleVoices(block);
            const TAudioFkt kernel = PolyKernel(types::kBeatLoop, quality, stereo);
            const TEventFkt clock = GetPolySampEventFkt(kClockId);
            TRenderDigest digest;
            for (int tick = 0; tick < 4000; ++tick) {
                for (int v = 0; v < kVoices - 1; ++v)
                    if (tick % (40 + 7 * v) == 0 && (tick < 2000 || v % 2 == 0))
                        clock(block.mem, v, 1.0f);
                if (tick == 1500)
                    PostPending(TPolyState(block.mem, 4), B::pendingSlice, 2.0f);
                kernel(block.mem);
                digest.AddOutputs(block.mem, B::left, B::right);
            }
            digest.AddPlaces(block.mem, B::grainA);
            digest.AddPlaces(block.mem, B::grainB);
            EXPECT_EQ(digest.value, digests[stereo][quality]) << "stereo " << stereo << " quality " << quality;
        }
}

// ---------------------------------------------------------------- in the engine

class BeatLoopInTheEngine : public PlayedModuleTest {};

TEST_F(BeatLoopInTheEngine, WithoutAWireOnClockItFollowsTheSongClock)
{
    InsertPlayed(types::kBeatLoop, 0, 1);
    LoadSox("loop.wav", "synth 2 sine 440 vol 0.5");
    Rebuild();
    const std::vector<float> stopped = player->Render(40);
    EXPECT_TRUE(std::all_of(stopped.begin(), stopped.end(), [](float x) { return x == 0.0f; }));
    player->port->Transport().TransportStart();
    const std::vector<float> running = player->Render(200);
    EXPECT_GT(*std::max_element(running.begin(), running.end()), 0.1f);
    EXPECT_GT(module->mpMem->Value(B::countOut, 0), 0.0f) << "the sixteenths of the song";

    TSModul* clock = Insert(types::kClock96);  // "1/96", which the song clock drives too
    Connect(clock, 0, module, 0);
    Rebuild();
    EXPECT_EQ(module->mpMem->Value(B::systemClock, 0), 0.0f) << "a wire on C takes over";
}

} // namespace
