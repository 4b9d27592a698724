// Panel moves made on the UI thread while a driver thread computes blocks
// back to back: a gate released from the panel always releases, a sustain
// moved or recalled under a held note glides as the envelope does, and the
// voice data of a module coming back into the engine or leaving it is made
// anew or freed only once no change posted before can still be writing it. A
// table's settings and view, changed on one side while events on the other
// read or move them, have one writer each, and an Audio Table plays the
// variant its page's settings pick at once. The engine rate and a table's
// position scales change only where no block reads them.
#include "clockedensemble.h"
#include "synth.h"

#include "waitfor.h"

#include "base/messagerecorder.h"
#include "engine/controls.h"
#include "engine/event.h"
#include "engine/tablemodules.h"
#include "engine/ticklists.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemble/midiinout.h"
#include "model/ensemble/panelqueue.h"
#include "model/ensemblefixture.h"
#include "model/modules/instr.h"
#include "model/modules/mem.h"
#include "model/modules/port.h"
#include "model/modules/table.h"
#include "model/modules/viewparams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

using namespace qv;
using namespace qv::test;

namespace {

constexpr float kTenMs = 20.0f;   // envelope times: 20 is 10 ms
// A 10 ms approach over a sustain fader's whole range (0.8) moves at most
// 0.8 / 441 per sample at 44.1 kHz; a click jumps by a good part of the range.
constexpr float kClickStep = 0.02f;

struct PanelMovesWhilePlaying : TClockedEnsembleTest {
    TSModul* Add(TModuleType type) { return InsertInto(Top(), type); }

    // A fader from `min` to `max` in 100 positions, at `position`.
    TSModul* AddFader(float min, float max, int position)
    {
        TSModul* fader = Add(types::kFader);
        fader->mpMem->mMin = min;
        fader->mpMem->mMax = max;
        fader->mpMem->mResolution = 100;
        fader->mpMem->mPosition = position;
        return fader;
    }

    // An Event Table of 16 by 8 cells; the table goes with its one user.
    TSModul* AddEventTable()
    {
        TSModul* table = Add(types::kEventTable);
        auto* cells = new TRealArray;
        cells->AttachTo(table);
        cells->AddUser(table);
        EXPECT_TRUE(cells->Resize(16, 8));
        cells->UpdateUsers();
        return table;
    }

    // An Audio Table of one row of cells 0, 0.1, ... 0.7, read at RX from a
    // fader of 0 to 10 at `position`, its Out played on the left output at
    // full level; returns the fader.
    TSModul* PlayAudioTable(TSModul*& table, int position)
    {
        constexpr int kTableOut = 2;
        table = Add(types::kAudioTable);
        auto* cells = new TRealArray;
        cells->AttachTo(table);
        cells->AddUser(table);
        EXPECT_TRUE(cells->Resize(8, 1));
        for (int i = 0; i < 8; ++i)
            cells->FillRegion(0.1f * float(i), i, 1, 0, 1);
        cells->UpdateUsers();
        TSModul* rx = AddFader(0.0f, 10.0f, position);
        Connect(rx, 0, table, 0);
        TSModul* out = Add(types::kAudioOut);
        Connect(table, kTableOut, out, 2);
        Connect(AddFader(-60.0f, 0.0f, 100), 0, out, 1);
        ensemble->RebuildLists();
        Play();
        return rx;
    }

    // An ADSR of 10 ms times whose gate is `gate`, sustain `sustain`,
    // played on the left output at full level.
    void BuildEnvelope(TSModul* gate, TSModul* sustain)
    {
        TSModul* adsr = Add(types::kAdsrEnv);
        TSModul* out = Add(types::kAudioOut);
        TSModul* times = AddFader(kTenMs, kTenMs + 1.0f, 0);
        TSModul* level = AddFader(-60.0f, 0.0f, 100);
        Connect(gate, 0, adsr, 0);
        Connect(sustain, 0, adsr, 3);
        for (int input : {1, 2, 4})
            Connect(times, 0, adsr, input);
        Connect(adsr, 0, out, 2);
        Connect(level, 0, out, 1);
        ensemble->RebuildLists();
    }

