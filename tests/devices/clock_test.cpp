// The song clock of the engine runner: tempo, clock ticks, transport, song
// position and the external-clock tracker, on hand-made modules.
#include "runnertest.h"

#include "base/messagerecorder.h"
#include "engine/ticklists.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <memory>

using namespace qv;
using namespace qv::test;

namespace {

// Counts the clock ticks it sees in the block's MIDI-number word.
void CountTick(TMem* mem) { ++mem->mMidiNumber; }

float gTempoSent = 0.0f;
void RecordTempo(TMem*, int selector, float beatsPerSecond) { gTempoSent = selector == 0 ? beatsPerSecond : -1.0f; }

struct TClock : ::testing::Test {
    TClock() { gTempoSent = 0.0f; }

    TFakeModule& Make(TTickRoutines ticks)
    {
        modules.push_back(std::make_unique<TFakeModule>(types::kClock96));
        modules.back()->ticks = ticks;
        modules.back()->mem.mMin = 1.0f;
        runner.AddModule(modules.back()->Module());
        EXPECT_TRUE(runner.InstallLists());
        return *modules.back();
    }
    void Frames(int frames)
    {
        for (int done = 0; done < frames; done += TNoAudio::kPortFrames)
            runner.ProcessBlock();
    }
    int Count(int status) const { return int(std::count(host.realtime.begin(), host.realtime.end(), status)); }

