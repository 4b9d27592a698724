// An ensemble that follows the song clock, rendered block by block by the
// driver without audio: LFO, Sync and a step counter it clocks, Tempo Info,
// the "Start" source, and the clock setting kept in ensemble files.
#include "base/filename.h"
#include "base/messagerecorder.h"
#include "base/scratchfolder.h"
#include "engine/sources.h"
#include "model/files/ensfile.h"
#include "model/modules/instr.h"
#include "noaudioensemble.h"
#include "synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

constexpr double kQuarterAt120 = 22050.0;   // samples per quarter note at 44100 Hz

struct TSongClock : ::testing::Test {
    TSongClock()
    {
        InstallSourceRoutines();
        ensemble().SetSampleRate(44100.0f);
        top = ensemble().GetTopModule();
        out = Insert(types::kAudioOut);
        TSModul* level = Insert(types::kFader);   // -60 dB keeps the counter's steps below full scale
        level->mpMem->mMin = -60.0f;
        level->mpMem->mMax = 0.0f;
        level->mpMem->mPosition = 0;
        Connect(level, 0, out, 1);
    }
    ~TSongClock() override { SetInstrEngine(nullptr); }

    TEnsemble& ensemble() { return *player.ensemble; }
    IAudioPort& port() { return *ensemble().GetAudioDriver(); }
    TSModul* Insert(TModuleType type) { return InsertInto(top, type); }
    TSModul* Sync(int rate, int duration)
    {
        TSModul* sync = Insert(types::kSync);
        sync->mSyncA = rate;
        sync->mSyncB = duration;
        return sync;
    }
    // The sample indexes at which a channel's value rises, from silence before.
    static std::vector<size_t> Rises(const std::vector<float>& s)
    {
        std::vector<size_t> at;
        for (size_t i = 0; i < s.size(); ++i)
            if (s[i] > (i ? s[i - 1] : 0.0f))
                at.push_back(i);
        return at;
    }
    // The sample indexes at which a channel goes from below zero to zero or above.
    static std::vector<size_t> UpCrossings(const std::vector<float>& s)
    {
        std::vector<size_t> at;
        for (size_t i = 1; i < s.size(); ++i)
            if (s[i - 1] < 0.0f && s[i] >= 0.0f)
                at.push_back(i);
        return at;
    }
    // Both channels of the next `seconds` of output.
    void RenderSeconds(double seconds, std::vector<float>& left, std::vector<float>& right)
    {
        std::vector<std::vector<float>> channels = player.RenderChannels(int(seconds * 44100.0 / TNoAudio::kPortFrames));
        left = std::move(channels[0]);
        right = std::move(channels[1]);
    }
    static void ExpectSpacing(const std::vector<size_t>& at, double spacing, double tolerance)
    {
        ASSERT_GE(at.size(), 2u);
        for (size_t i = 1; i < at.size(); ++i)
            EXPECT_NEAR(double(at[i] - at[i - 1]), spacing, tolerance) << "interval " << i;
    }

    TMessageRecorder messages;
    TEnsembleOnNoAudio player;
    TSModul* top = nullptr;
    TSModul* out = nullptr;
};

// Tempo Info sets the LFO's frequency to the beats per second, so the LFO
// turns once per quarter note; Sync clocks a counter on every quarter note.
TEST_F(TSongClock, EventTimesFollowTheTempo)
{
    TSModul* tempo = Insert(types::kTempoInfo);
    TSModul* lfo = Insert(types::kLfo);
    TSModul* amplitude = Insert(types::kFader);
    amplitude->mpMem->mPosition = amplitude->mpMem->mResolution;
    TSModul* counter = Insert(types::kCounter);
    Connect(tempo, 0, lfo, 0);
    Connect(amplitude, 0, lfo, 1);
    Connect(Sync(24, 12), 0, counter, 0);
    Connect(lfo, 0, out, 2);
    Connect(counter, 0, out, 3);
    ensemble().RebuildLists();
    EXPECT_FLOAT_EQ(tempo->mpMem->Value(0, 0), 2.0f);   // 120 BPM, told at the end of the rebuild

    port().Transport().SetSongPosition(0);
    port().Transport().TransportStart();
    std::vector<float> left, right;
    RenderSeconds(4.0, left, right);
    const std::vector<size_t> quarters = Rises(right);
    ASSERT_EQ(quarters.size(), 8u);   // 4 s at 2 quarters a second
    EXPECT_EQ(quarters[0], 0u);       // the first quarter at the start
    ExpectSpacing(quarters, kQuarterAt120, 1.0);
    // The LFO steps once per control tick (110 samples): 200 ticks a turn.
    ExpectSpacing(UpCrossings(left), 200 * 110.0, 0.5);
    EXPECT_EQ(counter->mpMem->Value(0, 0), 8.0f);

    port().Transport().SetTempo(60.0f);
    EXPECT_FLOAT_EQ(tempo->mpMem->Value(0, 0), 1.0f);
    RenderSeconds(4.0, left, right);
    std::vector<size_t> slower = Rises(right);
    slower.erase(slower.begin(), slower.begin() + 2);   // the count so far, and the quarter under way
    ExpectSpacing(slower, 2.0 * kQuarterAt120, 1.0);
    ExpectSpacing(UpCrossings(left), 400 * 110.0, 0.5);
}