    // Runs blocks back to back on the driver's thread; every written block
    // leaves its last sample and the largest step between samples.
    void Play()
    {
        TClockedEnsembleTest::Play(TPace::kBackToBack, [this](const TChannelBuffer& buffer) {
            const float* left = buffer.Channel(0);
            float step = largestStep.load(std::memory_order_relaxed);
            for (int i = 0; i < buffer.Length(); ++i) {
                const float jump = std::fabs(left[i] - previous);
                if (measureSteps.load(std::memory_order_relaxed)) {
                    step = std::max(step, jump);
                    clicks += jump > kClickStep;
                }
                previous = left[i];
            }
            largestStep.store(step, std::memory_order_relaxed);
            lastSample.store(previous, std::memory_order_release);
        });
    }

    // Plays `left` (and `right`) on the output at full level, as Play does.
    void PlayOut(TSModul* left, TSModul* right = nullptr)
    {
        TSModul* out = Add(types::kAudioOut);
        Connect(left, 0, out, 2);
        if (right)
            Connect(right, 0, out, 3);
        Connect(AddFader(-60.0f, 0.0f, 100), 0, out, 1);
        ensemble->RebuildLists();
        Play();
    }

    void Stop() { ensemble->GetAudioDriver()->ClosePort(); }

    // Returns once `blocks` more blocks were written, and then some way into
    // the next one: `n` picks how far, so that moves land all over a block.
    // It spins without yielding, as the driver does: a yield on a loaded
    // machine gives the core away for a time slice per wait.
    void AwaitWritten(int blocks, int n = 0)
    {
        const int until = driver->computed.load() + blocks;
        while (driver->computed.load() < until) {
        }
        const auto start = std::chrono::steady_clock::now();
        const auto into = std::chrono::microseconds(n * 7 % 41);
        while (std::chrono::steady_clock::now() - start < into) {
        }
    }

