// The Sampler Loop: gate, release, the loop window from the inputs or the
// file, oscillator mode, the frequency input, channels and "Lng".
#include "sampling/binding.h"
#include "sampling/selection.h"

#include "playedmodule.h"
#include "samplefixture.h"
#include "samplemap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <thread>

using namespace qv;
using namespace qv::sampling;
using namespace qv::test;

namespace {

using V = TVoiceSlot;
using L = TSamplerLoopSlot;
// These two lines name event ids and input slots. The slots are SetInput indexes and differ from
// the pin numbers given to Connect at the end of the file: slot 3 here is kSelect, while pin 3
// there is F.
constexpr int kGateId = 132;
constexpr int kSelect = 3, kLoopStart = 4, kLoopLength = 5;

// A Sampler Loop of one voice at amplitude 1 with its map, played on the
// audio thread (gates act at once).
class SamplerLoopTest : public testing::Test {
protected:
    SamplerLoopTest() : block(types::kSamplerLoop), sounds(block.module) {}
    void SetUp() override
    {
        // The amplitude is 1 so that Left() and Right() can be compared directly with the frame
        // values of the sounds.
        InstallSampleModules();
        block.SetInput(kAmpl, 1.0f);
    }

    // Voice() is a view on the block's memory and holds no copy, so a value read through it after
    // a Tick is the current one.
    TSampleVoice<TMonoState> Voice() const { return {TMonoState(block.mem), L::voice}; }
    void Bind() { BindSampleVoice(block.module, -1); }
    void Gate(float g) { GetMonoSampEventFkt(kGateId)(block.mem, 0, g); }
    void Pitch(float p) { GetMonoSampEventFkt(kPitchId)(block.mem, 0, p); }
    // The arguments pick the kernel for this one tick, so a test can change quality, channels or
    // frequency input in the middle of a sound. The F input counts only with freq 1.
    void Tick(int quality = 1, int stereo = 0, int freq = 0)
    {
        MonoKernel(types::kSamplerLoop, quality, stereo, freq)(block.mem);
    }
    // At positions between 1024 and 2048 a float resolves about 0.0001 frame, which is why
    // comparisons of positions need a tolerance.
    float Position() const { return float(Voice().I(V::pos)) + Voice().F(V::frac); }
    float Left() const { return block.Slot(L::left); }
    float Right() const { return block.Slot(L::right); }

    // The looped second below, its window from the inputs, gated at its root key.
    void GateLoopedSecond(int loopInRelease, float loopStartMs, float loopLengthMs)
    {
        // The window is set before the gate because the gate is what turns the inputs into
        // loopStart and loopEnd. At 10 frames per ms, a start of 110 and a length of 50 give
        // frames 1100 to 1600.
        AddLoopedSecond(loopInRelease);
        block.SetInput(kLoopStart, loopStartMs);
        block.SetInput(kLoopLength, loopLengthMs);
        Bind();
        Pitch(60.0f);
        Gate(1.0f);
    }

    // A looped sound of a second at 10 frames per ms, frame i = i / 10000.
    void AddLoopedSecond(int loopInRelease)
    {
        // The value of a frame tells its position: an output of 0.1 means frame 1000. No root key
        // is given, so the callers' pitch of 60 relies on the fixture's default.
        IAudioFileMapEntry* entry =
            sounds.Add("second.wav", {.frames = 10000, .rate = 10000, .value = [](int i, int) {
                                          return float(i) / 10000.0f;
                                      }});
        entry->SetLoopOn(1);
        entry->SetLoopInRelease(loopInRelease);
    }

