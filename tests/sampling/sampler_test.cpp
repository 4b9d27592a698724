// The Sampler and the Sampler FM: triggers, pitch, the end of a one-shot,
// loops, oscillator mode, interpolation, the start input and "Lng".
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

using V = TVoiceSlot;
// The trigger handler of the Sampler and of the Sampler FM.
int TriggerId(TModuleType type) { return type == types::kSampler ? 130 : 131; }

// A Sampler or Sampler FM of one voice (or more) with its map, played on the
// audio thread (triggers act at once) at amplitude 1.
class SamplerTest : public testing::Test {
protected:
    // The block comes first in the initialiser list because the map scratch takes a reference to
    // the block's module and gives that module its map.
    explicit SamplerTest(TModuleType type = types::kSampler, int voices = 1) : block(type, voices), sounds(block.module) {}
    void SetUp() override
    {
        InstallSampleModules();
        // With the amplitude at 1 an output can be compared directly with the sample value, apart
        // from the voice's decaying offset.
        block.SetInput(kAmpl, 1.0f);
    }

    // This view reads the mono state, so a test with a poly block must build its own TPolyState
    // view for each voice.
    TSampleVoice<TMonoState> Voice() const { return {TMonoState(block.mem), TSamplerSlot::voice}; }
    // The index -1 selects the mono form of the binding. For a poly block this binds voice 0
    // alone, so a test of several voices has to bind the others itself.
    void Bind() { BindSampleVoice(block.module, block.mem->IsPoly() ? 0 : -1); }
    void Event(int id, float value, int voice = 0)
    {
        (block.mem->IsPoly() ? GetPolySampEventFkt(id) : GetMonoSampEventFkt(id))(block.mem, voice, value);
    }
    void Trigger(float value = 1.0f) { Event(TriggerId(block.module.GetType()), value); }
    TAudioFkt Kernel(int quality) const
    {
        return block.mem->IsPoly() ? PolyKernel(block.module.GetType(), quality)
                                   : MonoKernel(block.module.GetType(), quality);
    }
    // Ticks until the voice stops (at most `limit`); the outputs of every tick.
    std::vector<float> RunUntilStopped(int quality, int limit)
    {
        // The direction is tested before each tick, so the output of the tick that stops the voice
        // is still collected and is the last element. A voice that is already stopped gives an
        // empty vector, on which back() must not be called.
        std::vector<float> out;
        const TAudioFkt k = Kernel(quality);
        for (int i = 0; i < limit && Voice().I(V::direction) != 0; ++i) {
            k(block.mem);
            out.push_back(block.Slot(TSamplerSlot::out));
        }
        return out;
    }

    // Declared before the block, the mark is in place while the block and the map are built and is
    // removed only after both are gone.
    TAudioThreadMark audioThread;
    TSampleBlock block;
    // Declared after the block so that it is destroyed first: its destructor takes the map away
    // from the module, which must still exist then.
    TSampleMapScratch sounds;
};

TEST_F(SamplerTest, AOneShotPlaysAtItsOwnRateStopsBeforeItsLastFrameAndDecaysFromItsLastOutput)
{
    // The default sound is a ramp in which frame i holds i * 0.001, so an output value tells which
    // frame was read.
    sounds.Add("ramp.wav", {.frames = 100});
    Bind();
    // Pitch 60 is the default root key of the test sounds, so the voice advances by about one
    // frame per tick.
    Event(kPitchId, 60.0f);
    Trigger();
    EXPECT_EQ(Voice().I(V::direction), 1);
    const std::vector<float> played = RunUntilStopped(1, 1000);
    EXPECT_NEAR(double(played.size()), 99.0, 1.0) << "about one frame per tick, the last frame is not played";
    // The kernel reads before it advances: the first tick plays frame 0, so element 10 is frame 10
    // with the value 0.010.
    EXPECT_NEAR(played[10], 0.010f, 1e-5f);
    EXPECT_EQ(Voice().I(V::pos), 98);
    float offset = played.back();
    for (int i = 0; i < 3; ++i) {
        Kernel(1)(block.mem);
        // The expected decay is computed in double and rounded to float once per tick. The small
        // constant keeps the offset from shrinking towards zero for ever.
        offset = float(double(offset) * 0.998 + 1e-12);
        EXPECT_FLOAT_EQ(block.Slot(TSamplerSlot::out), offset);
    }
    for (int i = 0; i < 20000; ++i)
        Kernel(1)(block.mem);
    // The offset settles where x = 0.998 x + 1e-12, that is at 1e-12 / 0.002 = 5e-10. After 20000
    // ticks the factor 0.998^20000 is about 4e-18, so nothing of the starting value is left to
    // see.
    EXPECT_NEAR(block.Slot(TSamplerSlot::out), 5e-10f, 1e-11f) << "the offset settles above the denormals";
}

