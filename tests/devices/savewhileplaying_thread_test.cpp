// Saving while MIDI stores snapshots on the audio thread: a Snap Shot
// module stores the panel into one snapshot after another while the UI
// thread changes a fader's step and saves the ensemble and the snapshot file
// again and again. Run under ThreadSanitizer this shows that the writers
// read nothing the audio thread writes beside them; every saved file holds
// each stored snapshot as one store made it, and the step the UI set last.
#include "clockedensemble.h"
#include "synth.h"

#include "base/filename.h"
#include "base/messagerecorder.h"
#include "base/scratchfolder.h"
#include "engine/controls.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemble/midiinout.h"
#include "model/ensemble/snapfile.h"
#include "model/ensemblefixture.h"
#include "model/files/ensfile.h"
#include "model/modules/instr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

constexpr int kSavedFaders = 6;
constexpr int kFirstSavedFaderController = 30;
constexpr int kStoreNowController = 21;

struct SavesWhilePlaying : TClockedEnsembleTest {
    // Faders played by controllers 30 and up: one position per MIDI value.
    void AddFaders()
    {
        for (int k = 0; k < kSavedFaders; ++k) {
            TSModul* fader = InsertInto(Top(), types::kFader);
            fader->mpMem->mResolution = 127;
            fader->SetRemote(true);
            fader->SetMidiNumber(kFirstSavedFaderController + k);
            faders.push_back(fader);
        }
    }

    // The Snap Shot module: program changes select (program p snapshot
    // p - 1), controller 21 stores.
    void AddSnapShotModule()
    {
        TSModul* snapShot = InsertInto(Top(), types::kSnapShot);
        TSModul* program = InsertInto(Top(), types::kProgramChange);
        program->mpMem->mMin = 0.0f;
        program->mpMem->mMax = 127.0f;
        Connect(program, 0, snapShot, 0);
        TSModul* store = InsertInto(Top(), types::kController);
        store->mpMem->mMidiNumber = kStoreNowController;
        store->mpMem->mMin = 0.0f;
        store->mpMem->mMax = 1.0f;
        Connect(store, 0, snapShot, 2);
    }

    // A player: each round moves every fader to one value, selects a
    // snapshot and stores the panel into it, a round a block.
    void StartPlayer()
    {
        player = std::thread([this] {
            for (int i = 0; !done.load(std::memory_order_relaxed); ++i) {
                for (int k = 0; k < kSavedFaders; ++k)
                    ensemble->PostMidi(kMidiControlChange, 0, kFirstSavedFaderController + k, (i * 7) % 128);
                ensemble->PostMidi(kMidiProgramChange, 0, 2 + i % 8, 0);
                ensemble->PostMidi(kMidiControlChange, 0, kStoreNowController, 127);
                ensemble->PostMidi(kMidiControlChange, 0, kStoreNowController, 0);
                const int block = driver->periods.load();
                while (driver->periods.load() == block && !done.load(std::memory_order_relaxed))
                    std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
    }

    void StopPlayer()
    {
        done = true;
        player.join();
        AwaitBlocks(2);
        scheduler.Tick();
        ensemble->GetAudioDriver()->ClosePort();
    }

    EPtr<IFileName> Name(const std::string& leaf) { return NameOf(folder / leaf); }

    // The saved ensemble, loaded: every stored snapshot and the edit buffer
    // hold one store's positions in all faders, and the first fader the step
    // the UI thread set before the save.
    void ExpectWhole(const std::string& leaf, double step)
    {
        SCOPED_TRACE(leaf);
        ASSERT_TRUE(LoadEnsembleFile(*ensemble, *Name(leaf)));
        std::vector<const TSModul*> loaded;
        for (int i = 0; i < Top()->mNumChildren; ++i)
            if (Top()->mpChildren[i]->IsType(types::kFader))
                loaded.push_back(Top()->mpChildren[i]);
        ASSERT_EQ(loaded.size(), size_t(kSavedFaders));
        EXPECT_EQ(loaded[0]->mStep, step) << "the range the UI made before the save";
        int stored = 0;
        for (int n = 0; n <= TInstr::kEditBuffer; ++n) {
            if (n < TInstr::kSnapshots && !TopInstr().IsSnapshotStored(n))
                continue;
            stored += n < TInstr::kSnapshots;
            const int32_t first = loaded[0]->mpMem->mpSnapValues[n];
            for (const TSModul* fader : loaded)
                EXPECT_EQ(fader->mpMem->mpSnapValues[n], first) << "snapshot " << n << " holds two stores";
        }
        EXPECT_GT(stored, 0);
    }

    std::vector<TSModul*> faders;
    std::atomic<bool> done{false};
    std::thread player;
    // The next written block sticks for longer than a save waits.
    std::atomic<bool> stick{false};
    std::atomic<bool> stuck{false};
};

TEST_F(SavesWhilePlaying, EverySavedSnapshotHoldsOneStoreAndTheRangeTheUiMade)
{
    constexpr int kSaves = 30;
    AddFaders();
    AddSnapShotModule();
    ensemble->RebuildLists();
    Play(TPace::kPortPace);
    StartPlayer();
    while (TopInstr().LastStoredSnapshot() < 0)
        AwaitBlocks(1);
    std::vector<double> steps;
    for (int s = 0; s < kSaves; ++s) {
        SetStepSize(*faders[0], 0.01f * float(1 + s % 10));
        steps.push_back(GetRange(*faders[0]).step);
        WriteEnsembleFile(*ensemble, *Name("save" + std::to_string(s) + ".ens"), false);
        WriteSnapshotFile(*ensemble, TopInstr(), *Name("save" + std::to_string(s) + ".ssf"));
        scheduler.Tick();
        AwaitBlocks(1);
    }
    StopPlayer();
    for (int s = 0; s < kSaves; ++s)
        ExpectWhole("save" + std::to_string(s) + ".ens", steps[size_t(s)]);
    EXPECT_TRUE(messages.shown.empty());
}

// Blocks that stop answering (a driver stuck in a block longer than a save
// waits) do not hold a save up for good: processing stops while the copy is
// made, the file is whole, and the blocks run again afterwards.
TEST_F(SavesWhilePlaying, ASaveBesideAStuckBlockStopsProcessingForTheCopy)
{
    AddFaders();
    AddSnapShotModule();
    // Blocks with an output are written, and the driver's hook sees them.
    Connect(InsertInto(Top(), types::kGate), 0, InsertInto(Top(), types::kAudioOut), 2);
    ensemble->RebuildLists();
    Play(TPace::kPortPace, [this](const TChannelBuffer&) {
        if (stick.exchange(false)) {
            stuck = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
        }
    });
    StartPlayer();
    AwaitBlocks(20);
    stick = true;
    while (!stuck.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto start = std::chrono::steady_clock::now();
    SetStepSize(*faders[0], 0.05f);
    const double step = GetRange(*faders[0]).step;
    WriteEnsembleFile(*ensemble, *Name("stuck.ens"), false);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500)) << "the save waited";
    EXPECT_TRUE(ensemble->GetAudioDriver()->IsProcessing());
    AwaitBlocks(3);
    StopPlayer();
    ExpectWhole("stuck.ens", step);
}

} // namespace