    // The order of these members matters. The thread mark comes first so that events sent by the
    // test act at once, and sounds is built on block.module, so block must exist before it and
    // outlive it.
    TAudioThreadMark audioThread;
    TSampleBlock block;
    TSampleMapScratch sounds;
};

TEST_F(SamplerLoopTest, OscillatorModeSnapsTheStartToTheCycleAndPlaysOneCyclePerPeriod)
{
    constexpr int kCycle = 100;  // frames; the sound runs at 10 frames per ms
    // The flag is set before the binding and the gate, so both already see oscillator mode.
    block.module.mFlags |= ModFlag::OscillatorMode;
    sounds.Add("cycles.wav", {.frames = 4 * kCycle, .rate = 10000})->SetLoopOn(1);
    // 15 ms is frame 150. It snaps down to the cycle boundary at 100, and the 10 ms length puts
    // the end at 200.
    block.SetInput(kLoopStart, 15.0f);   // 1.5 cycles
    block.SetInput(kLoopLength, 10.0f);  // one cycle
    Bind();
    Pitch(69.0f);
    Gate(1.0f);
    EXPECT_EQ(Voice().I(V::loopStart), kCycle);
    EXPECT_EQ(Voice().I(V::loopEnd), 2 * kCycle);
    EXPECT_EQ(Voice().I(V::pos), 0) << "St 0 lies before the window: forward from the sound's start";
    // One cycle per period means 100 frames for each of the 440 periods in a second, so the
    // increment is 100 * 440 / kEngineRate frames per tick, whatever the sound's own rate.
    EXPECT_NEAR(Voice().F(V::increment), kCycle * 440.0f / kEngineRate, 1e-4f);
    // The end is checked after every tick because a wrap has to happen within the tick that
    // crosses it. Once the stretch before the window has played, the position stays in 100 to 199.
    for (int i = 0; i < 2000; ++i) {
        Tick();
        ASSERT_LT(Voice().I(V::pos), 2 * kCycle);
    }
    EXPECT_GE(Voice().I(V::pos), kCycle);
}

TEST_F(SamplerLoopTest, AHeldGateLoopsInTheInputWindowKeepingItsPhaseWhenATickJumpsPastALoop)
{
    GateLoopedSecond(0, 110.0f, 50.0f);  // frames 1100 to 1600
    for (int i = 0; i < 10000; ++i) {
        Tick();
        ASSERT_LT(Voice().I(V::pos), 1600);
    }
    EXPECT_GE(Voice().I(V::pos), 1100);
    constexpr float kJump = 1700.25f;  // more than three loops in one tick
    // The frequency kernel advances by (pitchHz + F) * factor. Solving for F makes this one tick
    // advance exactly kJump frames.
    block.SetInput(kFreq, kJump / Voice().F(V::factor) - Voice().F(V::pitchHz));
    const double before = Position();
    Tick(1, 0, 1);
    // The overshoot is reduced modulo the loop length of 500 frames. From 1200, for example, the
    // jump leads to 2900.25, which is 1800.25 past the loop start. The remainder of 300.25 puts
    // the voice at 1400.25, where a single subtraction of 500 would leave it outside the window.
    EXPECT_NEAR(Position(), 1100.0 + std::fmod(before + kJump - 1100.0, 500.0), 0.01);
}

TEST_F(SamplerLoopTest, AReleaseWithoutLoopInReleasePlaysToTheEndThenDecays)
{
    GateLoopedSecond(0, 100.0f, 50.0f);
    for (int i = 0; i < 10000; ++i)
        Tick();
    // The voice is looping between frames 1000 and 1500 here, so the release has to let it out of
    // a loop it is already in.
    Gate(0.0f);
    EXPECT_EQ(Voice().I(V::loopEnd), 9999) << "the window widens to the whole sound";
    // Direction 0 marks a stopped voice. The tick limit ends the test with a failure, not a hang,
    // if the voice never stops.
    for (int ticks = 0; Voice().I(V::direction) != 0 && ticks < 50000; ++ticks)
        Tick();
    // The voice stops on the frame before loopEnd, 9998 of 9999, and the output there is that
    // frame's value, 0.9998.
    EXPECT_EQ(Voice().I(V::pos), 9998);
    const float last = Left();
    EXPECT_NEAR(last, 0.9998f, 1e-4f);
    Tick();
    // A stopped voice no longer reads the sound. Its last output shrinks by the factor 0.998 per
    // tick, here from 0.9998 to about 0.9978. The product is formed in double and rounded to float
    // once, and the expectation repeats that order to match.
    EXPECT_FLOAT_EQ(Left(), float(double(last) * 0.998 + 1e-12));
}

TEST_F(SamplerLoopTest, AReleaseWithLoopInReleaseKeepsLooping)
{
    GateLoopedSecond(1, 100.0f, 50.0f);
    // The release comes before the first tick, while the voice is still at the sound's start. It
    // must go on forward, enter the window at frame 1000 and loop there.
    Gate(0.0f);
    for (int i = 0; i < 20000; ++i)
        Tick();
    EXPECT_EQ(Voice().I(V::direction), 1);
    EXPECT_GE(Voice().I(V::pos), 1000);
    EXPECT_LT(Voice().I(V::pos), 1500);
}

TEST_F(SamplerLoopTest, ARetriggerStartsAtStAndFadesThePreviousOutputUnderIt)
{
    AddLoopedSecond(0);
    Bind();
    Pitch(60.0f);
    Gate(1.0f);
    for (int i = 0; i < 500; ++i)
        Tick();
    const float previous = Left();
    // 1000 ms at 10 frames per ms covers all 10000 frames, so the new start at frame 1000 lies
    // inside the window.
    block.SetInput(kLoopLength, 1000.0f);  // the whole sound
    block.SetInput(kStart, 100.0f);
    // A positive gate on a voice that is still held starts it again, with no gate of 0 in between.
    Gate(0.5f);
    EXPECT_EQ(Voice().I(V::pos), 1000);
    Tick();
    // The new sound gives frame 1000, which is 0.1, and the old output is added after one step of
    // decay. This avoids a jump in the signal. The 0.1 is not halved, so the gate's 0.5 does not
    // scale the output.
    EXPECT_FLOAT_EQ(Left(), 0.1f + float(double(previous) * 0.998 + 1e-12));
}

TEST_F(SamplerLoopTest, TheFrequencyKernelAtZeroPlaysBitForBitLikeTheOrdinaryOne)
{
    AddLoopedSecond(0);
    TSampleBlock fm(types::kSamplerLoop);
    // The second block borrows the fixture's map, so both voices read the same sound and only
    // their kernels differ.
    fm.module.SetSampleMap(sounds.map.Get());
    fm.SetInput(kAmpl, 1.0f);
    fm.SetInput(kFreq, 0.0f);
    block.SetInput(kLoopStart, 20.0f);
    fm.SetInput(kLoopStart, 20.0f);
    block.SetInput(kLoopLength, 3.0f);
    fm.SetInput(kLoopLength, 3.0f);
    Bind();
    BindSampleVoice(fm.module, -1);
    for (TMem* mem : {block.mem, fm.mem}) {
        // Pitch 67.3 lies between two keys, so the voices run at a fractional speed and the
        // interpolation takes part in the comparison. The window of 3 ms is only 30 frames long,
        // which brings many wraps.
        GetMonoSampEventFkt(kPitchId)(mem, 0, 67.3f);
        GetMonoSampEventFkt(kGateId)(mem, 0, 1.0f);
    }
    int differences = 0;
    // There is no new gate between the qualities, so each kernel carries on from the position and
    // fraction the one before it left behind.
    for (int quality = 0; quality < 3; ++quality)
        for (int i = 0; i < 3000; ++i) {
            Tick(quality);
            MonoKernel(types::kSamplerLoop, quality, 0, 1)(fm.mem);
            // The fraction is compared besides the output because a small drift in phase could
            // otherwise stay hidden. Counting the differences gives one report in place of
            // thousands.
            differences += Left() != fm.Slot(L::left) || Voice().F(V::frac) != fm.Slot(L::voice + V::frac);
        }
    EXPECT_EQ(differences, 0);
    // The map belongs to the fixture, so it is detached from fm.module while both still exist.
    fm.module.SetSampleMap(nullptr);
}

TEST_F(SamplerLoopTest, TheLengthIsSentOncePerNewlyAttachedSample)
{
    // 44100 frames are reported as 1000 ms and 22050 frames as 500 ms, so the value caught tells
    // which sample was attached.
    sounds.Add("a.wav", {.frames = 44100, .rootKey = 60});
    sounds.Add("b.wav", {.frames = 22050, .rootKey = 72});
    // TakeCaught also empties the list. This call drops whatever was sent before the binding, and
    // each later one sees only what followed the previous call.
    block.TakeCaught();
    Bind();
    EXPECT_EQ(block.TakeCaught(), (std::vector<TCaught>{{0, 0, 1000.0f}})) << "key 0 sounds the lowest sample";
    Pitch(60.0f);
    Gate(1.0f);
    Gate(0.0f);
    Gate(1.0f);
    EXPECT_EQ(block.TakeCaught(), (std::vector<TCaught>{{0, 0, 1000.0f}})) << "one new key, one report";
    // 72.9 counts as key 72, the root key of b.wav. Setting the input sends nothing by itself; the
    // next gate reads it.
    block.SetInput(kSelect, 72.9f);
    Gate(1.0f);
    EXPECT_EQ(block.TakeCaught(), (std::vector<TCaught>{{0, 0, 500.0f}})) << "Sel chooses by its whole part";
    Pitch(48.0f);
    EXPECT_EQ(Voice().I(V::length), 22050) << "a pitch retunes without choosing";
    Bind();
    EXPECT_EQ(block.TakeCaught(), (std::vector<TCaught>{{0, 0, 500.0f}})) << "a binding reports its sample";
}

TEST_F(SamplerLoopTest, ALoopStartBeyondTheSoundWithAnEmptyLoopHoldsALastFrame)
{
    sounds.Add("short.wav", {.frames = 1000})->SetLoopOn(1);
    Bind();
    Pitch(60.0f);
    block.SetInput(kStart, 1.0e6f);
    // Both the start and the loop start lie far beyond the 1000 frames, and the loop has no length
    // or a negative one. The position must stay within 0 to 999 on every tick, or the kernel would
    // read outside the sound.
    for (float loopLength : {0.0f, -5.0f}) {
        block.SetInput(kLoopStart, 1.0e6f);
        block.SetInput(kLoopLength, loopLength);
        Gate(1.0f);
        for (int i = 0; i < 50; ++i) {
            Tick(0);
            ASSERT_GE(Voice().I(V::pos), 0);
            ASSERT_LE(Voice().I(V::pos), 999);
        }
        EXPECT_EQ(Voice().I(V::pos), 999);
        // The second pass gates a voice that is still sounding, so its earlier output fades
        // underneath. Subtracting offsetL leaves the held frame alone, 0.999.
        EXPECT_NEAR(Left() - Voice().F(V::offsetL), 0.999f, 1e-5f);
    }
}

TEST_F(SamplerLoopTest, StereoKernelsPlayEachChannelAndOneChannelKernelsTheLeftOnBoth)
{
    sounds.Add("stereo.wav", {.frames = 1000, .channels = 2, .value = [](int i, int c) {
                                  return c == 0 ? float(i) * 0.001f : -float(i) * 0.001f;
                              }});
    Bind();
    Pitch(60.0f);
    Gate(1.0f);
    for (int i = 0; i < 100; ++i)
        Tick(0, 1);
    // The tolerance is a little more than one frame step of 0.001, so the test does not depend on
    // whether the first tick plays frame 0 or 1.
    EXPECT_NEAR(Left(), 0.099f, 0.0011f);
    EXPECT_EQ(Right(), -Left());
    // The same voice goes on one frame with the one-channel kernel, which writes the left channel
    // to both outputs although the sound has two.
    Tick(0, 0);
    EXPECT_EQ(Right(), Left());
    EXPECT_NEAR(Left(), 0.100f, 0.0011f);
}

TEST_F(SamplerLoopTest, AGateFromAnotherThreadActsAtTheNextTick)
{
    sounds.Add("ramp.wav");
    Bind();
    Pitch(60.0f);
    // The new thread carries no audio thread mark, so its gate is only left as pending for the
    // kernel to take. The join comes before the check, so the state is not read while the thread
    // writes.
    std::thread([this] { Gate(1.0f); }).join();
    EXPECT_EQ(Voice().I(V::direction), 0) << "nothing changes under a running kernel";
    Tick();
    EXPECT_EQ(Voice().I(V::direction), 1);
    // A pending 0 has to be told apart from no pending gate at all, so 0 cannot serve as the empty
    // value.
    std::thread([this] { Gate(0.0f); }).join();
    EXPECT_EQ(Voice().F(V::gate), 1.0f);
    Tick();
    EXPECT_EQ(Voice().F(V::gate), 0.0f) << "a gate of 0 is an event too";
}

// Every voice of a poly block renders the bits it rendered before its
// kernels read four voices at once: voices at their own pitch, amplitude,
// frequency input, start and loop window (one running backward), gated at
// different ticks, some released and gated again, one by a gate left from
// another thread, one never; over a one-shot, a forward and an alternating
// loop, backward or not, in every kernel. The figures are digests of both
// outputs and every position of the run as the voice-by-voice kernels
// computed them.
class PolySamplerLoopBitsTest : public testing::Test {
protected:
    static constexpr int kVoices = 11;  // two whole groups of four and a part
    struct TCase {
        int loopOn, alternating, backward;
        uint64_t digest[2][2][3];  // [stereo][F][quality]
    };

