// Snapshot recalls and stores that MIDI asks for, made on the audio thread
// while the UI thread edits the tree: a program change and a Snap Shot
// module's inputs reach an instrument with a nested one while faders and
// nested instruments come and go; notes, program changes and setting events
// reach instruments whose settings the UI thread changes meanwhile; a store
// keeps the tempo while the UI thread reads the kept ones. Run under
// ThreadSanitizer this shows that the recall's walk, the notes, the setting
// events and the MIDI dispatch read nothing the UI thread edits.
#include "clockedensemble.h"
#include "synth.h"

#include "base/messagerecorder.h"
#include "engine/controls.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemble/midiinout.h"
#include "model/ensemblefixture.h"
#include "model/modules/instr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace qv;
using namespace qv::test;

namespace {

// Controllers that play the Snap Shot module's recall, store and compare inputs.
constexpr int kRecallController = 20;
constexpr int kStoreController = 21;
constexpr int kCompareController = 22;

struct MidiRecallsWhileEditing : TClockedEnsembleTest {
    TSModul* AddFader(TSModul* parent, int position)
    {
        TSModul* fader = InsertInto(parent, types::kFader);
        fader->mpMem->mResolution = 100;
        fader->mpMem->mPosition = position;
        return fader;
    }

    // A Controller source of `controller`, over min to max, into `input` of
    // the module, beside it.
    void PlayInput(TSModul* module, int controller, int input, float min = 0.0f, float max = 1.0f)
    {
        TSModul* source = InsertInto(module->mpParent, types::kController);
        source->mpMem->mMidiNumber = controller;
        source->mpMem->mMin = min;
        source->mpMem->mMax = max;
        Connect(source, 0, module, input);
    }