    TMessageRecorder messages;
    TFakeHost host;
    TFakeClock clock;
    TTestDriver driver{&host, clock};
    TEngineRunner& runner = driver.Runner();
    std::vector<std::unique_ptr<TFakeModule>> modules;
};

TEST_F(TClock, At120BeatsPerMinuteTwentyFourTicksFallInHalfASecond)
{
    EXPECT_NEAR(runner.ClockIncrement(), 0.0010884f, 1e-7f);
    TFakeModule& counter = Make({nullptr, CountTick, nullptr, nullptr});
    runner.SetSongPosition(0);
    runner.TransportStart();
    Frames(22016);   // 86 blocks: clock 0 at the first frame, clock 23 at frame 21131
    EXPECT_EQ(counter.mem.mMidiNumber, 24);
    EXPECT_EQ(runner.GetSongPosition(), 23.0f);
    EXPECT_EQ(host.realtime.front(), 0xFA);
    EXPECT_EQ(Count(0xF8), 24);
    EXPECT_GT(*runner.SongPositionSignal(), 23.0f);

    runner.TransportStop();
    Frames(4096);
    EXPECT_EQ(counter.mem.mMidiNumber, 24);   // stopped: no ticks
    EXPECT_EQ(runner.GetSongPosition(), 23.0f);
}

TEST_F(TClock, ControlRateZeroMeansTheDefault)
{
    runner.SetControlRate(0);
    EXPECT_EQ(runner.GetControlRate(), 400);
    EXPECT_EQ(runner.SamplesPerControlTick(), 110);
}

TEST_F(TClock, StartFromTheSongStartSendsStartAndALaterStartContinue)
{
    runner.SetSongPosition(0);
    EXPECT_EQ(runner.GetTransportState(), 1);
    runner.TransportStart();
    runner.TransportStart();   // already running: nothing
    Frames(2048);
    runner.TransportStop();
    EXPECT_EQ(runner.GetTransportState(), 0);   // stopped past the start
    runner.TransportStart();
    EXPECT_EQ(Count(0xFA), 1);
    EXPECT_EQ(Count(0xFB), 1);
    EXPECT_EQ(Count(0xFC), 1);
    EXPECT_LT(std::find(host.realtime.begin(), host.realtime.end(), 0xFC),
              std::find(host.realtime.begin(), host.realtime.end(), 0xFB));
}

TEST_F(TClock, TempoModulesReceiveQuarterNotesPerSecond)
{
    Make({nullptr, nullptr, RecordTempo, nullptr});
    runner.SetTempo(90.0f);
    EXPECT_FLOAT_EQ(gTempoSent, 1.5f);
    runner.SetTempo(0.0f);   // refused
    runner.SetTempo(NAN);
    EXPECT_EQ(runner.GetTempo(), 90.0f);
    runner.UpdateTempoModules();
    EXPECT_FLOAT_EQ(gTempoSent, 1.5f);
}

TEST_F(TClock, SettingThePositionShowsItOnSongPosModulesAndTheNextClockIsThatPosition)
{
    TFakeModule& songPos = Make({nullptr, PolyClock_SongPos, nullptr, nullptr});
    songPos.mem.mpMod = nullptr;   // no ensemble to read the position from at the ticks
    TFakeModule& counter = Make({nullptr, CountTick, nullptr, nullptr});
    runner.SetSongPosition(7);
    EXPECT_EQ(songPos.mem.Value(0, 0), 7.0f);
    EXPECT_EQ(runner.GetSongPosition(), 6.0f);
    EXPECT_EQ(runner.GetTransportState(), 0);
    runner.TransportStart();
    EXPECT_EQ(host.realtime.back(), 0xFB);   // not from the song start
    Frames(256);
    EXPECT_EQ(counter.mem.mMidiNumber, 1);
    EXPECT_EQ(runner.GetSongPosition(), 7.0f);
}

TEST_F(TClock, OnlyOneHundredTwentyEightStartSourcesAreToldOfTheTransport)
{
    for (int i = 0; i < 129; ++i) {
        modules.push_back(std::make_unique<TFakeModule>(types::kStart));
        modules.back()->mem.mMin = 0.5f;
        runner.AddTransportModule(&modules.back()->mem);
    }
    runner.SetSongPosition(0);
    runner.TransportStart();
    EXPECT_EQ(modules[127]->mem.Value(0, 0), 0.5f);
    EXPECT_EQ(modules[127]->mem.Value(1, 0), 1.0f);   // started from the beginning
    EXPECT_EQ(modules[128]->mem.Value(0, 0), 0.0f);

    runner.RemoveTransportModule(&modules[0]->mem);
    runner.TransportStop();
    EXPECT_EQ(modules[0]->mem.Value(0, 0), 0.5f);   // no longer told
    EXPECT_EQ(modules[1]->mem.Value(0, 0), 0.0f);
}

TEST_F(TClock, RequestsOfAnotherThreadWaitForTheNextBlock)
{
    driver.OpenPort();
    ASSERT_TRUE(runner.IsProcessing());
    runner.SetTempo(100.0f);
    runner.SetSongPosition(0);
    runner.TransportStart();
    EXPECT_FALSE(runner.IsTransportRunning());
    EXPECT_EQ(runner.GetTempo(), 120.0f);
    runner.ProcessBlock();
    EXPECT_TRUE(runner.IsTransportRunning());
    EXPECT_EQ(runner.GetTempo(), 100.0f);
    EXPECT_EQ(host.realtime.front(), 0xFA);

    runner.TransportStop();
    driver.StopProcessing();   // the requests left are applied here
    EXPECT_FALSE(runner.IsTransportRunning());
    driver.StartProcessing();
    driver.ClosePort();
}

// With the engine held, the queue fills; what comes after it is set aside,
// the newest of each kind, and applied after the queue at the next block:
// the tempo, the position and the transport end as last asked.
TEST_F(TClock, RequestsBeyondAFullQueueKeepTheNewestOfEachKind)
{
    driver.OpenPort();
    ASSERT_TRUE(runner.IsProcessing());
    for (int i = 0; i < 300; ++i)
        runner.SetTempo(float(60 + i));
    runner.SetSongPosition(96);
    runner.TransportStart();
    runner.SetSongPosition(192);
    runner.TransportStop();
    runner.TransportStart();
    EXPECT_EQ(runner.GetTempo(), 120.0f) << "nothing applied before the block";
    runner.ProcessBlock();
    EXPECT_EQ(runner.GetTempo(), 359.0f);
    EXPECT_TRUE(runner.IsTransportRunning());
    EXPECT_NEAR(runner.GetSongPosition(), 192.0f, 1.0f);
    runner.SetTempo(90.0f);
    runner.ProcessBlock();
    EXPECT_EQ(runner.GetTempo(), 90.0f) << "the queue takes requests again";
    driver.ClosePort();
}

TEST_F(TClock, TransportRequestsMeetARunningAudioThreadWithoutARace)
{
    TFakeModule& counter = Make({nullptr, CountTick, nullptr, nullptr});
    clock.onWait = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };   // a full queue waits
    driver.OpenPort();
    std::atomic<bool> done{false};
    std::thread audio([&] {
        while (!done.load(std::memory_order_acquire))
            runner.ProcessBlock();
    });
    for (int i = 0; i < 200; ++i) {
        runner.SetTempo(float(60 + i));
        runner.SetSongPosition(i);
        runner.TransportStart();
        (void)runner.IsTransportRunning();
        (void)runner.GetSongPosition();
        runner.TransportStop();
    }
    runner.TransportStart();
    while (!runner.IsTransportRunning())
        std::this_thread::yield();
    done.store(true, std::memory_order_release);
    audio.join();
    driver.StopProcessing();
    EXPECT_EQ(runner.GetTempo(), 259.0f);
    EXPECT_GT(counter.mem.mMidiNumber, 0);
    driver.StartProcessing();
    driver.ClosePort();
}

