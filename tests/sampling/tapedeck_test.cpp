// Tapedeck 1 and 2 in memory mode: monitoring while stopped, recording a
// second and playing it back clipped to the 16-bit full scale, pause, short
// loops, and the events that report the deck's state.
#include "sampling/selection.h"
#include "sampling/statelayout.h"
#include "sampling/tapedeck.h"

#include "samplefixture.h"
#include "tapedeckevents.h"
#include "sound/recordbuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <vector>

using namespace qv;
using namespace qv::sampling;
using namespace qv::test;

namespace {

constexpr float kFullScale = 32767.0f / 32768.0f;
using T = TTapedeckSlot;

// Samples from -1.07 to 1.07, some beyond full scale.
float TestSample(int t) { return float((t * 7) % 70000 - 35000) / 32768.0f; }

// Holds one deck with a tape in memory. Tests send events with Send, advance time with Run, one
// kernel call per input sample, and read what the deck sent with TakeCaught.
class TapedeckTest : public testing::Test {
protected:
    explicit TapedeckTest(TModuleType type = types::kTapedeck1) : block(type, 1, 1.0f / 44100.0f)
    {
        // The tape must be in place before Init binds the deck to it. Its 2000 ms are 88200 frames
        // at 44.1 kHz, the limit the full tape test relies on.
        block.module.mpRecordBuffer.Reset(NewRecordBuffer(&block.module, type == types::kTapedeck2 ? 2 : 1, 2000));
        TapedeckState::Init(block.module);
        // Drops whatever Init sent, so that a test sees just the events it caused.
        block.TakeCaught();
    }
    void Send(int id, float value) { GetMonoSampEventFkt(id)(block.mem, 0, value); }
    // Runs the deck over the inputs (channel 1 gets the negated input), answering output L of every tick.
    std::vector<float> Run(const std::vector<float>& in)
    {
        const TAudioFkt kernel = MonoKernel(block.module.GetType(), 0);
        std::vector<float> out;
        for (float x : in) {
            block.SetInput(0, x);
            // Tapedeck 1 has a single signal input, so channel 1 is set only where the block has a
            // slot for it.
            if (block.descriptor.signalSlots > 1)
                block.SetInput(1, -x);
            kernel(block.mem);
            // The output is copied after every tick because the next tick writes the same slot.
            out.push_back(block.Slot(T::out));
        }
        return out;
    }
    std::vector<float> Silence(int n) { return std::vector<float>(size_t(n), 0.0f); }
    // State and counters are integers whose bits lie in a float slot, so they are reinterpreted,
    // not converted. A deckState of 2 is stopped.
    int Word(int slot) const { return std::bit_cast<int32_t>(block.Slot(slot)); }