    float previous = 0.0f;   // the clock thread's
    std::atomic<float> lastSample{0.0f};
    std::atomic<float> largestStep{0.0f};
    std::atomic<bool> measureSteps{false};
    std::atomic<int> clicks{0};   // steps above kClickStep while measured
};

struct TGateControl {
    const char* name;
    TModuleType type;
    int mode;   // a button's control mode
    int on;     // the position that opens the gate
};

constexpr TGateControl kGateControls[] = {
    {"gate button", types::kButton, kButtonGate, 64},
    {"fader", types::kFader, 0, 100},
};

TEST_F(PanelMovesWhilePlaying, AGateClosedFromThePanelAlwaysReleasesTheEnvelope)
{
    constexpr int kToggles = 2000;
    constexpr int kReleaseBlocks = 8;   // two blocks to spare
    for (const TGateControl& control : kGateControls) {
        SCOPED_TRACE(control.name);
        TSModul* gate = control.type == types::kFader ? AddFader(0.0f, 1.0f, 0) : Add(control.type);
        gate->mControlMode = control.mode;
        gate->mpMem->mMin = 0.0f;
        gate->mpMem->mMax = 1.0f;
        BuildEnvelope(gate, AddFader(0.0f, 1.0f, 100));
        Play();

        int lost = 0;
        for (int i = 0; i < kToggles; ++i) {
            SetPosition(*gate, control.on);
            AwaitWritten(2, i);
            SetPosition(*gate, 0);
            // The release goes in at the start of the first or the second
            // block after the move (the block under way may have taken its
            // moves already) and falls below a tenth within four blocks; a
            // lost one holds the note at the sustain level.
            AwaitWritten(kReleaseBlocks);
            if (lastSample.load(std::memory_order_acquire) > 0.1f)
                ++lost;
        }
        Stop();
        EXPECT_EQ(lost, 0) << "of " << kToggles << " releases";
        ASSERT_TRUE(ensemble->Clear());
        ensemble->GetAudioDriver()->StartProcessing();   // the stop of Clear
    }
}

TEST_F(PanelMovesWhilePlaying, ASustainMovedUnderAHeldNoteGlidesAtTheEnvelopesPace)
{
    constexpr int kMoves = 2000;
    TSModul* gate = Add(types::kButton);
    gate->mControlMode = kButtonGate;
    gate->mpMem->mMin = 0.0f;
    gate->mpMem->mMax = 1.0f;
    TSModul* sustain = AddFader(0.2f, 1.0f, 100);
    BuildEnvelope(gate, sustain);
    Play();
    SetPosition(*gate, 64);
    AwaitWritten(4);
    measureSteps = true;
    for (int i = 0; i < kMoves; ++i) {
        SetPosition(*sustain, i % 2 ? 100 : 0);
        AwaitWritten(1, i);
    }
    AwaitWritten(1);
    Stop();
    EXPECT_EQ(clicks.load(), 0) << "largest step " << largestStep.load();
    EXPECT_GT(largestStep.load(), 0.0f) << "the sustain moved the level";
}

// A snapshot recall sets the sustain as a move does: the level under a held
// note glides from one stored value to the other, never a mix of the two.
TEST_F(PanelMovesWhilePlaying, ASustainRecalledUnderAHeldNoteGlidesAtTheEnvelopesPace)
{
    constexpr int kRecalls = 2000;
    TSModul* gate = Add(types::kButton);
    gate->mControlMode = kButtonGate;
    gate->mpMem->mMax = 1.0f;
    gate->mSnapIsolate = 1;   // the note holds through every recall
    TSModul* sustain = AddFader(0.2f, 1.0f, 0);
    BuildEnvelope(gate, sustain);
    TInstr& instr = TopInstr();
    instr.StoreSnapshot(0, MakeStr("low"));
    SetPosition(*sustain, 100);
    instr.StoreSnapshot(1, MakeStr("high"));
    Play();
    SetPosition(*gate, 64);
    AwaitWritten(4);
    measureSteps = true;
    for (int i = 0; i < kRecalls; ++i) {
        instr.RecallSnapshot(i % 2, nullptr, false);
        AwaitWritten(1, i);
    }
    float settled[2];
    for (int n : {0, 1}) {
        instr.RecallSnapshot(n, nullptr, false);
        AwaitWritten(20);
        settled[n] = lastSample.load(std::memory_order_acquire);
    }
    Stop();
    EXPECT_EQ(clicks.load(), 0) << "largest step " << largestStep.load();
    EXPECT_NEAR(settled[0], 0.2f, 0.02f) << "the sustain of snapshot 0";
    EXPECT_NEAR(settled[1], 1.0f, 0.02f) << "the sustain of snapshot 1";
}

// A Stereo Amp's level moved from the panel while its pan comes from MIDI:
// both reach the same handlers on the block's thread, so each sample's gains
// are those of one level and one pan, never parts of two. With the pan at
// either end the far side is silent and the near one twice the input at the
// level's gain.
TEST_F(PanelMovesWhilePlaying, AStereoAmpLevelMovedAgainstAMidiPanKeepsItsGainsConsistent)
{
    constexpr int kMoves = 2000;
    constexpr int kPanController = 10;
    TSModul* input = Add(types::kConstant);
    input->mpMem->mMin = 0.5f;
    TSModul* level = AddFader(-6.0f, 0.0f, 100);
    TSModul* pan = Add(types::kController);
    pan->mpMem->mMidiNumber = kPanController;
    pan->mpMem->mMin = -1.0f;
    pan->mpMem->mMax = 1.0f;
    TSModul* amp = Add(types::kStereoAmp);
    TSModul* out = Add(types::kAudioOut);
    Connect(input, 0, amp, 0);
    Connect(level, 0, amp, 1);
    Connect(pan, 0, amp, 2);
    Connect(amp, 0, out, 2);
    Connect(amp, 1, out, 3);
    Connect(AddFader(-60.0f, 0.0f, 100), 0, out, 1);
    ensemble->RebuildLists();
    Play();
    ensemble->GetAudioDriver()->StopProcessing();   // the hook goes in while no block runs
    std::atomic<bool> measuring{false};
    std::atomic<int> mixed{0}, offLevel{0}, judged{0}, measured{0};
    float previousLeft = 0.0f, previousRight = 0.0f;   // the clock thread's
    driver->onWrite = [&](const TChannelBuffer& buffer) {
        const float* left = buffer.Channel(0);
        const float* right = buffer.Channel(1);
        for (int i = 0; i < buffer.Length(); ++i) {
            // The port's converter rings for a few samples after each step;
            // wrong gains would hold until the next event, so only samples
            // where both sides stand still are judged.
            const bool settled = std::fabs(left[i] - previousLeft) < 1e-4f && std::fabs(right[i] - previousRight) < 1e-4f;
            previousLeft = left[i];
            previousRight = right[i];
            if (!measuring.load(std::memory_order_relaxed))
                continue;
            ++measured;
            if (!settled)
                continue;
            const float near = std::max(std::fabs(left[i]), std::fabs(right[i]));
            mixed += std::min(std::fabs(left[i]), std::fabs(right[i])) > 1e-3f;
            offLevel += std::fabs(near - 1.0f) > 1e-3f && std::fabs(near - 0.501f) > 1e-3f;
            ++judged;
        }
    };
    ensemble->GetAudioDriver()->StartProcessing();
    ensemble->PostMidi(kMidiControlChange, 0, kPanController, 0);
    AwaitWritten(2);
    measuring = true;
    for (int i = 0; i < kMoves; ++i) {
        SetPosition(*level, i % 3 ? 100 : 0);
        ensemble->PostMidi(kMidiControlChange, 0, kPanController, i % 2 ? 127 : 0);
        AwaitWritten(i % 4 == 0, i);
    }
    AwaitWritten(2);
    measuring = false;
    Stop();
    EXPECT_EQ(mixed.load(), 0) << "samples on both sides with the pan at an end";
    EXPECT_EQ(offLevel.load(), 0) << "samples at a gain of neither level";
    EXPECT_GT(judged.load(), measured.load() / 2) << "samples standing still, of " << measured.load();
}

// Run under ThreadSanitizer this shows that the UI thread's changes share no
// engine state with the blocks: the faders, a gate button and an XY pad
// played with the envelope, a fader's range, the unison settings and spread
// under notes played by MIDI, snapshot stores, recalls and Compare, while modules
// come and go (each moved just before it goes). Every move lands where the
// user left the control; a snapshot operation of a round goes in before its
// moves.
TEST_F(PanelMovesWhilePlaying, MovesOfEveryKindLandWhereTheUserLeftThemWhileModulesComeAndGo)
{
    constexpr int kRounds = 400;
    TSModul* gate = Add(types::kButton);
    gate->mControlMode = kButtonGate;
    gate->mpMem->mMax = 1.0f;
    TSModul* sustain = AddFader(0.2f, 1.0f, 100);
    TSModul* xy = Add(types::kXY);
    SetResolution(*xy, 100);
    SetResolutionY(*xy, 100);
    TSModul* ranged = AddFader(0.0f, 1.0f, 50);
    Connect(ranged, 0, Add(types::kAudioOut), 2);
    BuildEnvelope(gate, sustain);
    TInstr& instr = TopInstr();
    instr.SetVoices(4, 2, 1);
    Play();

    int shown = 0;
    for (int i = 0; i < kRounds; ++i) {
        ensemble->PostMidi(kMidiNoteOn, 0, 60 + i % 12, i % 2 ? 0 : 100);
        if (i % 7 == 0)
            instr.SetVoices(-1, 1 + i % 4, 1 + i % 2);
        if (i % 5 == 0) {
            SetRangeMin(*ranged, -float(i % 3));
            SetRangeMax(*ranged, 1.0f + float(i % 9) * 0.1f);
            SetResolution(*ranged, 100 + i % 3);
            SetNumSteps(*ranged, 10 + i % 4);
        }
        switch (i % 4) {
        case 0: instr.StoreSnapshot(i % 3, TStr()); break;
        case 1: instr.RecallSnapshot((i + 1) % 3, nullptr, false); break;
        case 2: instr.SetCompareMode(!instr.IsCompareMode()); break;
        default: break;
        }
        instr.SetUnisonSpread(0.01f * float(i % 7));
        shown += instr.GetUnison() + GetResolution(*ranged) + instr.GetCurrentSnapshot();
        SetPosition(*gate, i % 2 ? 0 : 64);
        SetPosition(*sustain, i % 101);
        SetPosition(*xy, MovePosition(*xy, i % 3 - 1));
        SetPositionY(*xy, (i * 7) % 101);
        SetPosition(*ranged, i % 100);
        shown += GetPosition(*sustain) + GetPositionY(*xy) + int(GetDisplayValue(*gate));
        if (i % 50 == 25) {
            TSModul* passing = AddFader(0.0f, 1.0f, 0);
            SetPosition(*passing, 50);
            ensemble->GetTopModule()->DeleteModule(passing, true);
        }
        if (i % 10 == 0) {
            scheduler.Tick();
            AwaitWritten(1, i);
        }
    }
    AwaitWritten(2);
    scheduler.Tick();
    EXPECT_EQ(LoadPosition(gate->mpMem->mPosition), 0);
    EXPECT_EQ(LoadPosition(sustain->mpMem->mPosition), (kRounds - 1) % 101);
    EXPECT_EQ(GetPosition(*sustain), (kRounds - 1) % 101);
    EXPECT_EQ(LoadPosition(TMemXY::FromMem(xy->mpMem)->mPositionY), ((kRounds - 1) * 7) % 101);
    EXPECT_EQ(GetPosition(*xy), LoadPosition(xy->mpMem->mPosition));
    EXPECT_EQ(instr.GetUnison(), 4);   // set in the last round
    EXPECT_EQ(GetResolution(*ranged), 100 + 395 % 3);
    EXPECT_GT(shown, 0);
    // A spread typed just after a recall is the one that stays.
    int spreadsLost = 0;
    for (int k = 0; k < 20; ++k) {
        instr.RecallSnapshot(k % 3, nullptr, false);
        instr.SetUnisonSpread(0.5f + 0.01f * float(k));
        AwaitWritten(2);
        spreadsLost += instr.GetUnisonSpread() != 0.5f + 0.01f * float(k);
    }
    EXPECT_EQ(spreadsLost, 0) << "of 20";
    Stop();
}

// Run under ThreadSanitizer this shows that a Sync's clocks changed from its
// page while the song clock plays it reach the clock routine without a race;
// the blocks go on with the last ones, a pulse that never falls.
TEST_F(PanelMovesWhilePlaying, ASyncsClocksChangedWhileTheSongClockPlaysIt)
{
    constexpr int kRounds = 300;
    TSModul* sync = Add(types::kSync);
    sync->mpMem->mMin = 0.5f;
    PlayOut(sync);
    ensemble->GetAudioDriver()->Transport().TransportStart();
    for (int i = 0; i < kRounds; ++i) {
        SetSyncRate(*sync, 1 + i % 4);
        SetSyncDuration(*sync, i % 3);
        AwaitWritten(i % 4 == 0, i);
    }
    SetSyncRate(*sync, 2);
    SetSyncDuration(*sync, 96);
    AwaitWritten(100);
    EXPECT_NEAR(lastSample.load(std::memory_order_acquire), 0.5f, 1e-3f);
    Stop();
}

// Run under ThreadSanitizer this shows that a button's mode changed from its
// page while MIDI presses it reaches the MIDI routine without a race; the
// mode set last is the one the next press meets: a gate lets go of what a
// toggle held.
TEST_F(PanelMovesWhilePlaying, AButtonsModeChangedWhileMidiPressesIt)
{
    constexpr int kRounds = 300;
    constexpr int kButtonController = 20;
    TSModul* button = Add(types::kButton);
    button->SetRemote(true);
    button->mpMem->mMidiNumber = kButtonController;
    button->mpMem->mMax = 0.5f;
    PlayOut(button);
    const int modes[] = {kButtonTrigger, kButtonGate, kButtonToggle};
    for (int i = 0; i < kRounds; ++i) {
        ensemble->PostMidi(kMidiControlChange, 0, kButtonController, i % 2 ? 127 : 0);
        SetControlMode(*button, modes[i % 3]);
        AwaitWritten(i % 4 == 0, i);
    }
    // Each press goes in at a block start: the mode after it is set once
    // the blocks took the press.
    const auto press = [&](int mode, int value) {
        SetControlMode(*button, mode);
        ensemble->PostMidi(kMidiControlChange, 0, kButtonController, value);
        AwaitWritten(3);
        return lastSample.load(std::memory_order_acquire);
    };
    ASSERT_NEAR(press(kButtonGate, 0), 0.0f, 1e-3f);
    ASSERT_NEAR(press(kButtonToggle, 127), 0.5f, 1e-3f) << "the toggle holds";
    EXPECT_NEAR(press(kButtonGate, 0), 0.0f, 1e-3f) << "the gate let go";
    Stop();
}

// Run under ThreadSanitizer this shows that soft takeover switched while
// MIDI moves the controls reaches the MIDI routines without a race: for
// every control of the instrument (a fader) and for one Controller source.
// Switched off last, the next controller value moves each wherever it stood.
TEST_F(PanelMovesWhilePlaying, SoftTakeoverSwitchedWhileMidiMovesTheControls)
{
    constexpr int kRounds = 300;
    constexpr int kFaderController = 21, kSourceController = 22;
    TSModul* fader = AddFader(0.0f, 1.0f, 0);
    fader->mpMem->mResolution = 127;
    fader->SetRemote(true);
    fader->mpMem->mMidiNumber = kFaderController;
    TSModul* source = Add(types::kController);
    source->mpMem->mMidiNumber = kSourceController;
    TInstr& instr = TopInstr();
    PlayOut(fader, source);   // blocks are written, and counted, with an output only
    for (int i = 0; i < kRounds; ++i) {
        for (int controller : {kFaderController, kSourceController})
            ensemble->PostMidi(kMidiControlChange, 0, controller, (i * 37) % 128);
        instr.SetAllSoftTakeover(i % 2 == 0);
        source->mpMem->SetSoftTakeover(i % 3 == 0);
        AwaitWritten(i % 4 == 0, i);
    }
    instr.SetAllSoftTakeover(false);
    source->mpMem->SetSoftTakeover(false);
    for (int controller : {kFaderController, kSourceController})
        ensemble->PostMidi(kMidiControlChange, 0, controller, 5);
    AwaitWritten(3);
    EXPECT_EQ(LoadPosition(fader->mpMem->mPosition), 5);
    EXPECT_EQ(LoadPosition(source->mpMem->mPosition), 5);
    Stop();
}

// A change the audio thread applies into a block's voice data as SendEvent
// does, held up in the middle as a preempted audio thread would be: it takes
// where the value goes, waits, and stores it there.
struct TSlowWrite {
    std::chrono::milliseconds hold;
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    std::atomic<bool> madeAnew{false};   // the voice data changed under the write
};

void WriteSlowly(const TPanelPost& post)
{
    auto& write = *static_cast<TSlowWrite*>(post.target);
    TMem& block = *post.module->mpMem;
    const float* const values = block.mpValues;
    write.started = true;
    std::this_thread::sleep_for(write.hold);
    write.madeAnew = block.mpValues != values;
    SendEvent(&block, 0, post.number);
    write.done = true;
}

// Posts the slow write into the module's block for the next block start.
TPanelPosting PostSlowWrite(TEnsemble& ensemble, TSModul& module, TSlowWrite& write)
{
    TPanelPost post;
    post.apply = WriteSlowly;
    post.module = &module;
    post.target = &write;
    post.number = 0.5f;
    return ApplyOnOwner(&ensemble, post);
}

// A Constant wired to nothing is out of the engine, yet a change posted for
// it (its value typed) writes its block. Wired to an Audio Out while such a
// write is under way, it comes back with fresh voice data only once the write
// went in: at once when the audio thread finishes within the rebuild's wait,
// else it stays out and comes back at the UI tick after. Under
// ThreadSanitizer the voice data made anew beside the write is reported.
TEST_F(PanelMovesWhilePlaying, AModuleComingBackGetsFreshVoiceDataOnlyAfterTheChangesPostedBefore)
{
    struct TCase {
        const char* name;
        int holdMs;
        bool backAtOnce;
    };
    constexpr TCase kCases[] = {
        {"the write ends within the wait", TEnsemble::kPanelWaitMs / 2, true},
        {"the audio thread is late", 3 * TEnsemble::kPanelWaitMs, false},
    };
    TSModul* out = Add(types::kAudioOut);
    Connect(AddFader(-60.0f, 0.0f, 100), 0, out, 1);
    ensemble->RebuildLists();
    Play();
    for (const TCase& c : kCases) {
        SCOPED_TRACE(c.name);
        TSModul* constant = Add(types::kConstant);
        ensemble->RebuildLists();
        ASSERT_TRUE(constant->IsInactive());
        TSlowWrite write{std::chrono::milliseconds(c.holdMs)};
        ASSERT_EQ(PostSlowWrite(*ensemble, *constant, write), TPanelPosting::kPosted);
        ASSERT_TRUE(WaitFor([&] { return write.started.load(); }));
        Connect(constant, 0, out, 2);
        ensemble->RebuildLists();
        EXPECT_EQ(!constant->IsInactive(), c.backAtOnce);
        ASSERT_TRUE(WaitFor([&] { return write.done.load(); }));
        EXPECT_TRUE(WaitFor([&] {
            scheduler.Tick();
            return !constant->IsInactive();
        })) << "back once the write went in";
        EXPECT_FALSE(write.madeAnew.load()) << "voice data freed and made anew under the write";
        EXPECT_NE(constant->mpMem->mpValues, nullptr);
        ensemble->GetTopModule()->DeleteModule(constant, true);
    }
    Stop();
}

// A Constant whose wire to the Audio Out goes leaves the engine. A change
// posted for it just before (its value typed) may go in at the start of the
// block that installs the rebuild, beside the UI thread freeing what the
// rebuild let go of: its voice data goes only once the change went in, and
// while the audio thread is late it stays with the module, which can come
// back with it.
TEST_F(PanelMovesWhilePlaying, AModuleLeavingKeepsItsVoiceDataUntilTheChangesPostedBeforeWentIn)
{
    struct TCase {
        const char* name;
        int holdMs;
        bool freed;
    };
    constexpr TCase kCases[] = {
        {"the write ends within the wait", TEnsemble::kPanelWaitMs / 2, true},
        {"the audio thread is late", 3 * TEnsemble::kPanelWaitMs, false},
    };
    TSModul* out = Add(types::kAudioOut);
    Connect(AddFader(-60.0f, 0.0f, 100), 0, out, 1);
    ensemble->RebuildLists();
    Play();
    // A block that stalls after it took its changes: the change posted
    // meanwhile and the rebuild's lists go in at the start of the next.
    ensemble->GetAudioDriver()->StopProcessing();
    std::atomic<bool> stall{false}, stalled{false};
    driver->onWrite = [&](const TChannelBuffer&) {
        if (!stall.exchange(false))
            return;
        stalled = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(TEnsemble::kPanelWaitMs / 2));
    };
    ensemble->GetAudioDriver()->StartProcessing();
    for (const TCase& c : kCases) {
        SCOPED_TRACE(c.name);
        TSModul* constant = Add(types::kConstant);
        Connect(constant, 0, out, 2);
        ensemble->RebuildLists();
        ASSERT_FALSE(constant->IsInactive());
        stalled = false;
        stall = true;
        ASSERT_TRUE(WaitFor([&] { return stalled.load(); }));
        TSlowWrite write{std::chrono::milliseconds(c.holdMs)};
        ASSERT_EQ(PostSlowWrite(*ensemble, *constant, write), TPanelPosting::kPosted);
        OutPortAt(constant, 0)->Disconnect(InPortAt(out, 2));
        ensemble->RebuildLists();
        ASSERT_TRUE(WaitFor([&] { return write.done.load(); }));
        EXPECT_FALSE(write.madeAnew.load()) << "voice data freed under the write";
        EXPECT_TRUE(constant->IsInactive());
        EXPECT_EQ(constant->mpMem->mpValues == nullptr, c.freed);
        Connect(constant, 0, out, 2);
        ensemble->RebuildLists();
        EXPECT_FALSE(constant->IsInactive()) << "back with fresh voice data";
        ensemble->GetTopModule()->DeleteModule(constant, true);
    }
    Stop();
}

