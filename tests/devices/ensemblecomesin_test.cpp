// Every way a tree comes into an ensemble that plays: the program started on a
// file, a file opened over a playing ensemble (twice in a row), Undo and Redo
// of an edit, a cleared ensemble and then a file; and snapshots stored,
// recalled and loaded from their file. After each a held chord sounds
// at the level it had before the save, at any number of voices, and the
// release leaves silence.
#include "base/filename.h"
#include "base/messagerecorder.h"
#include "base/scratchfolder.h"
#include "engine/sources.h"
#include "model/catalogue/catalogue.h"
#include "model/ensemble/snapfile.h"
#include "model/files/ensfile.h"
#include "model/modules/instr.h"
#include "model/ensemble/midiinout.h"
#include "clockedensemble.h"
#include "noaudioensemble.h"
#include "synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

constexpr int kChord[] = {60, 64, 67};

double Rms(const std::vector<float>& s)
{
    double sum = 0.0;
    for (float v : s)
        sum += double(v) * double(v);
    return s.empty() ? 0.0 : std::sqrt(sum / double(s.size()));
}

class EnsembleComesIn : public ::testing::TestWithParam<int> {
protected:
    EnsembleComesIn()
    {
        InstallSourceRoutines();
        ::setenv("XDG_STATE_HOME", folder.path.c_str(), 1);
    }
    ~EnsembleComesIn() override
    {
        ::unsetenv("XDG_STATE_HOME");
        SetInstrEngine(nullptr);
    }

    static int Voices() { return GetParam(); }

    EPtr<IFileName> Name(const std::string& file)
    {
        EPtr<IFileName> name(NewFileName());
        name->SetPath(MakeStr((folder / file).c_str()));
        return name;
    }

    // The chord held for 16 blocks (the first 4 left out: the envelope's
    // attack), then released for 8: the level held and the peak of the last
    // 4 blocks of the release.
    struct TLevels {
        double held;
        float released;
    };
    static TLevels PlayChord(TEnsembleOnNoAudio& player)
    {
        for (int key : kChord)
            player.ensemble->DispatchMidi(kMidiNoteOn, 0, key, 100);
        player.Render(4);
        const double held = Rms(player.Render(12));
        for (int key : kChord)
            player.ensemble->DispatchMidi(kMidiNoteOff, 0, key, 0);
        player.Render(4);
        return {held, Peak(player.Render(4), 0)};
    }

    // The synth at the test's voices, played, then saved: the level it had.
    double BuildPlayAndSave(TEnsembleOnNoAudio& player, const std::string& file)
    {
        BuildSynth(*player.ensemble, {.voices = Voices()});
        player.ensemble->GetTopModule()->ApplyVoiceSettings();
        player.ensemble->RebuildLists();
        const TLevels before = PlayChord(player);
        EXPECT_GT(before.held, 0.05);
        WriteEnsembleFile(*player.ensemble, *Name(file), false);
        return before.held;
    }

    // The ensemble's ticks run, as the program's timer runs them.
    static void Tick(TEnsembleOnNoAudio& player)
    {
        for (int i = 0; i < 10; ++i)
            player.scheduler.Tick();
    }

    void ExpectSoundsAsSaved(TEnsembleOnNoAudio& player, double saved, const std::string& after)
    {
        Tick(player);
        const TLevels levels = PlayChord(player);
        EXPECT_NEAR(20.0 * std::log10(std::max(levels.held, 1e-9) / saved), 0.0, 0.5)
            << after << ": the chord's level against the level before the save";
        EXPECT_LT(levels.released, 1e-3f) << after << ": the release ends the chord";
        // A driver with more than two channels plays only those in use.
        for (int channel : {0, 1})
            EXPECT_TRUE(player.port->Runner()->IsChannelUsed(false, channel)) << after << ": output " << channel + 1;
    }

    TScratchFolder folder;
    TMessageRecorder messages;
};

TEST_P(EnsembleComesIn, AStartOnTheFileAndFilesOpenedOverItSoundAsSaved)
{
    double saved = 0.0;
    {
        TEnsembleOnNoAudio writer;
        saved = BuildPlayAndSave(writer, "song.ens");
    }
    TEnsembleOnNoAudio player;
    ASSERT_TRUE(LoadEnsembleFile(*player.ensemble, *Name("song.ens")));
    ExpectSoundsAsSaved(player, saved, "started on the file");
    ASSERT_TRUE(LoadEnsembleFile(*player.ensemble, *Name("song.ens")));
    ExpectSoundsAsSaved(player, saved, "opened over it");
    // The second within a tick of the first: the tree the first retired goes
    // only then.
    ASSERT_TRUE(SwapInEnsembleFile(*player.ensemble, *Name("song.ens")));
    ASSERT_TRUE(LoadEnsembleFile(*player.ensemble, *Name("song.ens")));
    ExpectSoundsAsSaved(player, saved, "opened twice in a row");
    ASSERT_TRUE(player.ensemble->Clear());
    ASSERT_TRUE(LoadEnsembleFile(*player.ensemble, *Name("song.ens")));
    ExpectSoundsAsSaved(player, saved, "opened after the ensemble was cleared");
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{});
}