TEST_F(TSongClock, SyncAfterPositionThreePulsesFirstOnClockTwelve)
{
    Connect(Sync(12, 6), 0, out, 2);
    ensemble().RebuildLists();
    port().Transport().SetSongPosition(3);
    port().Transport().TransportStart();
    const std::vector<float> left = player.Render(80);
    const double clock = kQuarterAt120 / 24.0;
    const std::vector<size_t> rises = Rises(left);
    ASSERT_GE(rises.size(), 2u);
    EXPECT_NEAR(double(rises[0]), 9 * clock, 1.0);   // clocks 3 to 11 pass first
    EXPECT_NEAR(double(rises[1] - rises[0]), 12 * clock, 1.0);
    size_t fall = rises[0];
    while (fall < left.size() && left[fall] > 0.0f)
        ++fall;
    EXPECT_NEAR(double(fall - rises[0]), 6 * clock, 1.0);
}

TEST_F(TSongClock, StartSourceFollowsTheTransportAndResendsByIt)
{
    TSModul* start = Insert(types::kStart);
    Connect(start, 0, out, 2);
    ensemble().RebuildLists();
    port().Transport().SetSongPosition(0);
    port().Transport().TransportStart();
    EXPECT_EQ(start->mpMem->Value(0, 0), 1.0f);
    EXPECT_EQ(start->mpMem->Value(1, 0), 1.0f);   // from the song's start
    start->mpMem->Value(0, 0) = 0.0f;
    SendCurrentValue(*start);
    EXPECT_EQ(start->mpMem->Value(0, 0), 1.0f);
    port().Transport().TransportStop();
    EXPECT_EQ(start->mpMem->Value(0, 0), 0.0f);
    start->mpMem->Value(0, 0) = 0.5f;
    SendCurrentValue(*start);
    EXPECT_EQ(start->mpMem->Value(0, 0), 0.0f);
}

TEST_F(TSongClock, AnotherPortTakesOverTheSongClockAndFeedsTheSongPositionSignal)
{
    TSModul* songPos = Insert(types::kSongPos);
    Connect(songPos, 1, out, 2);
    ensemble().RebuildLists();
    port().Transport().SetTempo(97.0f);
    port().Transport().SetSongPosition(5);
    ensemble().SelectAudioPort(kAudioNone);
    auto* next = dynamic_cast<TEnsemblePort*>(ensemble().GetAudioDriver());
    ASSERT_NE(next, nullptr);
    ASSERT_NE(next, player.port);
    EXPECT_EQ(next->Transport().GetTempo(), 97.0f);
    EXPECT_EQ(next->Lists().GetSongPosition(), 4.0f);
    const int input = InPortAt(out, 2)->mId;
    EXPECT_EQ(out->mpMem->mppInputs[input], next->Lists().SongPositionSignal());
    EXPECT_EQ(*next->Lists().SongPositionSignal(), 5.0f);
}

TEST_F(TSongClock, TheClockSettingIsKeptInEnsembleFiles)
{
    TScratchFolder folder;
    const std::string path = folder / "synced.ens";
    EPtr<IFileName> name(NewFileName());
    name->SetPath(MakeStr(path.c_str()));
    port().Transport().SetExternalSync(true);
    port().Transport().SetTempo(97.5f);
    WriteEnsembleFile(ensemble(), *name, false);

    TEnsembleOnNoAudio reader;
    ASSERT_TRUE(LoadEnsembleFile(*reader.ensemble, *name));
    EXPECT_TRUE(reader.ensemble->GetAudioDriver()->Transport().IsExternalSync());
    EXPECT_EQ(reader.ensemble->GetAudioDriver()->Transport().GetTempo(), 97.5f);
}

} // namespace
