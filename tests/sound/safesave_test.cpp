// Saving maps, sounds and tapes under the faults a user's machine meets: a
// full disk, a read-only one, a link at the file. The old file stays whole,
// the message names the user's file, nothing is left beside it.
#include "soundmaps.h"

#include "base/abortmessage.h"
#include "base/smalldisk.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemblefixture.h"
#include "model/modules/smodul.h"
#include "sound/recordbuffer.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>

using namespace qv;
namespace fs = std::filesystem;

namespace {

constexpr int kFrames = 20000;

std::set<std::string> Entries(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

class SafeSaves : public SoundMapTest {
protected:
    SafeSaves()
    {
        fixture.ensemble->PortSampleRate().Set(44100.0, nullptr);
        fixture.ensemble->SetSampleRate(44100.0f);
        const std::string source = WriteSound("source.wav", kFrames);
        map->AddSample(*NameOf(source));
        tape.Reset(NewRecordBuffer(tapeModule, 1, 0));
        tape->LoadAudioBuffer(*NameOf(source));
    }

    struct TSave {
        const char* what;
        const char* leaf;
        std::function<void(const std::string&)> run;
    };
    // Each save writes far more than the word "previous".
    std::vector<TSave> Saves()
    {
        return {
            {"map", "kit.map", [&](const std::string& path) { map->Save(*NameOf(path), 1); }},
            {"sound", "kick.wav", [&](const std::string& path) { map->EntryAt(0)->GetSound()->SaveAs(*NameOf(path)); }},
            {"tape", "take.wav", [&](const std::string& path) { tape->SaveAudioBuffer(*NameOf(path)); }},
        };
    }

    TEnsembleFixture fixture;
    TSModul* instr = fixture.ensemble->GetTopModule()->InsertModule(types::kInstrument, 1, false);
    TSModul* tapeModule = instr->InsertModule(types::kTapedeck1, 1, false);
    EPtr<IAudioFileMap> map = NewMap();
    EPtr<IRecordBuffer> tape;
};

TEST_F(SafeSaves, AFullOrReadOnlyDiskKeepsTheOldFileAndItsName)
{
    TSmallDisk disk(64 * 1024);
    QV_NEED_SMALL_DISK(disk);
    for (const TSave& save : Saves()) {
        const std::string path = disk / save.leaf;
        TScratchFolder::Put(path, "previous");
        const TStr mapName = map->GetMapFileName()->GetPath();
        const TStr tapeName = tape->GetFileName()->GetPath();
        disk.Fill();
        const std::string full = AbortMessageOf([&] { save.run(path); });
        fs::remove(disk / "filler");
        ASSERT_TRUE(disk.SetReadOnly(true));
        const std::string readOnly = AbortMessageOf([&] { save.run(path); });
        ASSERT_TRUE(disk.SetReadOnly(false));

        EXPECT_NE(full.find(path), std::string::npos) << save.what << ": " << full;
        EXPECT_EQ(readOnly, "Cannot open " + path + " !") << save.what;
        EXPECT_EQ(TScratchFolder::Get(path), "previous") << save.what;
        EXPECT_EQ(Entries(disk.path), std::set<std::string>{save.leaf}) << save.what << ": nothing left beside it";
        EXPECT_EQ(map->GetMapFileName()->GetPath(), mapName) << save.what;
        EXPECT_EQ(tape->GetFileName()->GetPath(), tapeName) << save.what;
        fs::remove(path);
    }
}

TEST_F(SafeSaves, ALinkAtTheFileIsSavedThroughAndStays)
{
    fs::create_directory(scratch / "real");
    for (const TSave& save : Saves()) {
        const std::string real = scratch / ("real/" + std::string(save.leaf));
        const std::string link = scratch / save.leaf;
        TScratchFolder::Put(real, "previous");
        fs::create_symlink(fs::path("real") / save.leaf, link);
        save.run(link);
        EXPECT_TRUE(fs::is_symlink(link)) << save.what;
        EXPECT_GT(fs::file_size(real), 2u * kFrames) << save.what;
    }
    EXPECT_EQ(Entries(scratch / "real"), (std::set<std::string>{"kit.map", "kick.wav", "take.wav"}));
    EXPECT_EQ(map->GetMapFileName()->GetPath().Std(), scratch / "kit.map");
    EPtr<IAudioFileMap> back = NewMap();
    back->Load(*NameOf(scratch / "kit.map"));
    EXPECT_EQ(back->GetEntryCount(), 1);
}

// A file the user named in upper case ("TAKE.WAV") is saved over under its
// own name: nothing is written beside it under a lower-case extension.
TEST_F(SafeSaves, AFileNamedInUpperCaseIsSavedOverAndNotBesideIt)
{
    const std::string folder = scratch / "upper";
    fs::create_directory(folder);
    for (const TSave& save : Saves()) {
        std::string leaf = save.leaf;
        std::transform(leaf.begin(), leaf.end(), leaf.begin(), [](unsigned char c) { return char(std::toupper(c)); });
        const std::string path = folder + "/" + leaf;
        TScratchFolder::Put(path, "previous");
        save.run(path);
        EXPECT_EQ(Entries(folder), std::set<std::string>{leaf}) << save.what;
        EXPECT_GT(fs::file_size(path), 2u * kFrames) << save.what;
        fs::remove(path);
    }
    EXPECT_EQ(map->GetMapFileName()->GetPath().Std(), folder + "/KIT.MAP");
    EXPECT_EQ(tape->GetFileName()->GetPath().Std(), folder + "/TAKE.WAV");
}

// A save the file format refuses once the file is begun leaves no file of its
// own behind, and an old file of that name as it was.
TEST_F(SafeSaves, ARefusedSoundLeavesNoFileBehind)
{
    const std::string fresh = scratch / "eight.wav";
    const std::string old = scratch / "old.wav";
    TScratchFolder::Put(old, "previous");
    TAudioFileSpec spec;
    spec.bits = 12; // no width of sound files this program reads
    spec.frameCount = 100;
    for (const std::string& path : {fresh, old})
        EXPECT_NE(AbortMessageOf([&] { SaveSound(path, spec, *Ramp(100, 44100, 2)); }), "") << path;
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(TScratchFolder::Get(old), "previous");
    EXPECT_EQ(Entries(scratch.path), (std::set<std::string>{"old.wav", "source.wav"}));
}

} // namespace
