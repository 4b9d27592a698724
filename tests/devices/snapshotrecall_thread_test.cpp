// Snapshot recalls and stores that MIDI asks for, made on the audio thread
// while the UI thread edits the tree: a program change and a Snap Shot
// module's inputs reach an instrument with a nested one while faders and
// nested instruments come and go. Run under ThreadSanitizer this shows that
// the recall's walk and the MIDI dispatch read nothing the UI thread edits.
#include "clockeddriver.h"
#include "synth.h"

#include "base/messagerecorder.h"
#include "engine/controls.h"
#include "engine/sources.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemble/midiinout.h"
#include "model/ensemblefixture.h"
#include "model/modules/instr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace qv;
using namespace qv::test;

namespace {

// Controllers that play the Snap Shot module's recall, store and compare inputs.
constexpr int kRecallController = 20;
constexpr int kStoreController = 21;
constexpr int kCompareController = 22;

struct MidiRecallsWhileEditing : ::testing::Test {
    MidiRecallsWhileEditing()
    {
        InstallSourceRoutines();
        SetAudioPortFactory(TClockedDriver::NewPortAt<44100>);
        ensemble = std::make_unique<TEnsemble>(&host, scheduler);
    }
    ~MidiRecallsWhileEditing() override
    {
        ensemble.reset();
        SetAudioPortFactory(nullptr);
        SetInstrEngine(nullptr);
    }

    TSModul* Top() { return ensemble->GetTopModule(); }
    static TInstr& InstrOf(TSModul* m) { return *m->mpInstr->EngineInstr(); }

    TSModul* AddFader(TSModul* parent, int position)
    {
        TSModul* fader = InsertInto(parent, types::kFader);
        fader->mpMem->mResolution = 100;
        fader->mpMem->mPosition = position;
        return fader;
    }

    // A Controller source of `controller`, 0 to 1, into `input` of the Snap Shot module.
    void PlayInput(TSModul* snapShot, int controller, int input)
    {
        TSModul* source = InsertInto(Top(), types::kController);
        source->mpMem->mMidiNumber = controller;
        source->mpMem->mMin = 0.0f;
        source->mpMem->mMax = 1.0f;
        Connect(source, 0, snapShot, input);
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

    // Blocks at the port's own pace: the threads that wait for them sleep,
    // so a busy machine slows the test no more than the clock does.
    void Play()
    {
        ensemble->OpenAudioPort();
        auto* port = dynamic_cast<TEnsemblePort*>(ensemble->GetAudioDriver());
        driver = port ? dynamic_cast<TClockedDriver*>(port->Driver()) : nullptr;
        ASSERT_NE(driver, nullptr);
        ASSERT_TRUE(ensemble->GetAudioDriver()->IsProcessing());
    }

    void AwaitBlocks(int blocks)
    {
        const int until = driver->periods.load() + blocks;
        while (driver->periods.load() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    }

    TMessageRecorder messages;
    TPumpedScheduler scheduler;
    TRecordingHost host;
    std::unique_ptr<TEnsemble> ensemble;
    TClockedDriver* driver = nullptr;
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
    Play();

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

// A load frees the instruments the old tree had; a MIDI Learn request the
// audio thread queued for one of them after the tree was cleared must not be
// carried out on freed memory (the address sanitizer's build shows it).
TEST_F(MidiRecallsWhileEditing, ALearnRequestNeverReachesAnInstrumentALoadFreed)
{
    InsertInto(Top(), types::kInstrument);
    ensemble->RebuildLists();
    ensemble->SetMidiLearn(true);
    Play();
    // What a load does around reading the file: the old instruments wait in
    // the deferred list until the new tree runs.
    ensemble->Clear();
    ensemble->RebuildLists();
    ensemble->GetAudioDriver()->StartProcessing();   // the stop of Clear
    ensemble->PostMidi(kMidiNoteOn, 0, 60, 100);
    AwaitBlocks(3);
    ensemble->EmptyDeferredLists();
    scheduler.Tick();
    EXPECT_TRUE(ensemble->IsMidiLearn()) << "nothing was learned";
    ensemble->GetAudioDriver()->ClosePort();
}

} // namespace
