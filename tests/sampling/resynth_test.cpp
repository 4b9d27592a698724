// The Resynth and the Pitch Former: the pitch they play a sound at, their
// chunk periods and crossfades, the traversal, the gates and the events they
// send, and what they do without a sound or after a very long stop.
#include "sampling/binding.h"
#include "sampling/resynthstate.h"
#include "sampling/selection.h"

#include "samplefixture.h"
#include "playedmodule.h"
#include "samplemap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <thread>

using namespace qv;
using namespace qv::sampling;
using namespace qv::test;

namespace {

using R = TResynthSlot;
using V = TVoiceSlot;
using G = TGrainSlot;
using In = TResynthInput;
constexpr int kLengthOut = 0, kPositionOut = 1;

// A Resynth or Pitch Former with its map, played on the audio thread (gates act at once).
class ResynthesisTest : public testing::Test {
protected:
    explicit ResynthesisTest(TModuleType type = types::kResynth, int voices = 1) : block(type, voices), sounds(block.module) {}
    void SetUp() override { InstallSampleModules(); }

    bool Poly() const { return block.mem->IsPoly(); }
    void Bind() { BindSampleVoices(block); }
    void Gate(float value, int voice = 0)
    {
        const int id = block.module.IsType(types::kResynth) ? 133 : 134;
        (Poly() ? GetPolySampEventFkt(id) : GetMonoSampEventFkt(id))(block.mem, voice, value);
    }
    void Tick(int quality = 1)
    {
        const TModuleType type = block.module.GetType();
        (Poly() ? PolyKernel(type, quality) : MonoKernel(type, quality))(block.mem);
    }
    // The left output of `ticks` ticks.
    std::vector<float> Render(int ticks, int quality = 1)
    {
        std::vector<float> out;
        for (int i = 0; i < ticks; ++i) {
            Tick(quality);
            out.push_back(block.Slot(R::left));
        }
        return out;
    }
    // Ticks until the next chunk starts (sending "Lng"); -1 after `limit`.
    int TicksToNextChunk(int limit = 50000)
    {
        block.TakeCaught();
        for (int ticks = 1; ticks <= limit; ++ticks) {
            Tick();
            for (const TCaught& c : block.TakeCaught())
                if (c.out == kLengthOut)
                    return ticks;
        }
        return -1;
    }
    // The lengths in ticks of the next `chunks` whole chunks.
    std::vector<int> ChunkLengths(int chunks)
    {
        TicksToNextChunk();
        std::vector<int> lengths;
        for (int i = 0; i < chunks; ++i)
            lengths.push_back(TicksToNextChunk());
        return lengths;
    }
    // Ticks until the map voice of a mono block stops, at most `limit`.
    void TickUntilStopped(int limit = 50000)
    {
        for (int i = 0; i < limit && Voice().I(V::direction) != 0; ++i)
            Tick();
    }

    TSampleVoice<TMonoState> Voice() const { return {TMonoState(block.mem), R::voice}; }
    TSampleVoice<TMonoState> GrainA() const { return {TMonoState(block.mem), R::grainA}; }
    int32_t Counter(int voice = 0) const
    {
        return Poly() ? TPolyState(block.mem, voice).GetI(R::periodCounter) : TMonoState(block.mem).GetI(R::periodCounter);
    }