// The table page switches an Event Table's interpolation and clip while read
// events look the table up on the blocks' thread: every read takes one
// setting or the other, and each reads the cell it names.
TEST_F(PanelMovesWhilePlaying, ATablesReadSettingsChangedFromItsPageWhileReadsRun)
{
    constexpr int kChanges = 300;
    constexpr float kFirstCell = 7.0f;
    TSModul* table = AddEventTable();
    ASSERT_TRUE(table->mpTable.load()->FillRegion(kFirstCell, 0, 1, 0, 1));
    constexpr int kReadInput = 2;
    TSModul* read = AddFader(0.0f, 1.0f, 0);
    Connect(read, 0, table, kReadInput);
    PlayOut(table);

    TArrayModParams& settings = *table->mpTableParams;
    for (int i = 0; i < kChanges; ++i) {
        SetPosition(*read, i % 2 ? 100 : 0);
        settings.SetInterpolation(i % 4);
        settings.SetClip(i / 4 % 2);
        AwaitWritten(1, i);
    }
    AwaitWritten(2);
    Stop();
    EXPECT_EQ(table->mpMem->mpValues[kTableSlotOut], kFirstCell) << "the reads at RX 0, RY 0";
}

// An Event Table's view inputs moved by faders while the blocks run: their
// handlers run on the blocks' thread, and the UI thread meanwhile takes what
// they asked for and reads, redraws and clears the table view as its panel
// does. The axes and the redraw mark have one writer, the UI thread, which
// ends on the faders' last positions.
TEST_F(PanelMovesWhilePlaying, ATableViewMovedByItsInputsHasTheUiThreadAsItsOneWriter)
{
    constexpr int kMoves = 300;
    TSModul* table = AddEventTable();
    auto* view = new TArrayViewParams(table);
    table->mpViewParams.reset(view);
    // XO, XR, YO and YR, each from a fader of one step a position.
    constexpr int kFirstViewInput = 6;
    TSModul* faders[4];
    for (int i = 0; i < 4; ++i) {
        faders[i] = AddFader(0.0f, 100.0f, 0);
        Connect(faders[i], 0, table, kFirstViewInput + i);
    }
    PlayOut(table);

    // What the panel does at its tick: takes the moves, reads where the view
    // stands and draws the picture again.
    const auto uiTick = [&] {
        view->TakeWiredMoves();
        table->mRedrawPicture = 0;
        return view->mXAxis.mWidth <= 7.0f && view->mRowAxis.mPosition < 8.0f;
    };
    int movedSeen = 0;
    for (int i = 0; i < kMoves; ++i) {
        SetPosition(*faders[i % 4], 1 + i % 7);
        AwaitWritten(1, i);
        movedSeen += uiTick();
    }
    // The last positions: column 3, a width of 5 columns, row 2, 4 rows.
    const int last[4] = {3, 5, 2, 4};
    for (int i = 0; i < 4; ++i)
        SetPosition(*faders[i], last[i]);
    AwaitWritten(4);
    Stop();
    uiTick();
    EXPECT_GT(movedSeen, 0) << "ticks that saw the view moved while the blocks ran";
    EXPECT_EQ(view->mXAxis.mPosition, 3.0f);
    EXPECT_EQ(view->mXAxis.mWidth, 5.0f);
    EXPECT_EQ(view->mRowAxis.mPosition, 2.0f);
    EXPECT_EQ(view->mRowAxis.mWidth, 4.0f);
    EXPECT_EQ(view->mXAxis.mAutomatic, 0);
    EXPECT_EQ(view->mRowAxis.mAutomatic, 0);
}