TEST_F(SamplerTest, BackwardOneShotStartsAtTheLastFrameAndStopsAtTheFirst)
{
    sounds.Add("ramp.wav", {.frames = 100})->SetLoopBackward(1);
    Bind();
    Event(kPitchId, 60.0f);
    Trigger();
    // Of 100 frames the last is number 99. No loop is switched on, so the voice runs down once and
    // stops at frame 0.
    EXPECT_EQ(Voice().I(V::pos), 99);
    EXPECT_EQ(Voice().I(V::direction), -1);
    RunUntilStopped(0, 1000);
    EXPECT_EQ(Voice().I(V::pos), 0);
}

TEST_F(SamplerTest, ATriggerOfZeroOrLessChangesNothing)
{
    sounds.Add("ramp.wav");
    Bind();
    Event(kPitchId, 60.0f);
    Trigger();
    for (int i = 0; i < 5; ++i)
        Kernel(0)(block.mem);
    const int32_t pos = Voice().I(V::pos);
    for (float x : {0.0f, -1.0f})
        Trigger(x);
    // Five ticks at about one frame each end at 5, or at 4 with a fraction just below one if the
    // increment is slightly under 1. The check makes sure the voice had really moved before its
    // position is compared.
    EXPECT_GE(pos, 4);
    EXPECT_EQ(Voice().I(V::pos), pos);
    // The gate still holds the value of the first trigger, so neither 0 nor -1 was stored.
    EXPECT_EQ(Voice().F(V::gate), 1.0f);
}

TEST_F(SamplerTest, AtFractionZeroPoorAndGoodReadTheFrameAndExcellentTheNextOne)
{
    sounds.Add("ramp.wav");
    Bind();
    for (int quality = 0; quality < 3; ++quality) {
        Trigger();
        // The trigger leaves the fraction at zero, so moving only the whole position puts the
        // voice exactly on frame 40.
        Voice().SetI(V::pos, 40);
        Kernel(quality)(block.mem);
        const float expected = quality == 2 ? 0.041f : 0.040f;
        // The output contains the voice's decaying offset as well, which differs from pass to pass
        // as the voice is triggered again. Subtracting it leaves the value read from the sound.
        EXPECT_NEAR(block.Slot(TSamplerSlot::out) - Voice().F(V::offsetL), expected, 1e-6f) << quality;
    }
}

TEST_F(SamplerTest, AnAlternatingLoopWrapsIntoItsWindowAndTurns)
{
    IAudioFileMapEntry* entry = sounds.Add("loop.wav", {.frames = 3000, .loopStart = 1000, .loopEnd = 2000});
    entry->SetLoopOn(1);
    entry->SetLoopAlternate(1);
    Bind();
    Event(kPitchId, 60.0f);
    Trigger();
    float start = 0.0f, end = 0.0f;
    GetLoopRange(block.module, 0, start, end);
    EXPECT_EQ(start, 1000.0f);
    EXPECT_EQ(end, 2000.0f);
    // The next position is 1999.5 + 3.5 = 2003, three frames past the loop's end. After the turn
    // the voice stands three frames before the end, at 2000 - 3 = 1997, with a fraction of zero.
    Voice().SetI(V::pos, 1999);
    Voice().SetF(V::frac, 0.5f);
    Voice().SetF(V::increment, 3.5f);
    Kernel(1)(block.mem);
    EXPECT_EQ(Voice().I(V::pos), 1997) << "2003 wraps to 1003 and is mirrored";
    // The sign of the increment and the direction have to turn together, so both are checked.
    EXPECT_LT(Voice().F(V::increment), 0.0f);
    EXPECT_EQ(Voice().I(V::direction), -1);
}

