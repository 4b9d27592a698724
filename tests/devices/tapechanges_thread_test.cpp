// A Tapedeck's tape changed from the UI thread while blocks run back to back
// on the driver's thread and a MIDI thread toggles the deck's Rec, Play and
// Loop through MIDI Controllers, as a sequencer does: the length, New, a
// load, a save, streaming on and off, and the engine binding the deck anew,
// in turn. Run under ThreadSanitizer this shows that no block reads or
// writes the tape while it changes; in any build the tape ends as the last
// change made it.
#include "clockedensemble.h"
#include "synth.h"

#include "base/messagerecorder.h"
#include "base/sanitizers.h"
#include "base/scratchfolder.h"
#include "base/shortagemessage.h"
#include "base/useraction.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemble/midiinout.h"
#include "model/ensemble/owner.h"
#include "model/ensemble/scheduler.h"
#include "model/ensemblefixture.h"
#include "model/modules/smodul.h"
#include "sampling/tapedisk.h"
#include "sound/audiofile.h"
#include "sound/audiofilemap.h"
#include "sound/hdstreaming.h"
#include "sound/recordbuffer.h"
#include "sound/soundfiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

using namespace qv;
using namespace qv::test;

namespace {

constexpr int kRecController = 20, kPlayController = 21, kLoopController = 22;
constexpr int kSourceFrames = 3000;
// Thousands of changes, or of MIDI toggles while the stream's server runs, in
// a plain build; ThreadSanitizer sees a race in far fewer.
#ifdef QV_UNDER_TSAN
constexpr int kChanges = 300;
constexpr int kServedToggles = 300;
#else
constexpr int kChanges = 3000;
constexpr int kServedToggles = 2000;
#endif

// The source's frame f: distinct steps of 16 bits.
int SourceSample(int f) { return (f * 37) % 20000 - 10000; }

// kRebind: the engine binds the deck anew in place, as after an edit that keeps it playing.
enum class TChange { kLength, kNew, kLoad, kSave, kStreaming, kRebind };
constexpr TChange kChangeKinds[] = {TChange::kLength, TChange::kNew,       TChange::kLoad,
                                    TChange::kSave,   TChange::kStreaming, TChange::kRebind};

struct TapeChangesWhilePlaying : TClockedEnsembleTest {
    TapeChangesWhilePlaying() : TClockedEnsembleTest(TModules::kWithSamples) {}
    void TearDown() override
    {
        done = true;
        if (midi.joinable())
            midi.join();
        TClockedEnsembleTest::TearDown();
    }

    // The stream's server runs on this scheduler's timer, as on the program's.
    void ServeOnTheTimer()
    {
        static TPumpedScheduler* timers = nullptr;
        timers = &scheduler;
        InstallHDStreaming([]() -> IScheduler* { return timers; });
    }

    IRecordBuffer& Tape() { return dynamic_cast<IRecordBuffer&>(*deck->mpRecordBuffer.Get()); }

    void AddDeck()
    {
        deck = InsertInto(Top(), types::kTapedeck1);
        const int controllers[] = {kRecController, kPlayController, kLoopController};
        for (int input = 0; input < 3; ++input) {
            TSModul* controller = InsertInto(Top(), types::kController);
            controller->mpMem->mMidiNumber = controllers[input];
            controller->mpMem->mMin = 0.0f;
            controller->mpMem->mMax = 1.0f;
            Connect(controller, 0, deck, input);
        }
        Tape().GetFileName()->Assign(*NameOf(folder / "tape.wav"));
        ensemble->RebuildLists();
    }