    // The Snap Shot module: program changes select, controllers recall, store and compare.
    void AddSnapShotModule()
    {
        TSModul* snapShot = InsertInto(Top(), types::kSnapShot);
        Connect(InsertInto(Top(), types::kProgramChange), 0, snapShot, 0);
        PlayInput(snapShot, kRecallController, 1);
        PlayInput(snapShot, kStoreController, 2);
        PlayInput(snapShot, kCompareController, 3);
    }

};

TEST_F(MidiRecallsWhileEditing, ProgramChangesAndSnapShotInputsRecallBesideTreeEdits)
{
    constexpr int kRounds = 200;
    TInstr& top = InstrOf(Top());
    top.SetRecallByMidi(true);
    TSModul* nestedModule = InsertInto(Top(), types::kInstrument);
    TInstr& nested = InstrOf(nestedModule);
    nested.SetRecallByParent(true);
    TSModul* fader = AddFader(Top(), 10);
    TSModul* nestedFader = AddFader(nestedModule, 20);
    AddSnapShotModule();
    ensemble->RebuildLists();
    for (int n = 0; n < 4; ++n) {
        SetPosition(*fader, 10 * n);
        SetPosition(*nestedFader, 5 * n);
        top.StoreSnapshot(n, TStr());
    }
    Play(TPace::kPortPace);

    std::atomic<bool> done{false};
    std::thread device([&] {
        for (int i = 0; !done.load(std::memory_order_relaxed); ++i) {
            ensemble->PostMidi(kMidiProgramChange, 0, i % 4, 0);
            const int controller = i % 3 == 0 ? kRecallController : i % 3 == 1 ? kStoreController : kCompareController;
            ensemble->PostMidi(kMidiControlChange, 0, controller, 127);
            ensemble->PostMidi(kMidiControlChange, 0, controller, 0);
            // A few messages a block, as a player sends them.
            const int block = driver->periods.load();
            while (driver->periods.load() == block && !done.load(std::memory_order_relaxed))
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        TSModul* passing = AddFader(i % 2 ? Top() : nestedModule, i % 100);
        if (i % 3 == 0) {
            TSModul* coming = InsertInto(Top(), types::kInstrument);
            InstrOf(coming).SetStoreByParent(i % 2 == 0);
            AddFader(coming, i % 100);
            ensemble->RebuildLists();
            AwaitBlocks(1);
            Top()->DeleteModule(coming, true);
        }
        passing->mpParent->DeleteModule(passing, true);
        scheduler.Tick();
        AwaitBlocks(1);
    }
    done = true;
    device.join();
    AwaitBlocks(2);
    scheduler.Tick();
    ensemble->GetAudioDriver()->ClosePort();
    // The recalls went in: the fader stands where one of the snapshots left it.
    EXPECT_EQ(GetPosition(*fader) % 10, 0);
    EXPECT_LT(top.GetCurrentSnapshot(), 4);
}

// Controllers of the setting events: the top instrument's tune, spread and
// note shift, its note range and send channel, and the receive channel of
// the nested instrument (channel 1 or 2).
constexpr int kTuneController = 40;
constexpr int kSpreadController = 41;
constexpr int kShiftController = 42;
constexpr int kLowerController = 43;
constexpr int kUpperController = 44;
constexpr int kSendController = 45;
constexpr int kNestedChannelController = 46;

// Notes, program changes that recall and setting events (tune, spread,
// shift, note range, channels) on the audio thread, while the UI thread
// changes the same settings, the voices and the pedal controllers and makes
// and deletes instruments, nested ones inside them, that recall by MIDI.
TEST_F(MidiRecallsWhileEditing, NotesRecallsAndSettingEventsBesideSettingEdits)
{
    constexpr int kRounds = 120;
    BuildSynth(*ensemble);
    TInstr& top = InstrOf(Top());
    top.SetRecallByMidi(true);
    TSModul* fader = AddFader(Top(), 10);
    TSModul* tuning = InsertInto(Top(), types::kTuningInfo);
    PlayInput(tuning, kTuneController, 0, -2.0f, 2.0f);
    PlayInput(tuning, kSpreadController, 1);
    PlayInput(tuning, kShiftController, 2, -2.0f, 2.0f);
    TSModul* range = InsertInto(Top(), types::kNoteRange);
    PlayInput(range, kUpperController, 0, 100.0f, 127.0f);
    PlayInput(range, kLowerController, 1, 0.0f, 20.0f);
    PlayInput(InsertInto(Top(), types::kMidiChannel), kSendController, 1, 1.0f, 2.0f);
    // A nested instrument that moves between channels 1 and 2 by its own events.
    TSModul* keptModule = InsertInto(Top(), types::kInstrument);
    TInstr& kept = InstrOf(keptModule);
    kept.SetRecallByParent(true);
    AddFader(keptModule, 20);
    PlayInput(InsertInto(keptModule, types::kMidiChannel), kNestedChannelController, 0, 1.0f, 2.0f);
    ensemble->RebuildLists();
    for (int n = 0; n < 4; ++n) {
        SetPosition(*fader, 10 * n);
        top.StoreSnapshot(n, TStr());
    }
    Play(TPace::kPortPace);

    std::atomic<bool> done{false};
    std::thread device([&] {
        for (int i = 0; !done.load(std::memory_order_relaxed); ++i) {
            const int key = 48 + i % 24;
            ensemble->PostMidi(kMidiNoteOn, 0, key, 100);
            ensemble->PostMidi(kMidiProgramChange, 0, i % 4, 0);
            ensemble->PostMidi(kMidiControlChange, 0, 64 + i % 2, i % 2 ? 0 : 127);   // sustain and hold
            const int settings[] = {kTuneController, kSpreadController, kShiftController, kLowerController,
                                    kUpperController, kSendController};
            ensemble->PostMidi(kMidiControlChange, 0, settings[i % 6], (i * 37) % 128);
            // The nested instrument hears this on either channel and moves to the other.
            ensemble->PostMidi(kMidiControlChange, i % 2, kNestedChannelController, i % 2 ? 0 : 127);
            ensemble->PostMidi(kMidiNoteOff, 0, key, 0);
            const int block = driver->periods.load();
            while (driver->periods.load() == block && !done.load(std::memory_order_relaxed))
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    int lastVoices = 1;
    for (int i = 0; i < kRounds; ++i) {
        top.SetLowerNoteLimit(i % 10);
        top.SetUpperNoteLimit(110 + i % 18);
        top.SetNoteShift(i % 3 - 1);
        top.SetTune(0.5f * float(i % 5), false);
        top.SetSendChannel(1 + i % 2);
        top.SetSustainControl(64 + i % 2);
        top.SetHoldControl(65 - i % 2);
        top.SetVoiceAssign((i % 3) * 2 + i % 2);
        top.SetAllPanelToMidi(i % 2 == 0);
        top.SetSysExMode(i % 2 ? 10 : 0);
        if (i % 4 == 0) {
            lastVoices = 1 + i % 3;
            top.SetVoices(lastVoices, 2, 1);
            ensemble->RebuildLists();
        }
        // What a view reads of the voice the notes take meanwhile.
        EXPECT_LT(top.GetLastNoteVoice(), lastVoices);
        // An instrument, with one nested in it, that recalls by MIDI too:
        // the dispatch reaches it until the rebuild after its deletion.
        TSModul* coming = InsertInto(Top(), types::kInstrument);
        InstrOf(coming).SetRecallByMidi(true);
        AddFader(coming, i % 100);
        TSModul* inner = InsertInto(coming, types::kInstrument);
        InstrOf(inner).SetRecallByParent(true);
        InstrOf(inner).SetTune(1.0f, false);
        AddFader(inner, i % 100);
        ensemble->RebuildLists();
        AwaitBlocks(1);
        scheduler.Tick();
        Top()->DeleteModule(coming, true);
        AwaitBlocks(1);
        scheduler.Tick();
        ensemble->RebuildLists();
    }
    done = true;
    device.join();
    // The events go in on the audio thread, and what of them is the UI
    // thread's (the channel lists) at its next tick.
    for (int channel : {0, 1})
        ensemble->PostMidi(kMidiControlChange, channel, kNestedChannelController, 127);
    ensemble->PostMidi(kMidiControlChange, 0, kSendController, 127);
    AwaitBlocks(2);
    scheduler.Tick();
    EXPECT_EQ(top.GetSendChannel(), 2);
    EXPECT_EQ(kept.GetReceiveChannel(), 2);
    // What the UI thread sets goes in on the audio thread, after the rebuild
    // that sends the controllers' values again, and the nested instrument
    // follows the tune there.
    AwaitBlocks(2);
    top.SetTune(1.5f, false);
    top.SetLowerNoteLimit(12);
    AwaitBlocks(2);
    EXPECT_FLOAT_EQ(top.GetEffectiveTune(), 1.5f);
    EXPECT_FLOAT_EQ(kept.GetEffectiveTune(), 1.5f);
    EXPECT_EQ(top.GetLowNote(), 12);
    ensemble->GetAudioDriver()->ClosePort();
}

// A load frees the instruments the old tree had; a MIDI Learn request the
// audio thread queued for one of them after the tree was cleared must not be
// carried out on freed memory (the address sanitizer's build shows it).
TEST_F(MidiRecallsWhileEditing, ALearnRequestNeverReachesAnInstrumentALoadFreed)
{
    InsertInto(Top(), types::kInstrument);
    ensemble->RebuildLists();
    ensemble->SetMidiLearn(true);
    Play(TPace::kPortPace);
    // What a load does around reading the file: the old instruments wait in
    // the deferred list until the new tree runs.
    ASSERT_TRUE(ensemble->Clear());
    ensemble->RebuildLists();
    ensemble->GetAudioDriver()->StartProcessing();   // the stop of Clear
    ensemble->PostMidi(kMidiNoteOn, 0, 60, 100);
    AwaitBlocks(3);
    ensemble->EmptyDeferredLists();
    scheduler.Tick();
    EXPECT_TRUE(ensemble->IsMidiLearn()) << "nothing was learned";
    ensemble->GetAudioDriver()->ClosePort();
}

// A Snap Shot module's store input played by MIDI stores the song's tempo
// with the snapshot on the audio thread, while the UI thread reads the stored
// tempos as a save, or a load beside the playing ensemble, does before
// processing stops.
TEST_F(MidiRecallsWhileEditing, SnapShotStoresOfTheTempoBesideTheUiReadingThem)
{
    constexpr int kStores = 40;
    constexpr int kSlots = 4;
    InstrOf(Top()).SetRecallByMidi(true);
    AddSnapShotModule();
    ensemble->RebuildLists();
    Play(TPace::kPortPace);
    std::atomic<bool> done{false};
    std::thread device([&] {
        for (int i = 0; i < kStores; ++i) {
            ensemble->PostMidi(kMidiProgramChange, 0, i % kSlots, 0);
            ensemble->PostMidi(kMidiControlChange, 0, kStoreController, 127);
            ensemble->PostMidi(kMidiControlChange, 0, kStoreController, 0);
            AwaitBlocks(1);
        }
        done = true;
    });
    int reads = 0;
    while (!done.load()) {
        for (int n = 0; n < kSlots; ++n)
            reads += ensemble->GetSnapshotTempo(n) != 0.0f;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    device.join();
    AwaitBlocks(2);
    ensemble->GetAudioDriver()->ClosePort();
    EXPECT_GT(reads, 0);
    const float tempo = ensemble->GetAudioDriver()->Transport().GetTempo();
    for (int n = 0; n < kSlots; ++n)
        EXPECT_EQ(ensemble->GetSnapshotTempo(n), tempo) << "slot " << n << " stored";
}

// Stores and recalls the UI thread asks for while blocks run meet those MIDI
// makes in the same block: the owner makes them one after the other. A
// program change that recalls the snapshot the UI thread has just stored,
// and a Snap Shot module's store of it, find it stored only once the store
// kept the fader's position; the tool box hears of a UI recall once its
// values are in; every store keeps its position, a nested instrument that
// stores by parent takes a snapshot of its own for each, and the numbers end
// on the last recall.
TEST_F(MidiRecallsWhileEditing, UiStoresAndRecallsBesideMidiRecallsAndSnapShotStoresKeepTheIndexAgreeing)
{
    constexpr int kRounds = 24;
    TInstr& top = InstrOf(Top());
    top.SetRecallByMidi(true);
    TInstr& nested = InstrOf(InsertInto(Top(), types::kInstrument));
    nested.SetStoreByParent(true);
    TSModul* fader = AddFader(Top(), 0);
    AddSnapShotModule();
    ensemble->RebuildLists();
    Play(TPace::kPortPace);
    const auto positionOf = [](int slot) { return 10 + slot; };
    int recalled = -1;
    for (int slot = 0; slot < kRounds; ++slot) {
        SetPosition(*fader, positionOf(slot));
        AwaitBlocks(1);
        top.StoreSnapshot(slot, MakeStr("ui"));
        ensemble->PostMidi(kMidiProgramChange, 0, slot, 0);
        ensemble->PostMidi(kMidiControlChange, 0, kStoreController, 127);
        ensemble->PostMidi(kMidiControlChange, 0, kStoreController, 0);
        AwaitBlocks(2);
        scheduler.Tick();
        EXPECT_EQ(GetPosition(*fader), positionOf(slot)) << "round " << slot;
        top.SnapshotShown();
        recalled = slot / 2;
        top.RecallSnapshot(recalled, nullptr, false);
        // The round's program change may still be on its way: the recall
        // the tool box waits for is the one of the number asked for.
        const auto heard = [&] { return top.IsSnapshotValid() && top.GetStoreNumber() == recalled; };
        const int until = driver->periods.load() + 200;
        while (!heard() && driver->periods.load() < until)
            std::this_thread::yield();
        ASSERT_TRUE(heard());
        EXPECT_EQ(GetPosition(*fader), positionOf(recalled)) << "the tool box hears of the recall once it is in";
    }
    AwaitBlocks(2);
    ensemble->GetAudioDriver()->ClosePort();
    EXPECT_EQ(top.LastStoredSnapshot(), kRounds - 1);
    for (int slot = 0; slot < kRounds; ++slot) {
        EXPECT_TRUE(top.IsSnapshotStored(slot));
        EXPECT_EQ(fader->mpMem->mpSnapValues[slot], positionOf(slot) * 1270) << "slot " << slot;
    }
    EXPECT_EQ(top.GetStoreNumber(), recalled);
    EXPECT_EQ(top.GetSnapshotNumber(), recalled);
    // Each round's two stores, the UI thread's named.
    scheduler.Tick();
    EXPECT_EQ(nested.LastStoredSnapshot(), 2 * kRounds - 1);
    int named = 0;
    for (int n = 0; n < 2 * kRounds; ++n)
        named += nested.IsSnapshotStored(n) && nested.GetSnapshotName(n).Std() == "ui";
    EXPECT_EQ(named, kRounds);
    for (int slot = 0; slot < kRounds; ++slot)
        EXPECT_TRUE(nested.IsSnapshotStored(nested.GetParentSnapMap(slot))) << "slot " << slot;
}

// A wire hint walks the voice ring on the UI thread from the voice the next
// note takes, while the notes move it on the audio thread: it reads whole
// words, each a voice of the ring (ThreadSanitizer shows the reads race
// with nothing).
TEST_F(MidiRecallsWhileEditing, AWireHintWalksTheVoiceRingWhileNotesMoveIt)
{
    constexpr int kVoices = 8;
    constexpr int kReads = 2000;
    BuildSynth(*ensemble);
    TInstr& top = InstrOf(Top());
    top.SetVoices(kVoices, -1, -1);
    ensemble->RebuildLists();
    Play(TPace::kPortPace);
    std::atomic<bool> done{false};
    std::thread device([&] {
        for (int i = 0; !done.load(std::memory_order_relaxed); ++i) {
            ensemble->PostMidi(kMidiNoteOn, 0, 48 + i % 12, 100);
            ensemble->PostMidi(kMidiNoteOff, 0, 48 + (i + 6) % 12, 0);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    int notes = 0;
    for (int read = 0; read < kReads; ++read) {
        int voice = top.GetVoiceMapEntry(top.GetHintVoice());
        for (int line = 0; line < kVoices; ++line) {
            ASSERT_GE(voice, 0);
            ASSERT_LT(voice, kVoices);
            notes += top.GetVoiceNote(voice) >= 0;
            voice = top.GetVoiceMapEntry(voice);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    done = true;
    device.join();
    ensemble->GetAudioDriver()->ClosePort();
    EXPECT_GT(notes, 0);
}

} // namespace