    // Each call builds its own block, map and digest, so a result depends on its arguments alone
    // and not on the order of the cases.
    static uint64_t Render(int stereo, int freq, int quality, const TCase& c)
    {
        TAudioThreadMark audioThread;
        TSampleBlock block(types::kSamplerLoop, kVoices);
        TSampleMapScratch sounds(block.module);
        IAudioFileMapEntry* entry =
            sounds.Add("bits.wav", {.frames = 2500,
                                    .channels = 2,
                                    .loopStart = 700,
                                    .loopEnd = 1900,
                                    .value = BitsSoundValue});
        entry->SetLoopOn(c.loopOn);
        entry->SetLoopAlternate(c.alternating);
        entry->SetLoopBackward(c.backward);
        InstallSampleModules();
        BindSampleVoices(block);
        const TEventFkt gate = GetPolySampEventFkt(kGateId);
        for (int v = 0; v < kVoices; ++v) {
            block.SetInput(kAmpl, v, 1.0f - 0.07f * float(v));
            // Voice 2 has pitch 47, about 123 Hz. With -900 Hz added its frequency is negative,
            // and this is the voice that runs backward.
            block.SetInput(kFreq, v, v == 2 ? -900.0f : 37.0f * float(v));
            block.SetInput(kStart, v, 3.0f * float(v));
            // Windows of their own, one starting before the sound.
            block.SetInput(kLoopStart, v, v < 6 ? 10.0f + 2.0f * float(v) : -1.0f);
            // Voices 0 to 5 get windows starting at 10 to 20 ms with lengths of 12 to 17 ms.
            // Voices 6 to 10 start at -1 ms and share a length of 30 ms.
            block.SetInput(kLoopLength, v, v < 6 ? 12.0f + float(v) : 30.0f);
            GetPolySampEventFkt(kPitchId)(block.mem, v, 40.0f + 3.5f * float(v));
        }
        const TAudioFkt kernel = PolyKernel(types::kSamplerLoop, quality, stereo, freq);
        TRenderDigest digest;
        for (int tick = 0; tick < 3000; ++tick) {
            // The last voice, 10, is left out and never gated. The others start 40 ticks apart, so
            // voice 9 starts at tick 360. At tick 1200 the odd voices are released, and at 1700
            // the even ones, still held, are gated again.
            for (int v = 0; v < kVoices - 1; ++v) {
                if (tick == 40 * v || (tick == 1700 && v % 2 == 0))
                    gate(block.mem, v, 0.5f + 0.05f * float(v));
                if (tick == 1200 && v % 2 == 1)
                    gate(block.mem, v, 0.0f);
            }
            if (tick == 900)
                PostPending(TPolyState(block.mem, 5), L::pendingGate, 0.9f);
            kernel(block.mem);
            digest.AddOutputs(block.mem, L::left, L::right);
        }
        digest.AddPlaces(block.mem, L::voice);
        return digest.value;
    }
};

TEST_F(PolySamplerLoopBitsTest, EveryVoiceRendersTheBitsOfTheVoiceByVoiceKernel)
{
    // A figure changes if a single bit of one output differs, so even a reordered addition in a
    // kernel can show up. Replacing a figure with a newly computed one gives up the comparison
    // with the voice-by-voice kernels.
    const TCase cases[] = {
        {0, 0, 0,
         {{{9895443074951941012u, 9861176166475202136u, 16736294200666166042u},
           {4697285232502768807u, 11133039241172941829u, 1012307404818384927u}},
          {{13164299768321961349u, 1290445448141672068u, 13945964282901798652u},
           {7613886818307478576u, 3383220391682745023u, 9799215484566886587u}}}},
        {1, 0, 0,
         {{{10519244336167288257u, 2297813624349731867u, 18299856188800648865u},
           {4723449447737407855u, 12765751643055885503u, 14902600497619333433u}},
          {{13052161649513702622u, 9454390767984205441u, 13538291284572859965u},
           {8583655881011019031u, 15779372994164147547u, 3602749456631071730u}}}},
        {1, 1, 0,
         {{{4851850521658467475u, 8274834986686130201u, 6171780988825747895u},
           {4627361587559204912u, 9025163490329721790u, 5171278804423925454u}},
          {{15174249493530295940u, 1597725067032979613u, 9928764012204332843u},
           {4731029769929274819u, 4218712945420430543u, 5915379883999509661u}}}},
        {1, 0, 1,
         {{{12288664972743134131u, 9897511149075989543u, 10190816885951965265u},
           {512225137707610846u, 8210538301659394202u, 13193623948181713000u}},
          {{334151563959389591u, 4626882352187921575u, 7972456348923461913u},
           {7653177652653643806u, 16301763318272342217u, 11157790721132954652u}}}},
    };
    // This makes 48 renders of 3000 ticks. EXPECT lets them all run, so the list of failures shows
    // whether one kernel or one kind of loop is affected.
    for (const TCase& c : cases)
        for (int stereo = 0; stereo < 2; ++stereo)
            for (int freq = 0; freq < 2; ++freq)
                for (int quality = 0; quality < 3; ++quality)
                    EXPECT_EQ(Render(stereo, freq, quality, c), c.digest[stereo][freq][quality])
                        << "loop " << c.loopOn << " alternating " << c.alternating << " backward " << c.backward
                        << " stereo " << stereo << " F " << freq << " quality " << quality;
}

using SamplerLoopInTheEngine = PlayedModuleTest;

TEST_F(SamplerLoopInTheEngine, ASoxTonePlaysAtItsPitchAndWiringFAddsItsHertz)
{
    TSModul* sampler = InsertPlayed(types::kSamplerLoop, 0, 1);
    Connect(gate, 0, sampler, 0);
    Connect(pitch, 0, sampler, 1);
    Connect(Fader(0.0f, 1.0f), 0, sampler, 7);
    LoadSox("tone.wav", "synth 1 sine 1000 vol 0.5");
    Rebuild();
    // The file's tone of 1000 Hz must come out unchanged at key 60, and an octave higher at key
    // 72.
    const std::vector<std::vector<float>> root = PlayChannels(60, 100);
    EXPECT_NEAR(FrequencyOf(root[0], 0, 20000), 1000.0, 1.0);
    EXPECT_NEAR(Peak(root[0], 0), 0.5f, 0.01f);
    EXPECT_EQ(root[1], root[0]) << "a one-channel sound on both outputs";
    EXPECT_NEAR(FrequencyOf(Play(72, 60), 0, 10000), 2000.0, 2.0);

    // F adds 261.63 Hz to the root key's 261.63 Hz: an octave up.
    Connect(Fader(261.6256f, 261.6256f), 0, sampler, 3);
    // F adds hertz and not semitones, so the same 261.63 Hz is an octave only at this key. At key
    // 72 it would give 784.88 / 261.63, three times the root speed.
    Rebuild();
    EXPECT_NEAR(FrequencyOf(Play(60, 60), 0, 10000), 2000.0, 2.0);
}

} // namespace