    TSampleBlock block;
};

// The samples repeat after 10000 ticks, as 7 x 10000 = 70000.
std::vector<float> Samples(int n)
{
    std::vector<float> s;
    for (int t = 0; t < n; ++t)
        s.push_back(TestSample(t));
    return s;
}

// What a 16-bit tape gives back of x, clipped to full scale on the way in.
float Clipped(float x)
{
    // A real 16-bit buffer of one frame does the rounding, so the expected values can be compared
    // exactly with the tape's. It is made on the first call and reused by later ones.
    static EPtr<IAudioBuf> frame(NewAudioBuf(0, 1, 16, 1, 44100, 1, 0));
    frame->SetValue(0, std::clamp(x, -kFullScale, kFullScale), 0);
    return frame->GetValue(0, 0);
}

TEST_F(TapedeckTest, AStoppedDeckPassesItsInputOnAtTimeZero)
{
    EXPECT_EQ(Run({0.25f, -0.5f}), (std::vector<float>{0.25f, -0.5f}));
    EXPECT_EQ(block.Slot(T::time), 0.0f);
    Send(kPlay, 1.0f);
    EXPECT_EQ(Run({0.125f}), (std::vector<float>{0.125f})) << "nothing recorded: Play is ignored";
}

TEST_F(TapedeckTest, RecordsOneSecondAndPlaysItBackClippedToFullScale)
{
    const std::vector<float> in = Samples(44100);
    Send(kRec, 1.0f);
    EXPECT_EQ(Run(in), in) << "the input is monitored while recording";
    Send(kRec, 0.0f);
    // Checked before another tick, so the Rec 0 event itself must finish the recording, with its
    // last partial block: 44100 = 459 x 96 + 36.
    EXPECT_EQ(dynamic_cast<IRecordBuffer&>(*block.module.mpRecordBuffer.Get()).GetContentLength(), 44100);
    EXPECT_FLOAT_EQ(TapedeckState::GetLengthMs(block.module), 1000.0f);
    Run(Silence(1));
    EXPECT_EQ(block.TakeCaught(), (std::vector<TCaught>{{kOutRec, 0, 1.0f}, {kOutRec, 0, 0.0f}}));

    Send(kPlay, 1.0f);
    // The 200 ticks past the recording let the deck reach the end of the tape and send its Play 0.
    const std::vector<float> out = Run(Silence(44100 + 200));
    for (size_t t = 0; t < in.size(); ++t)
        ASSERT_EQ(out[t], Clipped(in[t])) << "tick " << t;
    EXPECT_EQ(block.TakeCaught(),
              (std::vector<TCaught>{{kOutPlay, 0, 1.0f}, {kOutLength, 0, 1000.0f}, {kOutPlay, 0, 0.0f}}))
        << "playing, 1000 ms, and stopped at the end of the tape";
}

TEST_F(TapedeckTest, PauseHoldsThePlayingOutputAndRecordsNothing)
{
    Send(kRec, 1.0f);
    Run(Samples(1000));
    Send(kPause, 1.0f);
    Run(std::vector<float>(500, 0.75f));
    Send(kPause, 0.0f);
    Run(Samples(200));
    Send(kRec, 0.0f);
    // 1000 + 200 frames: the 500 ticks of 0.75 sent during the pause are left out.
    EXPECT_EQ(Word(T::recorded), 1200);

    Send(kPlay, 1.0f);
    const std::vector<float> first = Run(Silence(10));
    Send(kPause, 1.0f);
    const std::vector<float> held = Run(Silence(50));
    EXPECT_TRUE(std::all_of(held.begin(), held.end(), [&](float x) { return x == first.back(); }));
    Send(kPause, 0.0f);
    // Ticks 0 to 9 played before the pause, so playback goes on at frame 10 and the held ticks
    // skip nothing.
    EXPECT_EQ(Run(Silence(1))[0], Clipped(TestSample(10)));
}

TEST_F(TapedeckTest, ARecordingShorterThanABlockLoopsWithinItself)
{
    // 50 frames are fewer than the 96 of one block, so the loop must wrap inside a block: tick 120
    // plays frame 20.
    Send(kRec, 1.0f);
    Run(Samples(50));
    Send(kRec, 0.0f);
    Send(kLoop, 1.0f);
    Send(kPlay, 1.0f);
    block.TakeCaught();
    const std::vector<float> out = Run(Silence(500));
    for (size_t t = 0; t < out.size(); ++t)
        ASSERT_EQ(out[t], Clipped(TestSample(int(t % 50)))) << "tick " << t;
    const std::vector<TCaught> caught = block.TakeCaught();
    // Checks that Wrap was sent, not how many times.
    EXPECT_GT(std::count(caught.begin(), caught.end(), TCaught{kOutWrap, 0, 1.0f}), 0);
}

TEST_F(TapedeckTest, LoopWrapsToTheStartAndPosPlaysFromItsPosition)
{
    Send(kRec, 1.0f);
    Run(Samples(1000));
    Send(kRec, 0.0f);
    Send(kLoop, 1.0f);
    // Sent before Play, so playback starts at frame 441 and first wraps at tick 559, where 441 +
    // 559 = 1000.
    Send(kPosIn, 10.0f);  // 441 frames
    Send(kPlay, 1.0f);
    const std::vector<float> out = Run(Silence(1200));
    for (size_t t = 0; t < out.size(); ++t)
        ASSERT_EQ(out[t], Clipped(TestSample(int((441 + t) % 1000)))) << "tick " << t;
    Send(kPosIn, 1000.0f);  // beyond the recording: the last whole block
    const std::vector<float> end = Run(Silence(1));
    // 1000 ms would be frame 44100 of a recording of 1000, so the position is pulled back to frame
    // 904, which leaves one block of 96 to play.
    EXPECT_EQ(end[0], Clipped(TestSample(1000 - 96)));
}

TEST_F(TapedeckTest, AFullTapeEndsTheRecordingWithWhatFits)
{
    Send(kRec, 1.0f);
    Run(Samples(88200 + 500));
    // The deck stops by itself, with no Rec 0 sent, and the 500 ticks beyond 88200 add nothing.
    EXPECT_EQ(Word(T::deckState), 2);
    EXPECT_EQ(Word(T::recorded), 88200);
}

TEST_F(TapedeckTest, AChangeOfTheTapeStopsThePlayingDeckAndBindsItAgain)
{
    InstallSampleModules();
    Send(kRec, 1.0f);
    Run(Samples(300));
    Send(kRec, 0.0f);
    Send(kPlay, 1.0f);
    Run(Silence(10));
    auto& tape = dynamic_cast<IRecordBuffer&>(*block.module.mpRecordBuffer.Get());
    tape.SetLengthMs(1000);
    // Read before the next tick: the change of length must stop the deck within the call, so that
    // no tick plays from the old tape.
    EXPECT_EQ(Word(T::deckState), 2);
    EXPECT_EQ(Run({0.5f}), (std::vector<float>{0.5f})) << "stopped: monitoring";
}

// Runs the same fixture with the two-channel deck, which makes the constructor ask for a
// two-channel tape and Run feed both inputs.
class Tapedeck2Test : public TapedeckTest {
protected:
    Tapedeck2Test() : TapedeckTest(types::kTapedeck2) {}
};

TEST_F(Tapedeck2Test, RecordsAndPlaysBothChannels)
{
    Send(kRec, 1.0f);
    Run(Samples(300));
    Send(kRec, 0.0f);
    Send(kPlay, 1.0f);
    const std::vector<float> left = Run(Silence(300));
    for (int t = 0; t < 300; ++t)
        ASSERT_EQ(left[size_t(t)], Clipped(TestSample(t))) << "tick " << t;
    // The slot still holds the last tick's right output, frame 299. Run feeds the right input
    // negated, so swapped or merged channels would show as a wrong sign.
    EXPECT_EQ(block.Slot(T::out + 1), Clipped(-TestSample(299)));
}

} // namespace