// Records what the transport tells it and in which block: '-' a stop, 'p' a
// position, '+' a start.
struct TBlockFollower : ISongFollower {
    explicit TBlockFollower(const std::atomic<int>& blocks) : blocks(blocks) {}
    void TransportStarted(bool) override { told.emplace_back('+', blocks.load()); }
    void TransportStopped() override { told.emplace_back('-', blocks.load()); }
    void SongPositionSet(int) override { told.emplace_back('p', blocks.load()); }
    float PlayDue(float, int) override { return std::numeric_limits<float>::infinity(); }
    // The blocks of each stop, position and start told in that order.
    std::vector<std::vector<int>> Restarts() const
    {
        std::vector<std::vector<int>> restarts;
        for (size_t i = 0; i + 2 < told.size(); i += 3)
            if (told[i].first == '-' && told[i + 1].first == 'p' && told[i + 2].first == '+')
                restarts.push_back({told[i].second, told[i + 1].second, told[i + 2].second});
        return restarts;
    }
    const std::atomic<int>& blocks;
    std::vector<std::pair<char, int>> told;
};

// A restart asked while blocks run on another thread: the stop, the new
// position and the start reach the block as one change, so no block plays
// stopped or at the old position between them.
TEST_F(TClock, AStopAPositionAndAStartAskedTogetherLandInOneBlockInOrder)
{
    constexpr int kRestarts = 400;
    TBlockFollower follower(host.blockStarts);
    ASSERT_TRUE(runner.AddSongFollower(&follower));
    driver.OpenPort();
    runner.TransportStart();
    runner.ProcessBlock();
    ASSERT_TRUE(runner.IsTransportRunning());
    follower.told.clear();
    std::atomic<bool> done{false};
    std::thread audio([&] {
        while (!done.load(std::memory_order_acquire))
            runner.ProcessBlock();
    });
    for (int i = 0; i < kRestarts; ++i) {
        const TTransportTogether together(runner);
        runner.TransportStop();
        runner.SetSongPosition(i);
        runner.TransportStart();
    }
    EXPECT_TRUE(host.owner.AwaitApplied(std::chrono::seconds(30)));
    done.store(true, std::memory_order_release);
    audio.join();
    const std::vector<std::vector<int>> restarts = follower.Restarts();
    ASSERT_EQ(restarts.size(), size_t(kRestarts)) << "each told stop, position, start in turn";
    for (const std::vector<int>& blocks : restarts)
        ASSERT_TRUE(blocks[0] == blocks[1] && blocks[1] == blocks[2]) << blocks[0] << " " << blocks[1] << " " << blocks[2];
    driver.ClosePort();
}

// Behind a block that does not end the owner's queue fills and refuses the
// transport: what was asked is kept, the newest of each kind in the order
// asked, and goes again at the UI thread's next tick, landing in one block.
TEST_F(TClock, RequestsTheOwnerRefusedGoAgainAtTheNextTickAsTheNewestOfEachKind)
{
    TBlockFollower follower(host.blockStarts);
    ASSERT_TRUE(runner.AddSongFollower(&follower));
    driver.OpenPort();
    runner.TransportStart();
    runner.ProcessBlock();
    follower.told.clear();
    TPanelPost filler;
    filler.apply = [](const TPanelPost&) {};
    while (host.owner.Post(filler)) {
    }
    runner.SetTempo(90.0f);
    runner.TransportStop();
    runner.SetSongPosition(96);
    runner.SetTempo(100.0f);
    runner.TransportStart();
    runner.SetSongPosition(192);
    runner.TransportStop();
    runner.TransportStart();
    runner.ProcessBlock();   // the stuck block goes on: the queue drains
    EXPECT_TRUE(follower.told.empty()) << "refused, not queued behind the others";
    EXPECT_EQ(runner.GetTempo(), 120.0f);
    runner.SendRefusedRequests();
    runner.ProcessBlock();
    using TTold = std::vector<std::pair<char, int>>;
    const int block = host.blockStarts.load();
    EXPECT_EQ(follower.told, (TTold{{'p', block}, {'-', block}, {'+', block}})) << "position 192, then stop, then start";
    EXPECT_EQ(runner.GetTempo(), 100.0f);
    EXPECT_TRUE(runner.IsTransportRunning());
    EXPECT_NEAR(runner.GetSongPosition(), 192.0f, 1.0f);
    runner.ProcessBlock();
    EXPECT_EQ(follower.told.size(), 3u) << "made once";
    driver.ClosePort();
}