TEST_F(SamplerTest, OscillatorModeSnapsTheLoopAndMakesOnePassLastOnePeriod)
{
    // The mode is set before the binding and the trigger, so both already see it when the loop
    // window and the factor are worked out.
    block.module.mFlags |= ModFlag::OscillatorMode;
    sounds.Add("cycle.wav", {.frames = 3000, .loopStart = 1500, .loopEnd = 2500})->SetLoopOn(1);
    Bind();
    Event(kPitchId, 69.0f);
    Trigger();
    // The window keeps its length of 1000 frames, but its start moves from 1500 to 1000, a whole
    // multiple of that length.
    EXPECT_EQ(Voice().I(V::loopStart), 1000);
    EXPECT_EQ(Voice().I(V::loopEnd), 2000);
    // The factor is in frames per tick for each hertz: one pass of 1000 frames per second needs
    // 1000 / 44100 frames per tick. Pitch 69 is 440 Hz, so the increment is about 9.98.
    EXPECT_FLOAT_EQ(Voice().F(V::factor), 1000.0f / kEngineRate);
    EXPECT_NEAR(Voice().F(V::increment) * kEngineRate / 1000.0f, 440.0f, 0.01f) << "440 loops a second";
}

TEST_F(SamplerTest, ALoopWindowFromTheFileIsKeptInsideTheSound)
{
    IAudioFileMapEntry* entry = sounds.Add("loop.wav", {.frames = 1000, .loopStart = 700, .loopEnd = 1200});
    entry->SetLoopOn(1);
    Bind();
    Trigger();
    EXPECT_EQ(Voice().I(V::loopEnd), 1000) << "the window ends at the sound's end";
    // The start is checked only as a range: it may lie earlier than the file's 700, but by no more
    // than the 500 frames of the window's length, and it must stay before the end.
    EXPECT_GE(Voice().I(V::loopStart), 500);
    EXPECT_LT(Voice().I(V::loopStart), 1000);
    Voice().SetI(V::pos, 999);
    // The step is millions of times the window's length yet still fits a 32-bit position. Taking
    // the length off once would leave the voice far outside the sound, so the wrap has to cope
    // with many passes in one tick.
    Voice().SetF(V::increment, 2.0e9f);
    for (int i = 0; i < 10; ++i) {
        Kernel(2)(block.mem);
        EXPECT_GE(Voice().I(V::pos), 700);
        EXPECT_LE(Voice().I(V::pos), 1000);
    }
}

TEST_F(SamplerTest, APitchEventChangesTheSpeedOfAPlayingVoiceAtOnce)
{
    sounds.Add("ramp.wav");
    Bind();
    Event(kPitchId, 60.0f);
    Trigger();
    const float increment = Voice().F(V::increment);
    EXPECT_NEAR(increment, 1.0f, 1e-4f) << "the root key plays the sound at its own rate";
    // No trigger follows this event, so the new increment must come from the pitch handler itself.
    // Twelve semitones double it.
    Event(kPitchId, 72.0f);
    EXPECT_NEAR(Voice().F(V::increment), 2.0f * increment, 1e-4f);
}

TEST_F(SamplerTest, BindingClampsTheVoiceToItsSoundAndALoopPlayingInReleaseStartsIt)
{
    IAudioFileMapEntry* entry = sounds.Add("loop.wav", {.frames = 100});
    entry->SetLoopOn(1);
    entry->SetLoopInRelease(1);
    // These values stand for a voice left over from a longer sound: its loop and position all lie
    // beyond the 100 frames it is about to be bound to. The binding must bring each of them back
    // to the last frame, 99.
    Voice().SetI(V::direction, 0);
    Voice().SetI(V::loopStart, 500);
    Voice().SetI(V::loopEnd, 800);
    Voice().SetI(V::pos, 700);
    Bind();
    EXPECT_EQ(Voice().I(V::loopEnd), 99);
    EXPECT_EQ(Voice().I(V::loopStart), 99);
    EXPECT_EQ(Voice().I(V::pos), 99);
    // No trigger was sent; the loop being on and allowed in release is enough for the binding to
    // start the voice.
    EXPECT_EQ(Voice().I(V::direction), 1) << "started at once";
    EXPECT_EQ(block.module.GetCurrentSample(), entry);
    // The refresh state is cleared so that a redraw requested by the second binding would show.
    block.module.SetDisplayRefresh(0);
    Bind();
    EXPECT_EQ(block.module.GetDisplayRefresh(), 0) << "the same sample again does not redraw the views";
}