    // Rec, Play or Loop on or off every 0.2 to 1.7 ms.
    void StartMidi()
    {
        midi = std::thread([this] {
            std::minstd_rand random(89);
            const int controllers[] = {kRecController, kPlayController, kLoopController};
            while (!done.load(std::memory_order_relaxed)) {
                ensemble->PostMidi(kMidiControlChange, 0, controllers[random() % 3], random() % 2 ? 127 : 0);
                toggles.fetch_add(1, std::memory_order_relaxed);
                std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 1500));
            }
        });
    }
    void StopMidi()
    {
        done = true;
        midi.join();
        for (int controller : {kRecController, kPlayController})
            ensemble->PostMidi(kMidiControlChange, 0, controller, 0);
        AwaitBlocks(3);
    }

    void Make(TChange change, int round)
    {
        IRecordBuffer& tape = Tape();
        switch (change) {
        case TChange::kLength: {
            const int ms = 20 + round % 7 * 30;
            tape.SetLengthMs(ms);
            const IAudioBuf& sound = *tape.GetAudioBuf();
            ASSERT_EQ(sound.GetLength(), int(sound.GetRate() * double(ms) * 0.001)) << "round " << round;
            break;
        }
        case TChange::kNew:
            tape.New();
            break;
        case TChange::kLoad:
            if (!tape.IsStreaming())
                tape.LoadAudioBuffer(*NameOf(folder / "source.wav"));
            break;
        case TChange::kSave:
            tape.SaveAudioBuffer(*NameOf(folder / "saved.wav"));
            break;
        case TChange::kStreaming:
            messages.answers.push_back(TButton::Yes); // recorded frames may go
            tape.SetStreaming(!tape.IsStreaming());
            messages.answers.clear();
            break;
        case TChange::kRebind:
            ensemble->RebindSoundData(nullptr, deck);
            break;
        }
    }

    TSModul* deck = nullptr;
    std::atomic<bool> done{false};
    std::atomic<int> toggles{0};
    std::thread midi;
};

TEST_F(TapeChangesWhilePlaying, NoBlockTouchesTheTapeWhileItChangesAndTheLastChangeHolds)
{
    AddDeck();
    Play(TPace::kBackToBack);   // so that a change waits for little more than one block
    // The source at the engine's rate, so that loading it keeps every sample.
    const int rate = int(EngineRateOf(deck));
    std::string data;
    for (int f = 0; f < kSourceFrames; ++f)
        data += Le16(SourceSample(f));
    TScratchFolder::Put(folder / "source.wav", Riff(Fmt(1, rate, 16) + Chunk("data", data)));
    StartMidi();
    for (int round = 0; round < kChanges && !HasFatalFailure(); ++round)
        Make(kChangeKinds[round % std::size(kChangeKinds)], round);
    StopMidi();

    // The last change: the tape back in memory, holding the source.
    if (Tape().IsStreaming())
        Tape().SetStreaming(0);
    Tape().LoadAudioBuffer(*NameOf(folder / "source.wav"));
    AwaitBlocks(3);
    const IAudioBuf& sound = *Tape().GetAudioBuf();
    ASSERT_EQ(sound.GetRate(), rate);
    EXPECT_EQ(Tape().GetContentLength(), kSourceFrames);
    EXPECT_EQ(sound.GetLength(), kSourceFrames + 10);
    for (int f = 0; f < kSourceFrames; ++f)
        ASSERT_EQ(sound.GetValue(f, 0), float(SourceSample(f)) / 32768.0f) << "frame " << f;
    ensemble->GetAudioDriver()->ClosePort();
}

// What reaches the deck behind a block stuck past the owner's wait: a tape
// edit, whose hold waits for the block; or, with the queue full behind it so
// that even a change that must arrive finds no place, the engine binding the
// deck anew or the deck's stop.
struct TStuckCase {
    const char* name;
    bool queueFull;
    void (*reach)(TapeChangesWhilePlaying& test);
    const char* told;
};

const TStuckCase kStuckCases[] = {
    {"a tape edit", false, [](TapeChangesWhilePlaying& t) { t.Tape().SetLengthMs(250); }, "not changed"},
    {"the engine binding the deck anew", true,
     [](TapeChangesWhilePlaying& t) { t.ensemble->RebindSoundData(nullptr, t.deck); }, "stays stopped"},
    {"the deck stopped", true, [](TapeChangesWhilePlaying& t) { t.deck->StopTapedeck(); }, "not changed"},
};