TEST_P(EnsembleComesIn, UndoAndRedoOfAnInsertSoundAsBefore)
{
    TEnsembleOnNoAudio player;
    const double saved = BuildPlayAndSave(player, "song.ens");
    player.ensemble->SetUndoEnabled(true);
    player.ensemble->GetTopModule()->InsertModule(types::kSawtooth, 1, true);
    Tick(player);
    ExpectSoundsAsSaved(player, saved, "an insert");
    player.ensemble->Undo().Undo();
    ExpectSoundsAsSaved(player, saved, "Undo");
    player.ensemble->Undo().Redo();
    ExpectSoundsAsSaved(player, saved, "Redo");
    player.ensemble->Undo().Undo();
    ExpectSoundsAsSaved(player, saved, "a second Undo");
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{});
}

TEST_P(EnsembleComesIn, SnapshotsStoredAndRecalledSoundAsBefore)
{
    TEnsembleOnNoAudio player;
    const double saved = BuildPlayAndSave(player, "song.ens");
    TSModul* top = player.ensemble->GetTopModule();
    TInstr& instr = *top->mpInstr->EngineInstr();
    instr.StoreSnapshot(0, MakeStr("Snap 1"));
    instr.StoreSnapshot(1, MakeStr("Snap 2"));
    Tick(player);
    ASSERT_EQ(instr.NthStoredSnapshot(1), 1);
    for (int slot : {0, 1, 0}) {
        instr.RecallSnapshot(slot, nullptr, false);
        player.ensemble->RebuildLists(top);
        ExpectSoundsAsSaved(player, saved, "snapshot " + std::to_string(slot + 1) + " recalled");
    }
    WriteSnapshotFile(*player.ensemble, instr, *Name("song.snp"));
    ASSERT_TRUE(LoadSnapshotFile(*player.ensemble, instr, *Name("song.snp")));
    ExpectSoundsAsSaved(player, saved, "a snapshot file loaded");
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{});
}

int CountModules(const TSModul& m)
{
    int count = 1;
    for (int i = 0; i < m.mNumChildren; ++i)
        count += CountModules(*m.mpChildren[i]);
    return count;
}

// A file read holds the modules written, and written again it reads back as
// the same file: the read adds nothing a save would write.
TEST_P(EnsembleComesIn, AFileReadAndWrittenAgainIsTheSameFile)
{
    int built = 0;
    {
        TEnsembleOnNoAudio writer;
        BuildPlayAndSave(writer, "built.ens");
        built = CountModules(*writer.ensemble->GetTopModule());
    }
    TEnsembleOnNoAudio player;
    const auto readAndWrite = [&](const std::string& from, const std::string& to) {
        ASSERT_TRUE(LoadEnsembleFile(*player.ensemble, *Name(from)));
        Tick(player);
        EXPECT_EQ(CountModules(*player.ensemble->GetTopModule()), built) << from;
        WriteEnsembleFile(*player.ensemble, *Name(to), false);
    };
    readAndWrite("built.ens", "first.ens");
    readAndWrite("first.ens", "second.ens");
    const std::string first = TScratchFolder::Get(folder / "first.ens");
    const std::string second = TScratchFolder::Get(folder / "second.ens");
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(std::mismatch(first.begin(), first.end(), second.begin()).first - first.begin(), long(first.size()))
        << "the first byte that differs";
}

