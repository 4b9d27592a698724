// One block at a time: control ticks, Audio In and Out, the output stage and
// the processor load.
#include "runnertest.h"

#include "base/messagerecorder.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

using namespace qv;
using namespace qv::test;

namespace {

constexpr int kFrames = TNoAudio::kPortFrames;

// Kernels and tick routines are plain functions that get only a TMem*, so the fixture hands them
// its clock and driver through globals.
TFakeClock* gClock = nullptr;
// Takes one counter tick per sample: the load it shows is the counter's
// frequency against the sample rate.
void TickingKernel(TMem* mem)
{
    gClock->ticks.fetch_add(1, std::memory_order_relaxed);
    // Counts the kernel calls, one per frame; the overload test compares it to see whether modules
    // were computed.
    ++mem->mPosition;
}

std::vector<int> gTickFrames;
TAudioInOut* gDriver = nullptr;
int gBlock = 0;
// Frame number since the start of the test: with 256 frames a block, position 74 in block 1 is
// recorded as 330.
void RecordTick(TMem*) { gTickFrames.push_back(gBlock * kFrames + gDriver->Runner().GetBlockPosition()); }

unsigned gMxcsrInBlock = 0;
void ReadMxcsr(TMem*) { gMxcsrInBlock = _mm_getcsr(); }

struct TBlock : ::testing::Test {
    // The globals outlive a fixture, so each test starts by pointing them at its own members and
    // dropping the frames recorded before.
    TBlock()
    {
        gClock = &clock;
        gDriver = &driver;
        gBlock = 0;
        gTickFrames.clear();
    }
    ~TBlock() override { gClock = nullptr; }

    void Run(int blocks)
    {
        // gBlock goes up only after the block, so during a block it is that block's index from 0,
        // as RecordTick needs.
        for (int i = 0; i < blocks; ++i, ++gBlock)
            runner.ProcessBlock();
    }
    // A module of its own kernel, in the running list.
    TFakeModule& Computing(TAudioFkt kernel)
    {
        TKernelSelectors selectors;
        // The static lets the lambda reach the kernel without a capture. All calls share it, so a
        // second call also changes what selectors made earlier return.
        static TAudioFkt chosen;
        chosen = kernel;
        selectors.mono = [](const TModuleFacts&) { return chosen; };
        runner.SetKernelSelectors(selectors);
        modules.push_back(std::make_unique<TFakeModule>(types::kAdd3));
        runner.AddModule(modules.back()->Module());
        runner.RebuildAudioLoop();
        return *modules.back();
    }
    // Audio Out reading two constants; Audio In with room for two channels.
    TFakeModule& BindAudioOut(float left, float right)
    {
        outValues[0] = left;
        outValues[1] = right;
        // The inputs point into outValues, so a test changes the signal between blocks by writing
        // there, without binding again.
        out.mem.mppInputs[0] = &outValues[0];
        out.mem.mppInputs[1] = &outValues[1];
        out.mem.mpValues[0] = 1.0f;   // level
        runner.InsertModule(out.Module());
        return out;
    }

