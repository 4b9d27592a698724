// The sound-card driver over a fake device and a timer the test ticks: the
// block sizes against the queue (set on the clock's thread, read on the UI
// thread), delay changes, the ring, sample conversion, the ports and their
// failures, and the settings.
#include "fakepcm.h"
#include "runnertest.h"
#include "scratchsettings.h"

#include "base/messagerecorder.h"
#include "base/shortagemessage.h"
#include "devices/dsring.h"
#include "devices/multimedia.h"
#include "model/allocationcount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

using namespace qv;
using namespace qv::test;

namespace {

constexpr int kLong = TMultiMedia::kLongFrames;

TEST(DsRing, LocksMoveTheWritePositionByTheFramesAndWrapAtTheEnd)
{
    struct TCase {
        uint32_t start;
        int first, second;
        uint32_t after;
    } cases[] = {
        {0, 224, 0, 896},
        {383104, 224, 0, 0},       // ends right at the ring's end
        {383552, 112, 112, 448},   // crosses it
    };
    TDsRing ring;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.start);
        ring.SetWritePosition(c.start);
        const TDsRing::TParts parts = ring.Lock(224);
        EXPECT_EQ(parts.firstFrames, c.first);
        EXPECT_EQ(parts.secondFrames, c.second);
        EXPECT_EQ(parts.second != nullptr, c.second > 0);
        EXPECT_EQ(ring.WritePosition(), c.after);
    }
}

TEST(DsRing, PlayDistanceCountsEqualPositionsAsAFullRing)
{
    TDsRing ring;
    ring.SetWritePosition(448);
    EXPECT_EQ(ring.PlayDistance(448), TDsRing::kFrames);
    EXPECT_EQ(ring.PlayDistance(0), 112);
    EXPECT_EQ(ring.PlayDistance(TDsRing::kBytes - 448), 224);
    EXPECT_EQ(ring.PlayDistance(ring.CursorBehind(1000)), 1000);
}

// Counts the engine blocks and the engine frames of each.
struct TBlockHost : TFakeHost {
    void DeliverQueuedEvents() override
    {
        TFakeHost::DeliverQueuedEvents();
        if (onBlock)
            onBlock();
    }
    std::function<void()> onBlock;
};

class TTestMultiMedia : public TMultiMedia {
public:
    using TMultiMedia::TMultiMedia;
    using TMultiMedia::PeakLevel;
};

struct TMultiMediaTest : ::testing::Test {
    TTestMultiMedia& Make()
    {
        auto owned = std::make_unique<TFakeTimer>();
        timer = owned.get();
        driver = std::make_unique<TTestMultiMedia>(&host, pcm, std::move(owned), clock);
        return *driver;
    }
    // The port of the driver (made now unless it was) open with the output
    // queue at the given blocks; the writes of the priming are forgotten.
    TTestMultiMedia& Open(int queuedBlocks)
    {
        if (!driver)
            Make();
        driver->OpenPort();
        pcm.queued = queuedBlocks * kLong;
        pcm.writes.clear();
        pcm.samples.clear();
        return *driver;
    }
    int EngineBlocks() const { return host.blockStarts.load(); }

    TScratchSettings settings;
    TMessageRecorder messages;
    TBlockHost host;
    TFakeClock clock;
    TFakePcm pcm;
    TFakeTimer* timer = nullptr;
    std::unique_ptr<TTestMultiMedia> driver;
};

TEST_F(TMultiMediaTest, OpeningPrimesThePlayAheadAndStartsTheFiveMillisecondClock)
{
    Make().OpenPort();
    EXPECT_EQ(pcm.writes, std::vector<int>(80, kLong));
    EXPECT_EQ(timer->period, 5);
    EXPECT_EQ(host.portRate.Get(), 44100.0f);
    driver->ClosePort();
    EXPECT_EQ(timer->target, nullptr);
    EXPECT_EQ(pcm.open, 0);
}

// Its pause closes the devices, so a port closed while paused is not opened
// and primed again only to stop.
TEST_F(TMultiMediaTest, ClosingWhilePausedLeavesTheDevicesClosed)
{
    Make().OpenPort();
    driver->StopProcessing();
    const size_t written = pcm.writes.size();
    driver->ClosePort();
    EXPECT_EQ(pcm.writes.size(), written);
    EXPECT_EQ(pcm.open, 0);
    EXPECT_EQ(timer->target, nullptr);
}

TEST_F(TMultiMediaTest, TheQueueChoosesTheBlock)
{
    struct TCase {
        int queued;
        std::vector<int> writes;
    } cases[] = {
        {0, {224}}, {79, {224}}, {80, {216}}, {100, {216}}, {101, {}}, {150, {}},
    };
    Open(0);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.queued);
        pcm.queued = c.queued * kLong;
        pcm.writes.clear();
        const int blocks = EngineBlocks();
        timer->Tick();
        EXPECT_EQ(pcm.writes, c.writes);
        EXPECT_EQ(EngineBlocks() - blocks, int(c.writes.size()));
    }
}