TEST_F(SamplerTest, WithoutAnEntryATriggerLeavesTheVoiceStopped)
{
    Bind();
    Trigger();
    EXPECT_EQ(Voice().I(V::direction), 0);
    Kernel(2)(block.mem);
    // The voice has no last output to decay from, so one tick gives 0 * 0.998 + 1e-12.
    EXPECT_NEAR(block.Slot(TSamplerSlot::out), 1e-12f, 1e-13f);
}

TEST_F(SamplerTest, ATriggerFromAnotherThreadActsAtTheKernelsNextTick)
{
    sounds.Add("ramp.wav");
    Bind();
    Event(kPitchId, 60.0f);
    {
        // The new thread carries no audio thread mark, so its trigger is left pending. Joining it
        // before the checks makes sure the trigger has been posted and that nothing runs at the
        // same time as the kernel.
        std::thread panel([this] { Trigger(); });
        panel.join();
    }
    EXPECT_EQ(Voice().I(V::direction), 0) << "nothing changes under a running kernel";
    Kernel(1)(block.mem);
    EXPECT_EQ(Voice().I(V::direction), 1);
    // Position and fraction are added because an increment slightly under 1 would leave the whole
    // part at 0.
    EXPECT_NEAR(float(Voice().I(V::pos)) + Voice().F(V::frac), 1.0f, 1e-4f) << "started and played one tick";
}

class SamplerFMTest : public SamplerTest {
protected:
    SamplerFMTest() : SamplerTest(types::kSamplerFm) {}
};

TEST_F(SamplerFMTest, TheStartInputPlacesTheTriggeredVoiceInMs)
{
    sounds.Add("slow.wav", {.frames = 64000, .rate = 32000});
    Bind();
    // At 32000 Hz a millisecond is exactly 32 frames, so 1000 ms falls on a whole frame.
    block.SetInput(kStart, 1000.0f);
    Trigger();
    EXPECT_EQ(Voice().I(V::pos), 32000);
    EXPECT_EQ(Voice().F(V::frac), 0.0f);
}

TEST_F(SamplerFMTest, ARateOfNoWholeMsGivesAFraction)
{
    sounds.Add("cd.wav", {.frames = 44100});
    Bind();
    block.SetInput(kStart, 500.0f);
    Trigger();
    // The float nearest to 44.1 frames per ms is about 44.0999985. Times 500 that is 22049.99924,
    // just short of 22050, which gives this whole part and fraction.
    EXPECT_EQ(Voice().I(V::pos), 22049);
    EXPECT_NEAR(Voice().F(V::frac), 0.99924f, 1e-4f);
}

TEST_F(SamplerFMTest, AStartBeyondTheWindowGoesToItsStartForwardAndToTheLastFrameBackward)
{
    IAudioFileMapEntry* entry = sounds.Add("loop.wav", {.frames = 44100, .loopStart = 100, .loopEnd = 200});
    entry->SetLoopOn(1);
    Bind();
    // 900 ms is frame 39690, inside the sound but far past the loop's end at 200, so the loop
    // window and not the sound's length decides.
    block.SetInput(kStart, 900.0f);
    Trigger();
    EXPECT_EQ(Voice().I(V::pos), 100);
    entry->SetLoopOn(0);
    entry->SetLoopBackward(1);
    // Binding again lets the voice take up the changed loop settings. Without a loop the window is
    // the whole sound, and 5000 ms lies beyond its 44100 frames.
    Bind();
    block.SetInput(kStart, 5000.0f);
    Trigger();
    EXPECT_EQ(Voice().I(V::pos), 44099);
    // A NaN fails every ordinary comparison, and converting it to an integer is undefined in C++,
    // so it must be dealt with before a position is made from it.
    block.SetInput(kStart, NAN);
    Trigger();
    EXPECT_EQ(Voice().I(V::pos), 44099) << "no start: at or before the window's start, backward";
}