    TMessageRecorder messages;
    TFakeHost host;
    TFakeClock clock;
    // Declaration order matters: driver is built from host and clock, and runner refers into
    // driver.
    TTestDriver driver{&host, clock};
    TEngineRunner& runner = driver.Runner();
    TFakeModule out{types::kAudioOut, 1, 16, 1};
    TFakeModule in{types::kAudioIn, 1, 0, 16};
    float outValues[2] = {};
    // Held by pointer, so the references Computing returns stay valid when the vector grows.
    std::vector<std::unique_ptr<TFakeModule>> modules;
};

TEST_F(TBlock, ControlTicksFallEveryKFramesAcrossBlocks)
{
    runner.SetControlRate(400);
    // 44100 / 400 is 110.25; the tick length is cut to whole samples.
    ASSERT_EQ(runner.SamplesPerControlTick(), 110);
    TFakeModule control(types::kLfo);
    control.ticks.controlRate = RecordTick;
    runner.AddModule(control.Module());
    runner.RebuildAudioLoop();
    Run(5);
    ASSERT_EQ(gTickFrames.size(), 12u);   // frames 0, 110, ... 1210 of 1280
    for (size_t i = 0; i < gTickFrames.size(); ++i)
        EXPECT_EQ(gTickFrames[i], int(i) * 110);
    // Time advances by whole ticks: the twelfth, begun at frame 1210, counts in full though the
    // blocks end at frame 1280.
    EXPECT_NEAR(host.oscSeconds, 12 * 110 / 44100.0, 1e-12);
}

TEST_F(TBlock, ControlRateAboveTheSampleRateTicksEveryFrame)
{
    // 44100 / 100000 is less than one sample; the interval must stay at one sample and not fall to
    // 0.
    runner.SetControlRate(100000);
    TFakeModule control(types::kLfo);
    control.ticks.controlRate = RecordTick;
    runner.AddModule(control.Module());
    runner.RebuildAudioLoop();
    Run(1);
    EXPECT_EQ(gTickFrames.size(), size_t(kFrames));
}

TEST_F(TBlock, OutputIsLevelledAndClippedToFullScale)
{
    // The limit 32767/32768 is about 0.9999695: the left value lies just above it and is clipped,
    // the right just below and must pass unchanged.
    BindAudioOut(0.99997f, 0.9999694f);
    Run(1);
    ASSERT_EQ(driver.written.size(), 2u);
    EXPECT_EQ(driver.written[0].back(), 32767.0f / 32768.0f);
    EXPECT_EQ(driver.written[1].back(), 0.9999694f);
    EXPECT_FLOAT_EQ(runner.GetRawPeakLeft(), 0.99997f);   // measured before clipping
    EXPECT_EQ(runner.GetRawPeakLeft(), 0.0f);             // and reset by reading

    // The level is applied before the clip: -3.0 at 0.5 is -1.5, still beyond the limit, which has
    // the same size on the negative side.
    out.mem.mpValues[0] = 0.5f;
    outValues[0] = -3.0f;
    Run(1);
    EXPECT_EQ(driver.written[0].back(), -32767.0f / 32768.0f);
    EXPECT_FLOAT_EQ(driver.written[1].back(), 0.4999847f);
}

TEST_F(TBlock, ANonFiniteSampleReachesTheDeviceAsSilence)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN(), kInf = std::numeric_limits<float>::infinity();
    BindAudioOut(0.0f, 0.0f);
    for (const auto& [left, right] : {std::pair{kNaN, 0.5f}, {kInf, -kInf}, {-kNaN, 1e30f}}) {
        outValues[0] = left;
        outValues[1] = right;
        Run(1);
        ASSERT_EQ(driver.written.size(), 2u);
        // The > test comes first, so a +infinity on the right would be expected at full scale;
        // keep it in the left column, where 0 is expected.
        const float clipped = right > 1.0f ? 32767.0f / 32768.0f : std::isfinite(right) ? right : 0.0f;
        for (size_t i = 0; i < driver.written[0].size(); ++i) {
            ASSERT_EQ(driver.written[0][i], 0.0f) << left << " at frame " << i;
            ASSERT_EQ(driver.written[1][i], clipped) << right << " at frame " << i;
        }
    }
}

TEST_F(TBlock, AudioInReadsTheInputOnlyWhileItIsOpen)
{
    runner.InsertModule(in.Module());
    // 7 is a mark: while the input is closed the values must be overwritten with 0, not left
    // alone.
    in.mem.mpValues[0] = in.mem.mpValues[1] = 7.0f;
    Run(1);
    EXPECT_EQ(in.mem.mpValues[0], 0.0f);
    EXPECT_EQ(in.mem.mpValues[1], 0.0f);

    runner.SetInputOpen(true);
    driver.input = [](TChannelBuffer& port) {
        for (int i = 0; i < port.Length(); ++i) {
            port.Channel(0)[i] = float(i);
            port.Channel(1)[i] = -float(i);
        }
    };
    Run(1);
    // Each channel has one value, so after the block it holds the sample of the last frame, 255
    // here.
    EXPECT_EQ(in.mem.mpValues[0], float(kFrames - 1));
    EXPECT_EQ(in.mem.mpValues[1], -float(kFrames - 1));
    EXPECT_EQ(runner.GetPeakLeft(), float(kFrames - 1));   // the test driver's level: max - min
}