// Records what it is told and asks to be called three clocks after each call.
struct TFollower : ISongFollower {
    void TransportStarted(bool fromStart) override { told.push_back(fromStart ? "start" : "continue"); }
    void TransportStopped() override { told.push_back("stop"); }
    void SongPositionSet(int clocks) override { told.push_back("position " + std::to_string(clocks)); }
    float PlayDue(float songPosition, int) override
    {
        late = std::max(late, songPosition - asked);
        ++calls;
        asked = std::floor(songPosition) + 3.0f;
        return asked;
    }
    std::vector<std::string> told;
    float asked = 0.0f;
    float late = 0.0f;   // how far past its time it was called at worst
    int calls = 0;
};

TEST_F(TClock, FollowersHearTheTransportAndAreCalledWhenTheirTimeComes)
{
    TFollower follower;
    ASSERT_TRUE(runner.AddSongFollower(&follower));
    EXPECT_EQ(follower.calls, 1);   // asked its time at once
    runner.SetSongPosition(0);
    runner.TransportStart();
    Frames(22016);   // clocks 0 to 23
    runner.TransportStop();
    EXPECT_EQ(follower.told, (std::vector<std::string>{"position 0", "start", "stop"}));
    EXPECT_EQ(follower.calls, 1 + 1 + 7);   // after the start, then at clocks 3, 6, ... 21
    EXPECT_LT(follower.late, 1.5f * runner.ClockIncrement());

    runner.RemoveSongFollower(&follower);
    runner.TransportStart();
    Frames(4096);
    EXPECT_EQ(follower.told.size(), 3u);
}

// External MIDI clock: the expected clocks run on at the tracked tempo and
// each received clock corrects the tempo by the difference.
struct TExternalClock : TClock {
    TExternalClock()
    {
        runner.SetExternalSync(true);
        runner.SetSongPosition(0);
        runner.TransportStart();
    }
    // Clocks received every `interval` frames, as the blocks reach them.
    void Receive(double interval, double seconds)
    {
        double next = interval;
        for (double frame = 0.0; frame < seconds * 44100.0; frame += TNoAudio::kPortFrames) {
            runner.ProcessBlock();
            for (; next <= frame + TNoAudio::kPortFrames; next += interval)
                runner.ExternalClockTick();
        }
    }
};

TEST_F(TExternalClock, FollowsTheTempoOfTheReceivedClock)
{
    EXPECT_EQ(host.realtime, std::vector<int>{});   // a follower sends no clock
    Receive(44100.0 * 60.0 / (100.0 * 24.0), 20.0);
    EXPECT_NEAR(runner.GetTempo(), 100.0f, 2.0f);
    Receive(44100.0 * 60.0 / (140.0 * 24.0), 20.0);
    EXPECT_NEAR(runner.GetTempo(), 140.0f, 2.5f);
}

TEST_F(TExternalClock, AClockFarBehindTheExpectedPhaseResynchronisesWithoutATempoChange)
{
    Frames(23040);   // 25.07 clocks expected, none received
    const float increment = runner.ClockIncrement();
    runner.ExternalClockTick();
    EXPECT_EQ(runner.ClockIncrement(), increment);
    EXPECT_EQ(runner.GetTempo(), 120.0f);
    runner.ExternalClockTick();   // now within a beat: the tracker acts
    EXPECT_NE(runner.ClockIncrement(), increment);
}

} // namespace