TEST_F(SamplerFMTest, AFrequencyOfMinusThePitchHoldsThePosition)
{
    sounds.Add("ramp.wav");
    Bind();
    Event(kPitchId, 60.0f);
    Trigger();
    Voice().SetI(V::pos, 300);
    // The input is added to the pitch's frequency, so the sum is zero and so is the step. The
    // voice stands still but must not count as stopped, hence the check of its direction.
    block.SetInput(kFreq, -Voice().F(V::pitchHz));
    for (int i = 0; i < 10; ++i)
        Kernel(1)(block.mem);
    EXPECT_EQ(Voice().I(V::pos), 300);
    EXPECT_EQ(Voice().I(V::direction), 1);
    block.SetInput(kFreq, Voice().F(V::pitchHz));
    Kernel(1)(block.mem);
    EXPECT_NEAR(float(Voice().I(V::pos)) + Voice().F(V::frac), 302.0f, 1e-3f) << "F = the pitch frequency: an octave up";
}

TEST_F(SamplerFMTest, BindingAndEveryTriggerThatFindsASampleSendItsLength)
{
    Bind();
    Trigger();
    EXPECT_TRUE(block.TakeCaught().empty()) << "no sample, no length";
    sounds.Add("second.wav", {.frames = 44100});
    // This drops whatever adding the sample may have sent, so that the next check counts the
    // binding's events alone.
    block.TakeCaught();
    Bind();
    EXPECT_EQ(block.TakeCaught(), (std::vector<TCaught>{{0, 0, 1000.0f}})) << "once per binding";
    Trigger(1.0f);
    Trigger(0.3f);
    // The event carries the length in ms, 44100 frames at 44100 Hz, and not the trigger's value:
    // 1.0 and 0.3 send the same figure.
    EXPECT_EQ(block.TakeCaught(), (std::vector<TCaught>{{0, 0, 1000.0f}, {0, 0, 1000.0f}}));
}

class PolySamplerTest : public SamplerTest {
protected:
    PolySamplerTest() : SamplerTest(types::kSampler, 3) {}
};

TEST_F(PolySamplerTest, EachVoicePlaysItsOwnPitchAndPosition)
{
    sounds.Add("ramp.wav");
    // One more slot is bound than the block has voices. BindSampleVoices likewise goes by
    // RunFloats() and not by the number of voices.
    for (int v = 0; v < 4; ++v)
        BindSampleVoice(block.module, v);
    Event(kPitchId, 60.0f, 0);
    Event(kPitchId, 72.0f, 2);
    // 130 is the Sampler's trigger handler. Voice 1 gets neither pitch nor trigger and must stay
    // stopped between two playing neighbours.
    Event(130, 1.0f, 0);
    Event(130, 1.0f, 2);
    for (int i = 0; i < 10; ++i)
        Kernel(1)(block.mem);
    auto position = [this](int v) {
        const TSampleVoice<TPolyState> voice(TPolyState(block.mem, v), TSamplerSlot::voice);
        return float(voice.I(V::pos)) + voice.F(V::frac);
    };
    EXPECT_NEAR(position(0), 10.0f, 1e-3f);
    EXPECT_EQ(TPolyState(block.mem, 1).GetI(TSamplerSlot::voice + V::direction), 0);
    // Pitch 72 is an octave above the root key: two frames per tick, so 20 after ten ticks.
    EXPECT_NEAR(position(2), 20.0f, 1e-3f);
    EXPECT_EQ(TPolyState(block.mem, 2).GetI(THeadSlot::voiceNumber), 2);
}

// Every voice of a poly block renders the bits it rendered before its
// kernels read four voices at once: voices at their own pitch, amplitude and
// frequency input (one running backward), triggered at different ticks,
// one by a trigger left from another thread, one never; over a one-shot, a
// forward and an alternating loop, backward or not, in every quality. The
// figures are digests of every output and position of the run as the voice-
// by-voice kernels computed them.
class PolySamplerBitsTest : public testing::Test {
protected:
    static constexpr int kVoices = 11;  // two whole groups of four and a part
    struct TCase {
        int loopOn, alternating, backward;
        uint64_t digest[2][3];  // [Sampler FM][quality]
    };