TEST(MultichannelBlock, OnlyEnabledInputChannelsReachAudioInInOrder)
{
    TMessageRecorder messages;
    TFakeHost host;
    TFakeClock clock;
    TTestDriver driver(&host, clock, 16);
    TEngineRunner& runner = driver.Runner();
    TFakeModule in(types::kAudioIn, 1, 0, 16), out(types::kAudioOut, 1, 16, 1);
    runner.InsertModule(in.Module());
    runner.InsertModule(out.Module());
    float levels[16];
    for (int k = 0; k < 16; ++k) {
        levels[k] = 0.01f * float(k);
        out.mem.mppInputs[k] = &levels[k];
        // A mark that no input sends, so a channel left untouched can be told from one that
        // received silence.
        in.mem.mpValues[k] = -1.0f;
    }
    out.mem.mpValues[0] = 1.0f;
    for (int channel = 1; channel <= 16; ++channel)
        if (channel != 3 && channel != 4)
            runner.DisableInputChannel(channel);
    runner.DisableOutputChannel(1);
    runner.SetInputOpen(true);
    driver.input = [](TChannelBuffer& port) {
        for (int k = 0; k < port.Channels(); ++k)
            std::fill_n(port.Channel(k), port.Length(), 100.0f + float(k));
    };
    runner.ProcessBlock();
    EXPECT_EQ(in.mem.mpValues[2], 100.0f);   // channel 3 takes the first input
    EXPECT_EQ(in.mem.mpValues[3], 101.0f);   // channel 4 the second
    EXPECT_EQ(in.mem.mpValues[0], -1.0f);
    EXPECT_EQ(in.mem.mpValues[4], -1.0f);
    ASSERT_EQ(driver.written.size(), 16u);
    EXPECT_FLOAT_EQ(driver.written[0].back(), 0.01f);   // output 1 is off: the first output takes input 2
    // The 15 outputs still on fill written[0] to written[14] without a gap, so index 14 carries
    // input 16, 0.01 * 15.
    EXPECT_FLOAT_EQ(driver.written[14].back(), 0.15f);
}

TEST_F(TBlock, KernelsRunWithDenormalsFlushedToZero)
{
    // Clears flush-to-zero (0x8000) and denormals-are-zero (0x0040) first, so finding them set in
    // the kernel shows that processing the block set them.
    _mm_setcsr(_mm_getcsr() & ~0x8040u);
    Computing(ReadMxcsr);
    Run(1);
    EXPECT_EQ(gMxcsrInBlock & 0x8040u, 0x8040u);
}

// ---- processor load ----

struct TLoad : TBlock {
    TLoad() { ticking = &Computing(TickingKernel); }
    TFakeModule* ticking;
};

TEST_F(TLoad, NothingCountedIsNoLoad)
{
    EXPECT_EQ(runner.GetCpuUsage(), 0.0f);
    EXPECT_FALSE(runner.IsOverloaded());
}

TEST_F(TLoad, HalfTheRealTimeIsFiftyPercent)
{
    Run(4);
    EXPECT_FLOAT_EQ(runner.GetCpuUsage(), 50.0f);
    EXPECT_FALSE(runner.IsOverloaded());
    // A negative limit is held at 0, and the 50 percent already measured exceeds it without
    // another block.
    runner.SetMaxCpuUsage(-5);
    EXPECT_EQ(runner.GetMaxCpuUsage(), 0);
    EXPECT_TRUE(runner.IsOverloaded());
}

TEST_F(TLoad, OverloadMutesAndQueuesOneVoiceReduction)
{
    runner.SetMaxCpuUsage(40);
    // 391 blocks, 100096 frames, at a load of 50 against the limit of 40; the voice reduction must
    // be asked for once in the whole run.
    Run(100000 / kFrames + 1);
    EXPECT_TRUE(runner.IsMuted());
    EXPECT_EQ(host.voiceReductions, 1);
    EXPECT_FALSE(runner.IsModuleCpuMeasuring());   // forced on, but muted

    const int cleared = driver.cleared;
    // A muted block clears the output and skips the kernels, so mPosition must stand still while
    // cleared goes up by one a block.
    const int computed = ticking->mem.mPosition;
    Run(2);
    EXPECT_EQ(driver.cleared, cleared + 2);
    EXPECT_EQ(ticking->mem.mPosition, computed);

    runner.ResetCpuMeasurement();
    EXPECT_FALSE(runner.IsMuted());
    EXPECT_FALSE(runner.IsModuleCpuMeasuring());   // as it was before the overload
    Run(1);
    EXPECT_EQ(ticking->mem.mPosition, computed + kFrames);
}

TEST_F(TLoad, ModuleMeasuringTimesEachModuleAndSilencesTheOutput)
{
    // With Audio Out bound there is a signal to write, so an empty driver.written shows that
    // measuring held it back.
    BindAudioOut(0.5f, 0.5f);
    runner.SetModuleCpuMeasuring(true);
    EXPECT_TRUE(runner.IsModuleCpuMeasuring());
    Run(2);
    EXPECT_TRUE(driver.written.empty());
    EXPECT_EQ(driver.cleared, 2);
    EXPECT_FLOAT_EQ(runner.GetModuleCpuUsage(0), 50.0f);
    runner.SetModuleCpuMeasuring(false);
    EXPECT_EQ(runner.GetModuleCpuUsage(0), 0.0f);
    EXPECT_EQ(runner.GetCpuUsage(), 0.0f);   // a new period
}

} // namespace