// Each is refused within the bound, or kept, and says so once, the tape as it
// was. Once the block went on the deck is not left held or unbound (it
// records), and a tape edit goes through.
TEST_F(TapeChangesWhilePlaying, WhatReachesTheDeckBehindAStuckBlockNeverLeavesItHeld)
{
    AddDeck();
    Play(TPace::kBackToBack);   // so that a change waits for little more than one block
    Tape().SetLengthMs(100);
    const int length = Tape().GetAudioBuf()->GetLength();
    static std::atomic<bool> stuck;
    static std::atomic<bool> entered;
    TPanelPost sticking;
    sticking.apply = [](const TPanelPost&) {
        entered = true;
        while (stuck)
            std::this_thread::yield();
    };
    auto run = [&](auto&& step) {
        RunUserEdit([&] {
            try {
                step();
            } catch (...) {
                ShowCaughtError();
            }
        });
    };
    for (const TStuckCase& c : kStuckCases) {
        SCOPED_TRACE(c.name);
        stuck = true;
        entered = false;
        ASSERT_EQ(ensemble->Owner().Post(sticking), TPostAnswer::kTaken);
        while (!entered)
            std::this_thread::yield();
        if (c.queueFull) {
            TPanelPost filler;
            filler.apply = [](const TPanelPost&) {};
            RunUserEdit([&] {
                while (ensemble->Owner().Post(filler) == TPostAnswer::kTaken) {
                }
                filler.mustArrive = true;
                while (ensemble->Owner().Post(filler) == TPostAnswer::kTaken) {
                }
            });
        }
        std::thread releaser([] {
            std::this_thread::sleep_for(std::chrono::seconds(4));
            stuck = false;
        });
        const size_t told = messages.Texts().size();
        const auto start = std::chrono::steady_clock::now();
        run([&] { c.reach(*this); });
        EXPECT_LT(std::chrono::steady_clock::now() - start, kUserActionWait + std::chrono::milliseconds(1500));
        EXPECT_EQ(Tape().GetAudioBuf()->GetLength(), length);
        ASSERT_EQ(messages.Texts().size(), told + 1);
        EXPECT_NE(messages.Texts().back().find(c.told), std::string::npos) << messages.Texts().back();
        releaser.join();

        AwaitBlocks(3);
        scheduler.Tick(); // the UI thread's, which makes what it kept
        AwaitBlocks(3);
        // A block that took seconds trips the overload guard once enough
        // frames follow it, and the engine stays muted until the UI thread
        // has reduced the voices and measures anew: the test does that
        // measuring anew itself.
        ensemble->GetAudioDriver()->ResetCpuMeasurement();
        AwaitBlocks(3);
        Tape().SetContentLength(0);
        ensemble->PostMidi(kMidiControlChange, 0, kRecController, 127);
        AwaitBlocks(20);
        ensemble->PostMidi(kMidiControlChange, 0, kRecController, 0);
        AwaitBlocks(3);
        EXPECT_GT(Tape().GetContentLength(), 0) << "the deck left held";
        EXPECT_EQ(messages.Texts().size(), told + 1);
    }
    run([&] { Tape().SetLengthMs(250); });
    EXPECT_NE(Tape().GetAudioBuf()->GetLength(), length);
    ensemble->GetAudioDriver()->ClosePort();
}

// On disk the deck's stream server, on the UI thread's timer, opens, finishes
// and closes the files that Rec and Play ask for while blocks run and MIDI
// keeps asking: every recording ends with its file whole.
TEST_F(TapeChangesWhilePlaying, TheStreamServerNeverTouchesTheDeckWhileMidiPlaysIt)
{
    ServeOnTheTimer();
    AddDeck();
    Tape().SetStreaming(1);
    Play(TPace::kPortPace);   // so that a recording's frames all reach the disk
    auto* disk = Query<sampling::TTapeDisk>(deck->mpTapeDisk.Get());
    ASSERT_NE(disk, nullptr);
    StartMidi();
    while (toggles.load(std::memory_order_relaxed) < kServedToggles) {
        scheduler.Tick();
        AwaitBlocks(1);
    }
    StopMidi();
    for (int round = 0; round < 10 && disk->Asked() != 0; ++round) {
        scheduler.Tick();
        AwaitBlocks(3);
    }
    ASSERT_EQ(disk->Asked(), 0u);

    // The last recording's file holds what the tape says was recorded.
    ensemble->GetAudioDriver()->ClosePort();
    disk->Close();
    if (Tape().GetContentLength() > 0) {
        EPtr<IAudioFile> file(OpenAudioFile(*NameOf(folder / "tape.wav"), 1024, 0));
        ASSERT_TRUE(file);
        EXPECT_EQ(file->GetFrameCount(), Tape().GetContentLength());
    }
}

} // namespace