    // Builds a new block, map and sound for each call, so that no state carries over from one
    // digest to the next. The digest depends on the order in which words are added, so changing
    // the sound, the inputs, the trigger times or the order of the loops changes the result.
    static uint64_t Render(TModuleType type, int quality, const TCase& c)
    {
        TAudioThreadMark audioThread;
        TSampleBlock block(type, kVoices);
        TSampleMapScratch sounds(block.module);
        IAudioFileMapEntry* entry = sounds.Add(
            "bits.wav", {.frames = 2500, .loopStart = 700, .loopEnd = 1900, .value = [](int i, int) {
                             return std::sin(float(i) * 0.05f) * 0.8f + float(i % 7) * 0.01f;
                         }});
        // The loop settings are made before the voices are bound, since the binding reads them.
        entry->SetLoopOn(c.loopOn);
        entry->SetLoopAlternate(c.alternating);
        entry->SetLoopBackward(c.backward);
        InstallSampleModules();
        BindSampleVoices(block);
        for (int v = 0; v < kVoices; ++v) {
            block.SetInput(kAmpl, v, 1.0f - 0.07f * float(v));
            if (type == types::kSamplerFm) {
                // Voice 2 has pitch 47, about 123.5 Hz, so -900 makes the sum negative and the
                // voice runs against its direction.
                block.SetInput(kFreq, v, v == 2 ? -900.0f : 37.0f * float(v));
                block.SetInput(kStart, v, 3.0f * float(v));
            }
            // The pitches run from 40 to 75 and so lie on both sides of the root key 60.
            GetPolySampEventFkt(kPitchId)(block.mem, v, 40.0f + 3.5f * float(v));
        }
        const TAudioFkt kernel = PolyKernel(type, quality);
        const TEventFkt trigger = GetPolySampEventFkt(TriggerId(type));
        TRenderDigest digest;
        for (int tick = 0; tick < 3000; ++tick) {
            // The last voice is left out and never triggered. The others start 40 ticks apart, so
            // voices of one group of four begin at different ticks, and at tick 1700 the even ones
            // start again while the odd ones play on.
            for (int v = 0; v < kVoices - 1; ++v)
                if (tick == 40 * v || (tick == 1700 && v % 2 == 0))
                    trigger(block.mem, v, 0.5f + 0.05f * float(v));
            if (tick == 900)
                PostPending(TPolyState(block.mem, 5), TSamplerSlot::pendingTrigger, 0.9f);
            kernel(block.mem);
            // The untriggered voice is added as well, so a kernel that disturbed it would change
            // the digest.
            for (int v = 0; v < kVoices; ++v)
                digest.Add(block.Slot(TSamplerSlot::out, v));
        }
        // The final positions catch a voice that has drifted without its output showing it.
        digest.AddPlaces(block.mem, TSamplerSlot::voice);
        return digest.value;
    }
};

TEST_F(PolySamplerBitsTest, EveryVoiceRendersTheBitsOfTheVoiceByVoiceKernel)
{
    // In each case the first row of digests belongs to the Sampler and the second to the Sampler
    // FM, with a column for each quality. A mismatch tells only that some bit differs, not at
    // which tick or in which voice.
    const TCase cases[] = {
        {0, 0, 0,
         {{4605984555627275015u, 15630238244350187250u, 123060078305491045u},
          {17702091470034602215u, 2949697657186340612u, 12859050260422048841u}}},
        {1, 0, 0,
         {{17060113536352595966u, 6538862846176669749u, 3971611834322264889u},
          {16990768336903730215u, 3258784166154300678u, 905060185198689910u}}},
        {1, 1, 0,
         {{15720709662832689578u, 9456729206443646306u, 5715109644485484957u},
          {12664452987839112099u, 5156216384972591324u, 960592528607774691u}}},
        {1, 0, 1,
         {{8109169771345604301u, 4945155445877810569u, 3081280064744905295u},
          {4276046281590645478u, 13034479828841475890u, 1891132684447808262u}}},
        {0, 0, 1,
         {{9683609104649240646u, 1887489349875087179u, 10544389526976842711u},
          {3654285566556638335u, 13881784900691676874u, 3829862567824727151u}}},
    };
    for (const TCase& c : cases)
        for (int fm = 0; fm < 2; ++fm)
            for (int quality = 0; quality < 3; ++quality)
                EXPECT_EQ(Render(fm ? types::kSamplerFm : types::kSampler, quality, c), c.digest[fm][quality])
                    << "loop " << c.loopOn << " alternating " << c.alternating << " backward " << c.backward
                    << " FM " << fm << " quality " << quality;
}

} // namespace