TEST_F(TMultiMediaTest, TheMeasuredDelayIsTheMeanQueueSinceTheLastCall)
{
    Open(10);
    timer->Tick(2);   // 11 and 12 blocks with the one written
    EXPECT_EQ(driver->MeasuredOutDelay(), (11 + 12) * 5 / 2);
    EXPECT_EQ(driver->MeasuredOutDelay(), 0);
}

TEST_F(TMultiMediaTest, ALongerDelayInsertsSilentBlocksAndAShorterOneSkipsTicks)
{
    Make().SetOutDelay(100);
    Open(20);
    driver->SetOutDelay(150);
    timer->Tick();
    EXPECT_EQ(pcm.writes.size(), 11u);
    EXPECT_EQ(EngineBlocks(), 1);

    driver->SetOutDelay(100);
    pcm.writes.clear();
    timer->Tick(10);
    EXPECT_TRUE(pcm.writes.empty());
    EXPECT_EQ(EngineBlocks(), 1);
    timer->Tick();
    EXPECT_EQ(pcm.writes.size(), 1u);
    EXPECT_EQ(EngineBlocks(), 2);
}

TEST_F(TMultiMediaTest, TheRateFactorScalesTheEngineBlockNotTheDeviceBlock)
{
    Open(0);
    host.rateFactor.Set(1.5f, nullptr);
    driver->UpdateSampleRate();
    std::vector<int> engineFrames;
    host.onBlock = [&] { engineFrames.push_back(driver->Runner().BlockFrames()); };
    timer->Tick();
    EXPECT_EQ(engineFrames, std::vector<int>{336});
    EXPECT_EQ(pcm.writes, std::vector<int>{224});
}

// The clock's thread sizes each engine block as it ticks, while the UI
// thread reads the block's length (how long a live edit may wait).
TEST_F(TMultiMediaTest, TheBlockLengthItsClockSetsIsReadByTheUiWhileItTicks)
{
    constexpr int kTicks = 200;
    Open(0);
    std::atomic<bool> done{false};
    std::thread clockThread([&] {
        for (int i = 0; i < kTicks; ++i) {
            pcm.queued = 0;
            timer->Tick();
        }
        done = true;
    });
    int longest = 0;
    while (!done.load())
        longest = std::max(longest, driver->Runner().BlockFrames());
    clockThread.join();
    EXPECT_EQ(EngineBlocks(), kTicks);
    EXPECT_EQ(driver->Runner().BlockFrames(), kLong);
    EXPECT_LE(longest, kLong);
}

TEST_F(TMultiMediaTest, OutputIsSixteenBitAndNotANumberPlaysSilent)
{
    TFakeModule out{types::kAudioOut, 1, 16, 1};
    float values[2] = {0.25f, std::numeric_limits<float>::quiet_NaN()};
    out.mem.mppInputs[0] = &values[0];
    out.mem.mppInputs[1] = &values[1];
    out.mem.mpValues[0] = 1.0f;
    Open(0).Runner().InsertModule(out.Module());
    timer->Tick();
    ASSERT_EQ(pcm.samples.size(), size_t(2 * kLong));
    EXPECT_EQ(pcm.samples[2 * kLong - 2], 8192);
    EXPECT_EQ(pcm.samples[2 * kLong - 1], 0);
}

TEST_F(TMultiMediaTest, InputIsReadTheRecordAheadLate)
{
    TFakeModule in{types::kAudioIn, 1, 0, 16};
    TScratchSettings::Write(kSettingMmeInPort, "card");
    Make().SetInDelay(10);   // two blocks
    driver->Runner().InsertModule(in.Module());
    driver->OpenPort();
    pcm.recorded = 10 * kLong;
    // Audio In holds the last frame of each block: primed silence twice,
    // then the recording at half scale.
    std::vector<float> lastFrames;
    for (int t = 0; t < 3; ++t) {
        timer->Tick();
        lastFrames.push_back(in.mem.Value(0, 0));
    }
    EXPECT_EQ(lastFrames, (std::vector<float>{0.0f, 0.0f, 0.5f}));
    // 12, 11 and 10 blocks were recorded ahead of the engine.
    EXPECT_EQ(driver->MeasuredInDelay(), 55);
    EXPECT_EQ(driver->MeasuredInDelay(), 0);
}