// What the blocks read of the engine rate and of a table module's position
// scales, changed on the UI thread while they run: the rate as the activity
// pass and a loaded file's stored rate set it (the driver's block length,
// rate fractions and resamplers follow it), and the scales a table's users
// take again (its page's Store, a table applied anew). Each is made with
// processing stopped or by the blocks' owner, never beside a block; the
// table plays on throughout.
TEST_F(PanelMovesWhilePlaying, TheEngineRateAndTableScalesChangedWhilePlayingNeverMeetABlock)
{
    constexpr int kChanges = 40;
    TSModul* table = nullptr;
    PlayAudioTable(table, 35); // RX 3.5: cell 3
    const struct {
        const char* name;
        std::function<void(int i)> change;
    } cases[] = {
        {"engine rate", [&](int i) { ensemble->SetSampleRate(i % 2 ? 2.0f * kPortRate : float(kPortRate)); }},
        {"table scales", [&](int) { table->mpTable.load()->UpdateUsers(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < kChanges; ++i) {
            c.change(i);
            AwaitWritten(1, i);
        }
        AwaitWritten(2);
        EXPECT_NEAR(lastSample.load(std::memory_order_acquire), 0.3f, 1e-4f);
    }
    Stop();
}

// The table page switches an Audio Table's interpolation and clip while it
// plays: the blocks take the kernel variant the new settings pick at once,
// with no rebuild of the lists.
TEST_F(PanelMovesWhilePlaying, AnAudioTablesInterpolationAndClipFromItsPageAreHeardAtOnce)
{
    TSModul* table = nullptr;
    TSModul* rx = PlayAudioTable(table, 35);
    AwaitWritten(2);
    ASSERT_NEAR(lastSample.load(std::memory_order_acquire), 0.3f, 1e-4f);
    TArrayModParams& settings = *table->mpTableParams;
    const struct {
        int interpolation, clip, position;
        float heard;
    } cases[] = {
        {1, 0, 35, 0.35f}, // half way from cell 3 to cell 4
        {1, 0, 75, 0.35f}, // half way from cell 7 to cell 0, wrapped
        {1, 1, 75, 0.7f},  // clipped to cell 7
        {0, 0, 75, 0.7f},
        {1, 0, 75, 0.35f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.interpolation << " " << c.clip << " " << c.position);
        SetPosition(*rx, c.position);
        settings.SetInterpolation(c.interpolation);
        settings.SetClip(c.clip);
        AwaitWritten(3);
        EXPECT_NEAR(lastSample.load(std::memory_order_acquire), c.heard, 0.005f); // RX goes through a float or two
    }
    Stop();
}

} // namespace