// Every module type of the catalogue, in macros of the top at the test's
// voices, read into a playing ensemble and written again: the same file.
TEST_P(EnsembleComesIn, EveryModuleTypeReadAndWrittenAgainIsTheSameFile)
{
    {
        TEnsembleOnNoAudio writer;
        TSModul* top = writer.ensemble->GetTopModule();
        TSModul* holder = nullptr;
        for (const TCatalogueEntry& e : AllCatalogueEntries()) {
            const bool container = e.category == kCategoryMacro || e.category == kCategoryInstrument ||
                                   e.category == kCategoryInTerminal || e.category == kCategoryOutTerminal;
            const TModuleType type = e.Type();
            const bool converted = type == types::kOldSawtooth || type == types::kOldComment || type == types::kOldGate;
            if (container || converted)
                continue;
            if (!holder || holder->mNumChildren >= 90)
                holder = InsertInto(top, types::kMacro);
            ASSERT_NE(InsertInto(holder, type), nullptr) << e.category << "/" << e.number;
        }
        top->mVoices = Voices();
        top->ApplyVoiceSettings();
        writer.ensemble->RebuildLists();
        WriteEnsembleFile(*writer.ensemble, *Name("every.ens"), false);
    }
    TEnsembleOnNoAudio player;
    ASSERT_TRUE(LoadEnsembleFile(*player.ensemble, *Name("every.ens")));
    Tick(player);
    WriteEnsembleFile(*player.ensemble, *Name("first.ens"), false);
    ASSERT_TRUE(LoadEnsembleFile(*player.ensemble, *Name("first.ens")));
    Tick(player);
    WriteEnsembleFile(*player.ensemble, *Name("second.ens"), false);
    const std::string first = TScratchFolder::Get(folder / "first.ens");
    const std::string second = TScratchFolder::Get(folder / "second.ens");
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(std::mismatch(first.begin(), first.end(), second.begin()).first - first.begin(), long(first.size()))
        << "the first byte that differs";
}

INSTANTIATE_TEST_SUITE_P(Voices, EnsembleComesIn, ::testing::Values(1, 2, 8, 64),
                         [](const auto& info) { return std::to_string(info.param) + "Voices"; });

} // namespace

namespace {

// The same while the blocks run on the driver's thread, as on a sound card:
// the chord's loudest block of a stretch, before and after each way in.
struct EnsembleComesInWhilePlaying : TClockedEnsembleTest {
    void Play()
    {
        TClockedEnsembleTest::Play(TPace::kPortPace, [this](const TChannelBuffer& out) {
            double sum = 0.0;
            for (int i = 0; i < out.Length(); ++i)
                sum += double(out.Channel(0)[i]) * double(out.Channel(0)[i]);
            const float rms = float(std::sqrt(sum / std::max(1, out.Length())));
            if (restart.exchange(false))
                loudest.store(0.0f);
            loudest.store(std::max(loudest.load(), rms));
        });
    }

    // Periods, not written blocks: an engine that writes none is heard silent
    // at once.
    void AwaitPeriods(int periods)
    {
        const int until = driver->periods.load() + periods;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (driver->periods.load() < until && std::chrono::steady_clock::now() < end) {
            scheduler.Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // The chord's loudest block once its attack is over, and the loudest
    // after its release; its notes come as a device's do, delivered by the
    // audio thread.
    std::pair<float, float> PlayChord()
    {
        for (int key : kChord)
            ensemble->PostMidi(kMidiNoteOn, 0, key, 100);
        AwaitPeriods(8);
        restart.store(true);
        AwaitPeriods(16);
        const float held = loudest.load();
        for (int key : kChord)
            ensemble->PostMidi(kMidiNoteOff, 0, key, 0);
        AwaitPeriods(8);
        restart.store(true);
        AwaitPeriods(8);
        return {held, loudest.load()};
    }

    void ExpectSoundsAsSaved(float saved, const std::string& after)
    {
        AwaitPeriods(4);
        const auto [held, released] = PlayChord();
        EXPECT_NEAR(20.0 * std::log10(std::max(held, 1e-9f) / saved), 0.0, 1.0) << after;
        EXPECT_LT(released, 1e-3f) << after << ": the release ends the chord";
    }

    std::atomic<bool> restart{false};
    std::atomic<float> loudest{0.0f};
};

TEST_F(EnsembleComesInWhilePlaying, AnEightVoiceFileOpenedAndAnUndoSoundAsBefore)
{
    ::setenv("XDG_STATE_HOME", folder.path.c_str(), 1);
    BuildSynth(*ensemble, {.voices = 8});
    Top()->ApplyVoiceSettings();
    ensemble->RebuildLists();
    Play();
    const float saved = PlayChord().first;
    ASSERT_GT(saved, 0.05f);
    WriteEnsembleFile(*ensemble, *NameOf(folder / "song.ens"), false);

    ASSERT_TRUE(LoadEnsembleFile(*ensemble, *NameOf(folder / "song.ens")));
    ExpectSoundsAsSaved(saved, "opened while playing");
    ensemble->SetUndoEnabled(true);
    Top()->InsertModule(types::kSawtooth, 1, true);
    AwaitPeriods(4);
    ensemble->Undo().Undo();
    ExpectSoundsAsSaved(saved, "Undo while playing");
    ensemble->Undo().Redo();
    ExpectSoundsAsSaved(saved, "Redo while playing");
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{});
    ::unsetenv("XDG_STATE_HOME");
}

} // namespace