TEST_F(TMultiMediaTest, ABlockAcrossTheRingsEndIsComputedInTwoParts)
{
    pcm.queued = 0;
    TTestMultiMedia& mm = Make();
    ASSERT_EQ(mm.OutPortName(2), MakeStr("ALSA ring: card"));
    ASSERT_TRUE(mm.SelectOutPort(2));
    host.rateFactor.Set(1.5f, nullptr);
    mm.UpdateSampleRate();
    mm.OpenPort();
    std::vector<int> engineFrames;
    host.onBlock = [&] { engineFrames.push_back(driver->Runner().BlockFrames()); };
    // The device plays as fast as it is fed, keeping the delay queued.
    pcm.queued = 80 * kLong;
    const int ticks = (TDsRing::kFrames - 80 * kLong) / kLong;
    for (int t = 0; t <= ticks; ++t) {
        pcm.queued = 80 * kLong;
        timer->Tick();
    }
    ASSERT_EQ(engineFrames.size(), size_t(ticks + 2));
    const int first = TDsRing::kFrames - 80 * kLong - ticks * kLong;
    EXPECT_EQ(engineFrames[size_t(ticks)], int(1.5f * float(first)));
    EXPECT_EQ(engineFrames[size_t(ticks + 1)], int(1.5f * float(kLong - first)));
}

TEST_F(TMultiMediaTest, PeakLevelReadsFullAtNinetyEightPercent)
{
    EXPECT_NEAR(Make().PeakLevel(-0.49f, 0.3f), 0.5f, 1e-6f);
    EXPECT_NEAR(driver->PeakLevel(-0.2f, 0.2f), 0.2040816f, 1e-6f);
}

TEST_F(TMultiMediaTest, StoredPortsMatchWithOrWithoutThePrefix)
{
    pcm.outputs = {"default", "USB Audio"};
    struct TCase {
        const char* stored;
        int selected;
    } cases[] = {
        {"ALSA: USB Audio", 2}, {"USB Audio", 2}, {"ALSA ring: default", 3}, {"Gone", 1}, {"None", 0},
        // as earlier versions stored them
        {"MME: USB Audio", 2}, {"DirectSound: default", 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.stored);
        TScratchSettings::Write(kSettingMmeOutPort, c.stored);
        EXPECT_EQ(Make().OutPort(), c.selected);
    }
    pcm.outputs.clear();
    EXPECT_EQ(Make().OutPortCount(), 1);
    EXPECT_EQ(driver->OutPort(), 0);
    EXPECT_EQ(driver->GetOutputChannelCount(), 0);
}

TEST_F(TMultiMediaTest, DelaysAreClampedToWhatTheDialogOffers)
{
    struct TCase {
        int ms, kept;
    } cases[] = {{0, 5}, {-40, 5}, {7, 5}, {123, 120}, {400, 400}, {100000, 400}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.ms);
        RegistryWriteInt(TStr(kSettingMmeInDelay), c.ms);
        RegistryWriteInt(TStr(kSettingMmeOutDelay), c.ms);
        TTestMultiMedia& mm = Make();
        EXPECT_EQ(mm.GetInDelay(), c.kept);
        EXPECT_EQ(mm.GetOutDelay(), c.kept);
        for (int ms : {200, c.ms}) {
            mm.SetOutDelay(ms);
            mm.SetInDelay(ms);
        }
        EXPECT_EQ(mm.GetInDelay(), c.kept);
        EXPECT_EQ(mm.GetOutDelay(), c.kept);
    }
    driver.reset();
    EXPECT_EQ(RegistryReadInt(TStr(kSettingMmeOutDelay), -1), 400);
    EXPECT_EQ(TScratchSettings::Read(kSettingMmeOutPort), "ALSA: card");
}

TEST_F(TMultiMediaTest, ANewRecordAheadRestartsProcessingOnce)
{
    Open(0);
    pcm.writes.clear();
    driver->SetInDelay(400);
    EXPECT_TRUE(pcm.writes.empty());
    driver->SetInDelay(100);
    EXPECT_EQ(pcm.writes.size(), 80u);   // primed again after the restart
}

// Behind a block stuck past the owner's wait the driver's stop would wait as
// long as it sticks: a setting that needs one is not made, and the devices
// play on as they were.
TEST_F(TMultiMediaTest, SettingsThatStopProcessingAreNotMadeBehindAStuckBlock)
{
    pcm.outputs = {"card", "other"};
    Open(0);
    pcm.writes.clear();
    host.blockStuck = true;
    const int delay = driver->GetInDelay();
    driver->SetInDelay(delay == 100 ? 200 : 100);
    EXPECT_FALSE(driver->SelectOutPort(2));
    EXPECT_EQ(driver->GetInDelay(), delay);
    EXPECT_EQ(driver->OutPort(), 1);
    EXPECT_EQ(host.stops, 0);
    EXPECT_TRUE(pcm.writes.empty()) << "the devices were opened again";
    EXPECT_NE(timer->target, nullptr) << "the port plays on";
}