    TAudioThreadMark audioThread;
    TSampleBlock block;
    TSampleMapScratch sounds;
};

class PitchFormerTest : public ResynthesisTest {
protected:
    PitchFormerTest() : ResynthesisTest(types::kPitchFormer) {}
};

// ---------------------------------------------------------------- Resynth

TEST_F(ResynthesisTest, TheCrossfadeLastsSmoothTimesThePeriod)
{
    sounds.Add("ramp.wav", {.frames = 44100});
    Bind();
    struct TCase {
        bool open;
        float smooth;
        float kept;  // the smoothness the fade uses
    };
    for (const TCase c : {TCase{true, 0, 0.1f}, TCase{false, 0.0f, 1e-5f}, TCase{false, 0.5f, 0.5f},
                          TCase{false, 1.0f, 1.0f}, TCase{false, 3.0f, 1.0f}}) {
        if (!c.open)
            block.SetInput(In::smooth, c.smooth);
        Gate(1.0f);
        Tick();  // the chunk starts and sounds its first step
        const double period = Counter() + 1;
        EXPECT_NEAR(block.Slot(R::fadeStep), 1.0 / (period * c.kept), 1e-6 / c.kept) << c.smooth;
        if (c.kept == 1e-5f) {
            EXPECT_GT(block.Slot(R::fade), 1.0f) << "grain A sounds alone after one tick";
        }
        if (c.kept == 1.0f) {
            for (int i = 1; i < period - 1; ++i)
                Tick();
            EXPECT_LT(block.Slot(R::fade), 1.0f);
            Tick();
            EXPECT_NEAR(block.Slot(R::fade), 1.0f, 1e-5f) << "the crossfade spans the period";
        }
    }
}

TEST_F(ResynthesisTest, GrainsLastGrMsKeptBetween5And20000Frames)
{
    sounds.Add("ramp.wav", {.frames = 441000});
    Bind();
    struct TCase {
        bool open;
        float ms;
        double ticks;  // at the sound's own pitch one frame per tick
    };
    for (const TCase c : {TCase{true, 0.0f, 220.5}, TCase{false, 0.01f, 5.0}, TCase{false, 1000.0f, 20000.0}}) {
        if (!c.open)
            block.SetInput(In::grain, c.ms);
        Gate(1.0f);
        const std::vector<int> lengths = ChunkLengths(c.ticks < 1000.0 ? 20 : 2);
        const double mean = std::accumulate(lengths.begin(), lengths.end(), 0.0) / double(lengths.size());
        EXPECT_NEAR(mean, c.ticks, 0.5) << c.ms;
        for (int ticks : lengths)
            EXPECT_NEAR(ticks, c.ticks, 1.0) << c.ms;
    }
}

TEST_F(ResynthesisTest, SpeedZeroStartsEveryChunkAtTheSamePlaceAndOpenSpeedFollowsThePitch)
{
    sounds.Add("ramp.wav", {.frames = 44100});
    Bind();
    block.SetInput(In::start, 100.0f);
    block.SetInput(In::speed, 0.0f);
    Gate(1.0f);
    const int32_t start = Voice().I(V::pos);
    EXPECT_NEAR(start, 4410, 1) << "St 100 ms";
    for (int chunk = 0; chunk < 5; ++chunk) {
        TicksToNextChunk();
        EXPECT_EQ(GrainA().I(G::startOffset), start);
        EXPECT_EQ(Voice().I(V::pos), start);
    }

    block.SetInput(In::pitch, 72.0f);
    block.mem->mppInputs[In::speed] = NullSignal();
    Gate(1.0f);
    TicksToNextChunk();
    const int32_t first = GrainA().I(G::startOffset);
    const int ticks = TicksToNextChunk();
    EXPECT_NEAR(GrainA().I(G::startOffset) - first, 2 * ticks, 1) << "an octave up: two frames per tick";
}

TEST_F(ResynthesisTest, EveryChunkStartSendsPosBeforeLng)
{
    sounds.Add("ramp.wav", {.frames = 44100});
    Bind();
    block.SetInput(In::start, 10.0f);
    Gate(1.0f);
    block.TakeCaught();
    for (int chunk = 0; chunk < 3; ++chunk) {
        const float posMs = (float(Voice().I(V::pos)) + Voice().F(V::frac)) / 44.1f;
        std::vector<TCaught> caught;
        for (int ticks = 0; caught.empty() && ticks < 1000; ++ticks) {
            Tick();
            caught = block.TakeCaught();
        }
        ASSERT_EQ(caught.size(), 2u);
        EXPECT_EQ(caught[0].out, kPositionOut);
        EXPECT_NEAR(caught[0].value, posMs, 0.05f) << chunk;
        EXPECT_EQ(caught[1], (TCaught{kLengthOut, 0, 1000.0f}));
    }
}

TEST_F(ResynthesisTest, ReleasedWithoutLoopInReleaseItPlaysToTheSoundsEndStopsAndDecays)
{
    IAudioFileMapEntry* entry = sounds.Add("ramp.wav", {.frames = 4000, .loopStart = 1000, .loopEnd = 2000});
    entry->SetLoopOn(1);
    entry->SetLoopInRelease(0);
    Bind();
    Gate(1.0f);
    ChunkLengths(20);
    EXPECT_GE(Voice().I(V::pos), 1000);
    EXPECT_LT(Voice().I(V::pos), 2000) << "the gate holds the traversal in the loop";
    Gate(0.0f);
    TickUntilStopped();
    EXPECT_EQ(Voice().I(V::direction), 0);
    EXPECT_EQ(Voice().I(V::pos), 3998);
    EXPECT_LT(Counter(), 0);
    const float last = block.Slot(R::left);
    Tick();
    EXPECT_FLOAT_EQ(block.Slot(R::left), float(double(last) * 0.998 + 1e-12)) << "grains cleared, the offset decays";
}

TEST_F(ResynthesisTest, AGateFromAnotherThreadActsAtTheNextTick)
{
    sounds.Add("ramp.wav", {.frames = 44100});
    Bind();
    std::thread([this] { Gate(1.0f); }).join();
    EXPECT_EQ(Voice().I(V::direction), 0);
    Tick();
    EXPECT_EQ(Voice().I(V::direction), 1);
    EXPECT_GT(Counter(), 0) << "the gate's first grain and the chunk that fades it out";
}

// An entry the chunk's key does not find (here: a map emptied under the
// voice) stops the voice: the output decays from its last value, no crash.
TEST_F(ResynthesisTest, AChunkStartWithoutEntryStopsTheVoiceInSilence)
{
    sounds.Add("ramp.wav", {.frames = 44100, .value = [](int, int) { return 0.5f; }});
    Bind();
    Gate(1.0f);
    ChunkLengths(2);
    EPtr<IAudioFileMap> empty(NewAudioFileMap(nullptr, 0));
    TMonoState(block.mem).SetP(R::voice + V::map, empty.Get());
    TickUntilStopped();
    EXPECT_EQ(Voice().I(V::direction), 0);
    EXPECT_LT(Counter(), 0);
    float previous = block.Slot(R::left);
    for (int i = 0; i < 5000; ++i) {
        Tick();
        ASSERT_LE(block.Slot(R::left), previous);
        previous = block.Slot(R::left);
    }
    EXPECT_LT(previous, 0.5f * 1e-4f);
}

// A stopped voice's period counter falls by one per tick; it stops at the
// end of its range instead of wrapping around into a chunk start.
TEST(ResynthesisCounter, ThePeriodCounterOfAStoppedVoiceNeverWraps)
{
    for (const TModuleType type : {types::kResynth, types::kPitchFormer}) {
        TSampleBlock block(type);
        TMonoState(block.mem).SetI(R::periodCounter, std::numeric_limits<int32_t>::min() + 1);
        const TAudioFkt kernel = MonoKernel(type, 1);
        for (int i = 0; i < 3; ++i)
            kernel(block.mem);
        EXPECT_EQ(TMonoState(block.mem).GetI(R::periodCounter), std::numeric_limits<int32_t>::min()) << type.number;
    }
}

// A sox tone through the whole engine: Note Pitch and Gate into the Resynth's
// P and G, its L and R into the Audio Out. Each note sounds at its pitch
// above the root key, whatever the chunks.
using ResynthInTheEngine = PlayedModuleTest;

TEST_F(ResynthInTheEngine, ASoxToneSoundsAtTheNotesPitch)
{
    TSModul* resynth = InsertPlayed(types::kResynth, 0, 1);
    Connect(gate, 0, resynth, 0);
    Connect(pitch, 0, resynth, 1);
    LoadSox("tone.wav", "synth 1 sine 1000 vol 0.5");
    Rebuild();
    for (const int key : {60, 67, 72}) {
        const std::vector<float> s = Play(key, 60);
        const double expected = 1000.0 * std::pow(2.0, (key - 60) / 12.0);
        EXPECT_NEAR(FrequencyOf(s, 2000, s.size()), expected, expected * 0.001) << key;
        EXPECT_NEAR(Peak(s, 2000), 0.5f * 0.75f, 0.01f) << key << ": the pan law's centre is 1 - 0.5^2";
    }
}

// ---------------------------------------------------------------- Pitch Former

TEST_F(PitchFormerTest, ChunksLastOnePeriodOfThePitchThroughTheCarry)
{
    sounds.Add("ramp.wav", {.frames = 441000});
    Bind();
    Gate(1.0f);
    const double period = 1.0 / (double(Voice().F(V::rate)) * double(Voice().F(V::pitchHz)));
    EXPECT_NEAR(period, 168.56, 0.01) << "P open: pitch 60";
    const std::vector<int> lengths = ChunkLengths(100);
    ASSERT_EQ(lengths.size(), 100u);
    for (int ticks : lengths)
        EXPECT_TRUE(ticks == 168 || ticks == 169) << ticks;
    EXPECT_NEAR(std::accumulate(lengths.begin(), lengths.end(), 0) / 100.0, period, 0.01);

    block.SetInput(In::pitch, 127.0f);
    EXPECT_EQ(ChunkLengths(3), (std::vector<int>{5, 5, 5})) << "12.5 kHz: at least 5 ticks";
}

TEST_F(PitchFormerTest, FormantShiftScalesTheGrainSpeedAndLeavesThePeriod)
{
    sounds.Add("ramp.wav", {.frames = 441000});
    Bind();
    struct TCase {
        float semitones;
        float increment;
    };
    for (const TCase c : {TCase{0.0f, 1.0f}, TCase{12.0f, 2.0f}, TCase{-24.0f, 0.25f}}) {
        block.SetInput(In::formants, c.semitones);
        TMonoState(block.mem).SetF(R::periodCarry, 0.0f);
        Gate(1.0f);
        EXPECT_NEAR(GrainA().F(G::increment), c.increment, 1e-5f) << c.semitones;
        EXPECT_EQ(Counter(), 168) << c.semitones;
    }
}

TEST_F(PitchFormerTest, AtTheEndOfTheSoundTheGrainsFreezeAndNoChunkStarts)
{
    sounds.Add("ramp.wav", {.frames = 2000});
    Bind();
    Gate(1.0f);
    Gate(0.0f);
    TickUntilStopped();
    EXPECT_EQ(Voice().I(V::pos), 1998);
    EXPECT_EQ(TicksToNextChunk(1000), -1);
    EXPECT_LT(Counter(), 0);
    EXPECT_EQ(GrainA().F(G::increment), 0.0f);
    const std::vector<float> out = Render(3);
    EXPECT_EQ(out[0], out[2]) << "the outputs hold the frozen grains' values";
}

class PolyPitchFormerTest : public ResynthesisTest {
protected:
    PolyPitchFormerTest() : ResynthesisTest(types::kPitchFormer, 4) {}
};

TEST_F(PolyPitchFormerTest, AGateForOneVoiceStartsOnlyThatVoicesChunk)
{
    sounds.Add("ramp.wav", {.frames = 44100});
    Bind();
    Tick();
    block.TakeCaught();
    Gate(1.0f, 3);
    EXPECT_EQ(block.TakeCaught(), (std::vector<TCaught>{{kLengthOut, 3, 1000.0f}}));
    Tick();
    for (int v = 0; v < 3; ++v) {
        EXPECT_EQ(TPolyState(block.mem, v).GetI(R::voice + V::direction), 0) << v;
        EXPECT_LT(Counter(v), 0) << v;
    }
    EXPECT_EQ(TPolyState(block.mem, 3).GetI(R::voice + V::direction), 1);
    EXPECT_EQ(Counter(3), 167);
}

// ---------------------------------------------------------------- four voices at once

// Every voice of a poly Resynth and Pitch Former renders the bits it
// rendered before their kernels computed four voices at once: voices at
// their own pitch, speed, grain, smoothing, pan and formants, gated at
// different ticks, some released and gated again, one by a gate left from
// another thread, one never; in every kernel. The figures are digests of
// both outputs of every voice at every tick and where the grains stand at
// the end, as the voice-by-voice kernels computed them.
TEST(PolyResynthesisBits, EveryVoiceRendersTheBitsOfTheVoiceByVoiceKernel)
{
    constexpr int kVoices = 11;  // two whole groups of four and a part
    const uint64_t digests[2][2][3] = {  // [Pitch Former][stereo][quality]
        {{3269658378052375129u, 4402236630868345179u, 8427970908774999379u},
         {3347575540224437044u, 12628099951812472499u, 932544992767501586u}},
        {{3089107673292795276u, 2497496610837306942u, 6983444176569517572u},
         {3960804854710057762u, 13864680632167165981u, 2798656128342990675u}}};
    for (int former = 0; former < 2; ++former)
        for (int stereo = 0; stereo < 2; ++stereo)
            for (int quality = 0; quality < 3; ++quality) {
                const TModuleType type = former ? types::kPitchFormer : types::kResynth;
                TAudioThreadMark audioThread;
                TSampleBlock block(type, kVoices);
                TSampleMapScratch sounds(block.module);
                sounds.Add("bits.wav", {.frames = 20000, .channels = 2, .value = BitsSoundValue});
                InstallSampleModules();
                for (int v = 0; v < kVoices; ++v) {
                    block.SetInput(In::ampl, v, 1.0f - 0.07f * float(v));
                    block.SetInput(In::start, v, float(v % 5) * 10.0f);
                    block.SetInput(In::pitch, v, 55.0f + 1.5f * float(v));
                    block.SetInput(In::speed, v, 0.5f + 0.1f * float(v));
                    block.SetInput(In::smooth, v, 0.1f * float(v % 4));
                    block.SetInput(In::pan, v, -0.5f + 0.1f * float(v));
                    // Each module's own input.
                    if (former)
                        block.SetInput(In::formants, v, float(v % 3) - 1.0f);
                    else
                        block.SetInput(In::grain, v, 20.0f + 3.0f * float(v));
                }
                BindSampleVoices(block);
                const TAudioFkt kernel = PolyKernel(type, quality, stereo);
                const TEventFkt gate = GetPolySampEventFkt(former ? 134 : 133);
                TRenderDigest digest;
                for (int tick = 0; tick < 4000; ++tick) {
                    for (int v = 0; v < kVoices - 1; ++v) {
                        if (tick == 30 * v || (tick == 2500 && v % 2 == 0))
                            gate(block.mem, v, 0.5f + 0.05f * float(v));
                        if (tick == 2000 && v % 2 == 1)
                            gate(block.mem, v, 0.0f);
                    }
                    if (tick == 1500)
                        PostPending(TPolyState(block.mem, 5), R::pendingGate, 0.9f);
                    kernel(block.mem);
                    digest.AddOutputs(block.mem, R::left, R::right);
                }
                digest.AddPlaces(block.mem, R::grainA);
                digest.AddPlaces(block.mem, R::grainB);
                EXPECT_EQ(digest.value, digests[former][stereo][quality])
                    << "Pitch Former " << former << " stereo " << stereo << " quality " << quality;
            }
}

} // namespace