TEST_F(TMultiMediaTest, APortThatFailsIsReportedAndTheSelectionFallsBack)
{
    pcm.outputs = {"card", "busy"};
    Open(0);
    pcm.failing = {"busy"};
    EXPECT_FALSE(driver->SelectOutPort(2));
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Audio outport is in use by another application."});
    EXPECT_EQ(driver->OutPort(), 1);
    EXPECT_GE(host.portModuleUpdates, 2);
    EXPECT_NE(timer->target, nullptr) << "the previous port plays on";

    // When the previous port fails as well, both ports become "None" without
    // a second word.
    pcm.failing = {"busy", "card"};
    messages.shown.clear();
    EXPECT_FALSE(driver->SelectOutPort(2));
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Audio outport is in use by another application."});
    EXPECT_EQ(driver->OutPort(), 0);
    EXPECT_EQ(driver->InPort(), 0);
    EXPECT_EQ(timer->target, nullptr) << "no output, no clock";
}

TEST_F(TMultiMediaTest, InputFirstOpensAndReportsTheInputFirst)
{
    pcm.inputs = {"mic"};
    pcm.failing = {"mic"};
    TScratchSettings::Write(kSettingMmeInPort, "mic");
    RegistryWriteStr(MakeStr("MmeInputFirst"), MakeStr("1"));
    Open(0);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Audio inport is in use by another application."});
    EXPECT_EQ(driver->InPort(), 0);
    EXPECT_EQ(driver->OutPort(), 0) << "both fall back to the previous ports";
}

TEST_F(TMultiMediaTest, HalfDuplexCardsReportItAndPlayWithoutInput)
{
    pcm.halfDuplex = true;
    TScratchSettings::Write(kSettingMmeInPort, "None");
    Open(0);
    EXPECT_FALSE(driver->SelectInPort(1));
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"The ALSA device doesn't support full duplex mode."});
    EXPECT_EQ(driver->InPort(), 0);
    EXPECT_EQ(driver->OutPort(), 1);
}

TEST_F(TMultiMediaTest, ACardThatFailsAtOpeningIsReportedAndLeavesNone)
{
    Make();
    pcm.failing = {"card"};
    driver->OpenPort();
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Audio outport is in use by another application."});
    EXPECT_EQ(driver->OutPort(), 0);
    EXPECT_EQ(driver->InPort(), 0);
    EXPECT_EQ(timer->target, nullptr);
}

// The program's own clock thread, started and stopped as the driver asks,
// ticking nobody: the fake card stays the test's alone.
class TRealClock : public ITickTimer, private ITickTarget {
public:
    bool Start(ITickTarget&, int periodMs) override { return running = mThread->Start(*this, periodMs); }
    void Stop() override
    {
        mThread->Stop();
        running = false;
    }
    bool running = false;

private:
    void Tick() override {}
    std::unique_ptr<ITickTimer> mThread = NewTickThread();
};

// Processing restarted (as after a load) with its n-th allocation failing,
// for every n it makes, the clock's thread among them: either the card plays
// on and nobody is told, or it stays stopped, nothing of it half-started and
// no rebuild waiting for its blocks, and the user reads one message.
TEST_F(TMultiMediaTest, ARestartShortOfMemoryPlaysOnOrStaysStoppedWithOneMessage)
{
    if (!TFailAllocation::Possible())
        GTEST_SKIP() << "allocations cannot be made to fail here";
    auto owned = std::make_unique<TRealClock>();
    TRealClock& clockThread = *owned;
    driver = std::make_unique<TTestMultiMedia>(&host, pcm, std::move(owned), clock);
    driver->OpenPort();
    ASSERT_TRUE(clockThread.running);
    bool clockRefused = false;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        driver->StopProcessing();
        messages.shown.clear();
        bool failed = false;
        {
            const TFailAllocation failing(n);
            RunUserEdit([&] { driver->StartProcessing(); });
            failed = failing.Failed();
        }
        if (driver->Runner().BlocksMayRun()) {
            EXPECT_TRUE(clockThread.running);
            EXPECT_TRUE(messages.shown.empty()) << messages.Texts().front();
        } else {
            clockRefused |= failed && !clockThread.running;
            EXPECT_TRUE(failed);
            EXPECT_FALSE(clockThread.running);
            EXPECT_EQ(pcm.open, 0) << "no device left open without its clock";
            EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Out of Memory !!!"});
            // The port runs again once it opens again.
            driver->ClosePort();
            driver->OpenPort();
            ASSERT_TRUE(driver->Runner().BlocksMayRun());
        }
        if (!failed || HasFatalFailure())
            break;
    }
    EXPECT_TRUE(clockRefused) << "the clock's own start never ran short";
}

} // namespace
