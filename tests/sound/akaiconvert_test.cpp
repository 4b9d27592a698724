#include "akaiimage.h"
#include "soundmaps.h"
#include "syncfaults.h"
#include "base/pipeguard.h"
#include "base/smalldisk.h"
#include "sound/akaibank.h"
#include "sound/akaiprogram.h"
#include "sound/samplefilter.h"

#include <cerrno>
#include <functional>
#include <gmock/gmock.h>
#include <map>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv {
namespace {

class AkaiConvert : public SoundMapTest {
protected:
    AkaiConvert() : mPreviousConsole(SetAkaiConsole(&console)) {}
    ~AkaiConvert() override { SetAkaiConsole(mPreviousConsole); }

    TAkaiBank& Open(const TAkaiImage& image)
    {
        device = std::make_unique<TAkaiDevice>(
            std::make_unique<TMemoryDrives>(std::vector<std::vector<uint8_t>> {image.bytes}));
        EXPECT_EQ(device->Open(), kAkaiOk);
        return *device->GetPartition(0)->GetBank(0);
    }

    // Loads the map file at the path.
    static EPtr<IAudioFileMap> LoadMap(const std::string& path)
    {
        EPtr<IAudioFileMap> map = NewMap();
        map->Load(*NameOf(path));
        return map;
    }

    std::ostringstream console;
    std::unique_ptr<TAkaiDevice> device;

private:
    std::ostream* mPreviousConsole;
};

TEST_F(AkaiConvert, AProgramBecomesAMapFileWithItsSoundsBesideIt)
{
    TAkaiProgram* program = Open(StandardAkaiDisc()).GetProgram(0);
    ASSERT_NE(program, nullptr);
    TStr folder = MakeStr(scratch.path.c_str());
    ASSERT_EQ(program->ConvertToMap(MakeStr("PIANO"), folder, AcceptEveryZone()), 0);
    EXPECT_EQ(folder.Std(), scratch / "PIANO.map");

    EPtr<IAudioFileMap> map = LoadMap(scratch / "PIANO.map");
    ASSERT_EQ(map->GetEntryCount(), 2); // the stereo pair gives one entry
    IAudioFileMapEntry& piano = *map->EntryAt(0);
    EXPECT_EQ(piano.GetLeftSplit(), 0);
    EXPECT_EQ(piano.GetRootKey(), 60);
    EXPECT_EQ(piano.GetLoopStart(), 461);
    EXPECT_EQ(piano.GetLoopEnd(), 961);
    EXPECT_TRUE(piano.GetLoopOn());
    EXPECT_TRUE(piano.GetLoopInRelease());
    EXPECT_EQ(piano.GetEnd(), 1199);
    const IAudioBuf& pianoSound = *piano.GetSound()->GetAudioBuf();
    EXPECT_EQ(pianoSound.GetLength(), 1200);
    EXPECT_NEAR(pianoSound.GetValue(1, 0), -14700.0f / 32768, 1e-4);

    IAudioFileMapEntry& strings = *map->EntryAt(1);
    EXPECT_EQ(strings.GetLeftSplit(), 60);
    EXPECT_EQ(strings.GetRootKey(), 48);
    EXPECT_EQ(strings.GetPan(), 0.0f);
    EXPECT_FALSE(strings.GetLoopOn());
    const IAudioBuf& stringsSound = *strings.GetSound()->GetAudioBuf();
    EXPECT_EQ(stringsSound.GetChannels(), 2);
    EXPECT_EQ(stringsSound.GetRate(), 22050);
    EXPECT_EQ(stringsSound.GetLength(), 320);
    EXPECT_NEAR(stringsSound.GetValue(5, 1), -1005.0f / 32768, 1e-4);
    EXPECT_TRUE(std::filesystem::exists(scratch / "STRINGS C3.wav"));
    EXPECT_FALSE(std::filesystem::exists(scratch / "STRINGS C3-R.wav"));
}

// A whole map file from an earlier conversion of the program is taken as it
// is while it and its sounds hold what was converted; one whose sound went is
// converted anew in place.
TEST_F(AkaiConvert, AnExistingMapFileIsTakenOnlyWhileItAndItsSoundsAreAsConverted)
{
    TAkaiProgram* program = Open(StandardAkaiDisc()).GetProgram(0);
    ASSERT_NE(program, nullptr);
    TStr folder = MakeStr(scratch.path.c_str());
    ASSERT_EQ(program->ConvertToMap(MakeStr("PIANO"), folder, AcceptEveryZone()), 0);
    const auto written = std::filesystem::last_write_time(scratch / "PIANO.map");
    folder = MakeStr(scratch.path.c_str());
    ASSERT_EQ(program->ConvertToMap(MakeStr("PIANO"), folder, AcceptEveryZone()), 0);
    EXPECT_EQ(std::filesystem::last_write_time(scratch / "PIANO.map"), written) << "taken as it is";

    std::filesystem::remove(scratch / "PIANO C3.wav");
    folder = MakeStr(scratch.path.c_str());
    EXPECT_EQ(program->ConvertToMap(MakeStr("PIANO"), folder, AcceptEveryZone()), 0);
    EXPECT_EQ(folder.Std(), scratch / "PIANO.map");
    EXPECT_TRUE(std::filesystem::exists(scratch / "PIANO C3.wav")) << "its sound written again";
    EXPECT_TRUE(program->PassedOver().empty());
}

// A map the user changed after its conversion (saved with another gain, cut
// short, or another file put in its place) is the user's: converting again
// keeps it, writes beside it and says so once; the map written beside it is
// taken after that.
TEST_F(AkaiConvert, AMapTheUserChangedIsKeptAndTheConversionWritesBesideIt)
{
    const std::string map = scratch / "PIANO.map";
    const std::function<void()> edits[] = {
        [&] {
            EPtr<IAudioFileMap> edited = LoadMap(map);
            edited->EntryAt(0)->SetGain(6);
            edited->Save(*NameOf(map), 0);
        },
        [&] {
            const std::string whole = TScratchFolder::Get(map);
            TScratchFolder::Put(map, whole.substr(0, whole.size() - 3));
        },
        [&] { TScratchFolder::Put(map, "mine"); },
    };
    for (size_t e = 0; e < std::size(edits); ++e) {
        SCOPED_TRACE("edit " + std::to_string(e));
        std::filesystem::remove_all(scratch.path);
        std::filesystem::create_directories(scratch.path);
        TAkaiProgram& program = *Open(StandardAkaiDisc()).GetProgram(0);
        TStr folder = MakeStr(scratch.path.c_str());
        ASSERT_EQ(program.ConvertToMap(MakeStr("PIANO"), folder, AcceptEveryZone()), 0);
        edits[e]();
        const std::string edited = TScratchFolder::Get(map);
        for (int pass = 0; pass < 2; ++pass) {
            folder = MakeStr(scratch.path.c_str());
            ASSERT_EQ(program.ConvertToMap(MakeStr("PIANO"), folder, AcceptEveryZone()), 0);
            EXPECT_EQ(folder.Std(), scratch / "PIANO 2.map");
            std::vector<std::string> told;
            for (const TStr& line : program.PassedOver())
                told.push_back(line.Std());
            EXPECT_EQ(told, pass == 0 ? std::vector<std::string>{map + ": kept; converted into " + scratch / "PIANO 2.map"}
                                      : std::vector<std::string>{}) << "pass " << pass;
        }
        EXPECT_EQ(TScratchFolder::Get(map), edited);
        EXPECT_EQ(LoadMap(scratch / "PIANO 2.map")->EntryAt(0)->GetGain(), 0);
        EXPECT_FALSE(std::filesystem::exists(scratch / "PIANO 3.map"));
    }
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{});
}

// A sound the disk does not take fails the conversion before any map file is
// written, so a later one, with room on the disk, converts the program whole.
TEST_F(AkaiConvert, ASoundTheDiskRefusesFailsTheConversionWithoutAMap)
{
    TSmallDisk disk(64 * 1024);
    QV_NEED_SMALL_DISK(disk);
    TAkaiProgram* program = Open(StandardAkaiDisc()).GetProgram(0);
    ASSERT_NE(program, nullptr);
    disk.Fill();
    TStr folder = MakeStr(disk.path.c_str());
    EXPECT_EQ(program->ConvertToMap(MakeStr("PIANO"), folder, AcceptEveryZone()), 1);
    EXPECT_EQ(folder.Std().rfind("Could not create map file " + (disk / "PIANO.map") + ": Not enough space", 0), 0u)
        << "why: " << folder.Std();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(disk.path), {}), 1) << "only the filler";

    std::filesystem::remove(disk / "filler");
    folder = MakeStr(disk.path.c_str());
    ASSERT_EQ(program->ConvertToMap(MakeStr("PIANO"), folder, AcceptEveryZone()), 0);
    EXPECT_EQ(LoadMap(disk / "PIANO.map")->GetEntryCount(), 2);
}

TEST_F(AkaiConvert, AFolderThatCannotBeWrittenFailsTheConversion)
{
    TAkaiProgram* program = Open(StandardAkaiDisc()).GetProgram(0);
    ASSERT_NE(program, nullptr);
    TStr folder = MakeStr((scratch / "missing/deeper").c_str());
    EXPECT_EQ(program->ConvertToMap(MakeStr("PIANO"), folder, AcceptEveryZone()), 1);
    EXPECT_EQ(folder.Std().rfind("Could not create map file " + (scratch / "missing/deeper/PIANO.map") + ": ", 0), 0u)
        << folder.Std();
}

TEST_F(AkaiConvert, PlaybackModeAndLoopLengthDecideTheLoop)
{
    TAkaiImage image(16);
    image.SetPartitions({16});
    image.AddVolume(0, "V", 3);
    TAkaiSampleSpec shortLoop = StringsSample('L');
    shortLoop.name = "SHORT";
    shortLoop.loops = {{200, 10, 1}};
    TAkaiSampleSpec longLoop = PianoSample();
    longLoop.extended = false;
    const std::vector<TAkaiKeyGroupSpec> groups = {
        {0, 40, 0, 0, {{"SHORT", 0, 127, 0, 0, 0, 0}}},
        {41, 80, 0, 0, {{"PIANO C3", 0, 127, 0, 0, 0, 2}}},
        {81, 127, 0, 0, {{"PIANO C3", 0, 127, 0, 0, 25, 1}}},
    };
    image.AddFile(3, 0, "P", 'p', AkaiProgramFile("P", groups), 4);
    image.AddFile(3, 0, "SHORT", 's', AkaiSampleFile(shortLoop), 5);
    image.AddFile(3, 0, "PIANO C3", 's', AkaiSampleFile(longLoop), 6);
    image.AddFile(3, 0, "Q", 'p', AkaiProgramFile("Q", {groups[1]}), 7);
    TAkaiBank& bank = Open(image);
    bank.ConvertAllPrograms(MakeStr(scratch.path.c_str()), AcceptEveryZone());

    EPtr<IAudioFileMap> map = LoadMap(scratch / "P.map");
    ASSERT_EQ(map->GetEntryCount(), 3);
    EXPECT_FALSE(map->EntryAt(0)->GetLoopOn()); // 10 words
    EXPECT_FALSE(map->EntryAt(1)->GetLoopOn()); // mode 2 plays without loop
    EXPECT_TRUE(map->EntryAt(2)->GetLoopOn());
    EXPECT_FALSE(map->EntryAt(2)->GetLoopInRelease());
    EXPECT_FLOAT_EQ(map->EntryAt(2)->GetPan(), 0.5f);
    // The second program plays the sample the first one wrote.
    EPtr<IAudioFileMap> second = LoadMap(scratch / "Q.map");
    ASSERT_EQ(second->GetEntryCount(), 1);
    EXPECT_EQ(second->EntryAt(0)->GetSound()->GetAudioBuf()->GetLength(), 1200);
}

TEST_F(AkaiConvert, AZoneWhoseSampleCannotBeReadGetsNoEntry)
{
    TAkaiImage image = StandardAkaiDisc();
    PutLe(image.bytes, 5 * kAkaiBlockBytes + 34, 5000, 4); // the piano ends beyond its file
    TAkaiProgram* program = Open(image).GetProgram(0);
    ASSERT_NE(program, nullptr);
    TStr folder = MakeStr(scratch.path.c_str());
    ASSERT_EQ(program->ConvertToMap(MakeStr("PIANO"), folder, AcceptEveryZone()), 0);
    EXPECT_THAT(console.str(), ::testing::HasSubstr("\nCould not read sample PIANO C3!"));
    ASSERT_EQ(program->LeftOut().size(), 1u);
    EXPECT_EQ(program->LeftOut()[0].Std(), "sample PIANO C3: its sound could not be read from the disc");
    EPtr<IAudioFileMap> map = LoadMap(scratch / "PIANO.map");
    ASSERT_EQ(map->GetEntryCount(), 1);
    EXPECT_EQ(map->EntryAt(0)->GetLeftSplit(), 60);
}

// A disc whose one volume holds the program "PROG", which plays the named
// sample: 400 words at the level.
TAkaiImage DiscWithProg(const std::string& sample, int16_t level)
{
    TAkaiImage image(16);
    image.SetPartitions({16});
    image.AddVolume(0, "V", 3);
    TAkaiSampleSpec spec = StringsSample('L');
    spec.name = sample;
    spec.words.assign(400, level);
    image.AddFile(3, 0, "PROG", 'p', AkaiProgramFile("PROG", {{0, 127, 0, 0, {{sample}}}}), 4);
    image.AddFile(3, 0, sample, 's', AkaiSampleFile(spec), 5);
    return image;
}

// Each disc's "PROG", playing a sample "SMP" of its own, converts to a map of
// its own sounds: the first keeps the names, the second takes the next free
// ones, and converting again takes each disc's own map as it is.
TEST_F(AkaiConvert, ProgramsOfOneNameOnTwoDiscsConvertEachToItsOwnMap)
{
    const TAkaiImage discs[] = {DiscWithProg("SMP", 1000), DiscWithProg("SMP", -2000)};
    const std::string maps[] = {scratch / "PROG.map", scratch / "PROG 2.map"};
    std::filesystem::file_time_type written[2];
    for (int round = 0; round < 2; ++round)
        for (int d = 0; d < 2; ++d) {
            SCOPED_TRACE("round " + std::to_string(round) + ", disc " + std::to_string(d));
            TAkaiProgram* program = Open(discs[d]).GetProgram(0);
            ASSERT_NE(program, nullptr);
            TStr folder = MakeStr(scratch.path.c_str());
            ASSERT_EQ(program->ConvertToMap(MakeStr("PROG"), folder, AcceptEveryZone()), 0);
            EXPECT_EQ(folder.Std(), maps[d]);
            if (round == 0)
                written[d] = std::filesystem::last_write_time(maps[d]);
            else
                EXPECT_EQ(std::filesystem::last_write_time(maps[d]), written[d]) << "taken as it is";
        }
    const float levels[] = {1000.0f / 32768, -2000.0f / 32768};
    const std::string sounds[] = {"SMP.wav", "SMP 2.wav"};
    for (int d = 0; d < 2; ++d) {
        EPtr<IAudioFileMap> map = LoadMap(maps[d]);
        ASSERT_EQ(map->GetEntryCount(), 1);
        IAudioFileBuf& sound = *map->EntryAt(0)->GetSound();
        EXPECT_EQ(sound.GetFileName()->GetPath().Std(), scratch / sounds[d]);
        EXPECT_NEAR(sound.GetAudioBuf()->GetValue(10, 0), levels[d], 1e-4) << d;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path), {}), 6) << "two maps, records, sounds";
}

// A map whose sound the user deleted keeps the sound's name while its record
// lists it: another disc's program of the same names, converted into the
// folder, writes its sound under a name of its own, and the map, opened,
// tells its sound is missing instead of playing the other disc's. Converting
// the first disc again brings the sound back under its name. A user's file
// put under that name is kept: the map converts anew with its sound under a
// name of its own and never plays the other file. The program converts the
// second time by a new reading of its disc, then by the one that wrote the
// sound.
TEST_F(AkaiConvert, AMapWhoseSoundWentNeverPlaysTheSoundThatTookItsName)
{
    const auto convert = [&](TAkaiProgram& program) {
        TStr folder = MakeStr(scratch.path.c_str());
        EXPECT_EQ(program.ConvertToMap(MakeStr("PROG"), folder, AcceptEveryZone()), 0);
        return folder.Std();
    };
    const auto level = [&](const std::string& map) {
        return LoadMap(map)->EntryAt(0)->GetSound()->GetAudioBuf()->GetValue(10, 0);
    };
    const auto soundOf = [&](const std::string& map) {
        return LoadMap(map)->EntryAt(0)->GetSound()->GetFileName()->GetPath().Std();
    };
    convert(*Open(DiscWithProg("SMP", 1000)).GetProgram(0));
    std::filesystem::remove(scratch / "SMP.wav");
    EXPECT_EQ(convert(*Open(DiscWithProg("SMP", -2000)).GetProgram(0)), scratch / "PROG 2.map");
    EXPECT_NEAR(level(scratch / "PROG 2.map"), -2000.0f / 32768, 1e-4);
    EXPECT_EQ(soundOf(scratch / "PROG 2.map"), scratch / "SMP 2.wav");
    EXPECT_FALSE(std::filesystem::exists(scratch / "SMP.wav"));
    messages.answers = {TButton::No};
    EXPECT_EQ(LoadMap(scratch / "PROG.map")->EntryAt(0)->GetSound()->GetState(), kSoundMissing);
    EXPECT_THAT(messages.Texts(), ::testing::Contains(::testing::HasSubstr("A Soundfile was referenced but not found.")));
    messages.shown.clear();

    TAkaiProgram& first = *Open(DiscWithProg("SMP", 1000)).GetProgram(0);
    EXPECT_EQ(convert(first), scratch / "PROG.map");
    EXPECT_NEAR(level(scratch / "PROG.map"), 1000.0f / 32768, 1e-4);
    EXPECT_EQ(soundOf(scratch / "PROG.map"), scratch / "SMP.wav") << "back under its name";
    EXPECT_TRUE(first.PassedOver().empty());

    const std::string itsSound = soundOf(scratch / "PROG.map");
    TScratchFolder::Put(itsSound, "a user's file");
    EXPECT_EQ(convert(first), scratch / "PROG.map");
    EXPECT_NEAR(level(scratch / "PROG.map"), 1000.0f / 32768, 1e-4);
    EXPECT_EQ(TScratchFolder::Get(itsSound), "a user's file");
    EXPECT_NEAR(level(scratch / "PROG 2.map"), -2000.0f / 32768, 1e-4);
    EXPECT_TRUE(messages.shown.empty());
}

// A map whose record was deleted or edited is no longer known as the
// program's: it is kept, and the conversion beside it names it, once; the
// map written beside it is taken again after that.
TEST_F(AkaiConvert, AMapThatLostItsRecordIsKeptAndNamed)
{
    for (const char* record : {"", "edited by hand\n"}) {
        std::filesystem::remove_all(scratch.path);
        std::filesystem::create_directories(scratch.path);
        TAkaiProgram& program = *Open(StandardAkaiDisc()).GetProgram(0);
        TStr folder = MakeStr(scratch.path.c_str());
        ASSERT_EQ(program.ConvertToMap(MakeStr("PIANO"), folder, AcceptEveryZone()), 0);
        if (*record)
            TScratchFolder::Put(scratch / "PIANO.map.source", record);
        else
            std::filesystem::remove(scratch / "PIANO.map.source");
        for (int pass = 0; pass < 2; ++pass) {
            folder = MakeStr(scratch.path.c_str());
            ASSERT_EQ(program.ConvertToMap(MakeStr("PIANO"), folder, AcceptEveryZone()), 0);
            EXPECT_EQ(folder.Std(), scratch / "PIANO 2.map") << record;
            std::vector<std::string> kept;
            for (const TStr& line : program.PassedOver())
                kept.push_back(line.Std());
            const auto told = pass == 0 ? std::vector<std::string>{scratch / "PIANO.map" +
                                                                   ": kept; converted into " + scratch / "PIANO 2.map"}
                                        : std::vector<std::string>{};
            EXPECT_EQ(kept, told) << record << " pass " << pass;
        }
        EXPECT_FALSE(std::filesystem::exists(scratch / "PIANO 3.map")) << record;
    }
}

// What is no regular file under the name of a record or of a sound is never
// opened for reading nor written through: the conversion passes the name
// over at once.
TEST_F(AkaiConvert, APipeOrLinkUnderARecordsOrASoundsNameIsPassedOver)
{
    struct Case {
        const char* name;
        bool link;
        const char* map;
        const char* sound;
    };
    const Case cases[] = {
        {"PIANO.map.source", false, "PIANO 2.map", "PIANO C3.wav"},
        {"PIANO C3.wav", false, "PIANO.map", "PIANO C3 2.wav"},
        {"PIANO.map.source", true, "PIANO 2.map", "PIANO C3.wav"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.link ? " as a link" : " as a pipe"));
        const std::string dir = scratch / std::to_string(++n);
        std::filesystem::create_directories(dir);
        const std::string odd = dir + "/" + c.name;
        TScratchFolder::Put(dir + "/notes.txt", "a user's text");
        if (c.link)
            std::filesystem::create_symlink(dir + "/notes.txt", odd);
        else
            ASSERT_EQ(::mkfifo(odd.c_str(), 0600), 0);
        TAkaiProgram* program = Open(StandardAkaiDisc()).GetProgram(0);
        TStr folder = MakeStr(dir.c_str());
        int result = -1;
        EXPECT_FALSE(WaitedOnPipe(odd, [&] { result = program->ConvertToMap(MakeStr("PIANO"), folder, AcceptEveryZone()); }));
        EXPECT_EQ(result, 0);
        EXPECT_EQ(folder.Std(), dir + "/" + c.map);
        EXPECT_EQ(LoadMap(dir + "/" + c.map)->EntryAt(0)->GetSound()->GetFileName()->GetPath().Std(), dir + "/" + c.sound);
        EXPECT_EQ(TScratchFolder::Get(dir + "/notes.txt"), "a user's text");
    }
}

// Every file of the folder with its bytes.
std::map<std::string, std::string> FolderFiles(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = TScratchFolder::Get(entry.path().string());
    return files;
}

// A conversion beside an earlier one whose strings sound went, or into an
// empty folder, fails at a step: the record, the map or the sound cannot be
// written (an error of the disk, no room on it), or every name for the sound
// is taken. It says which of these it was, and leaves the folder as it was:
// the old map and record, or none, and none of the sounds it wrote. Without
// the fault, it converts in place.
TEST_F(AkaiConvert, AConversionThatFailsSaysWhyAndLeavesTheFolderAsItWas)
{
    const std::string map = scratch / "PIANO.map";
    const std::string record = map + ".source";
    const std::string sound = scratch / "STRINGS C3 2.wav";
    const std::string namesTaken = "Cannot write " + scratch / "STRINGS C3.wav" +
                                   " !\nThis name and every numbered name beside it are taken.";
    struct TCase {
        const char* leaf; // whose save fails; none: the names are taken
        int error;
        std::string told;
        bool earlier = true;
    };
    const TCase cases[] = {
        {"PIANO.map.source", EIO, "Error while writing " + record + " !"},
        {"PIANO.map.source", ENOSPC, "Not enough space to write file " + record + " !"},
        {"PIANO.map", EIO, "Error while writing " + map + " !"},
        {"PIANO.map", ENOSPC, "Not enough space to write file " + map + " !"},
        {"STRINGS C3 2.wav", EIO, "Error while writing " + sound + " !"},
        {nullptr, 0, namesTaken},
        {"PIANO.map.source", EIO, "Error while writing " + record + " !", false},
        {"PIANO.map", ENOSPC, "Not enough space to write file " + map + " !", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.told + (c.earlier ? "" : " (empty folder)"));
        std::filesystem::remove_all(scratch.path);
        std::filesystem::create_directories(scratch.path);
        TStr folder = MakeStr(scratch.path.c_str());
        if (c.earlier) {
            ASSERT_EQ(Open(StandardAkaiDisc()).GetProgram(0)->ConvertToMap(MakeStr("PIANO"), folder, AcceptEveryZone()), 0);
            std::filesystem::remove(scratch / "STRINGS C3.wav");
        }
        for (int n = 2; !c.leaf && n <= 1000; ++n)
            TScratchFolder::Put(scratch / ("STRINGS C3 " + std::to_string(n) + ".wav"), "taken");
        const auto before = FolderFiles(scratch.path);
        {
            std::optional<TSyncFault> fault;
            if (c.leaf)
                fault.emplace(PartFileOf(c.leaf), c.error);
            folder = MakeStr(scratch.path.c_str());
            EXPECT_EQ(Open(StandardAkaiDisc()).GetProgram(0)->ConvertToMap(MakeStr("PIANO"), folder, AcceptEveryZone()), 1);
        }
        EXPECT_EQ(folder.Std(), "Could not create map file " + map + ": " + c.told);
        EXPECT_TRUE(FolderFiles(scratch.path) == before) << "the folder as it was";

        for (int n = 2; !c.leaf && n <= 1000; ++n)
            std::filesystem::remove(scratch / ("STRINGS C3 " + std::to_string(n) + ".wav"));
        TAkaiProgram& again = *Open(StandardAkaiDisc()).GetProgram(0);
        folder = MakeStr(scratch.path.c_str());
        ASSERT_EQ(again.ConvertToMap(MakeStr("PIANO"), folder, AcceptEveryZone()), 0);
        EXPECT_EQ(folder.Std(), map);
        EXPECT_TRUE(again.PassedOver().empty());
        EXPECT_TRUE(std::filesystem::exists(scratch / "STRINGS C3.wav"));
    }
}

// A conversion ended at any step of its saves (killed, or the power cut), in
// an empty folder and beside an earlier conversion whose sound went: the next
// conversion converts under the program's own name and passes nothing over.
TEST_F(AkaiConvert, AConversionEndedAtAnyStepIsTakenUpByTheNext)
{
    constexpr int kMostSteps = 40;
    for (const bool earlier : {false, true}) {
        int endedAt = 0;
        for (int step = 1; step <= kMostSteps; ++step) {
            SCOPED_TRACE(std::string(earlier ? "beside an earlier conversion" : "empty folder") + ", ended at sync " +
                         std::to_string(step));
            std::filesystem::remove_all(scratch.path);
            std::filesystem::create_directories(scratch.path);
            TStr folder = MakeStr(scratch.path.c_str());
            if (earlier) {
                ASSERT_EQ(Open(StandardAkaiDisc()).GetProgram(0)->ConvertToMap(MakeStr("PIANO"), folder, AcceptEveryZone()), 0);
                std::filesystem::remove(scratch / "STRINGS C3.wav");
            }
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::alarm(60); // a child that hangs ends, and fails the step
                const std::string synced = std::filesystem::canonical(scratch.path).string();
                int syncs = 0;
                TSyncFault end([&](const std::string& path) { return path.starts_with(synced) && ++syncs == step; }, 0);
                folder = MakeStr(scratch.path.c_str());
                Open(StandardAkaiDisc()).GetProgram(0)->ConvertToMap(MakeStr("PIANO"), folder, AcceptEveryZone());
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            const bool ended = WEXITSTATUS(status) == TSyncFault::kEndedStatus;

            TAkaiProgram& next = *Open(StandardAkaiDisc()).GetProgram(0);
            folder = MakeStr(scratch.path.c_str());
            ASSERT_EQ(next.ConvertToMap(MakeStr("PIANO"), folder, AcceptEveryZone()), 0);
            EXPECT_EQ(folder.Std(), scratch / "PIANO.map");
            EXPECT_TRUE(next.PassedOver().empty());
            EXPECT_FALSE(std::filesystem::exists(scratch / "PIANO 2.map"));
            EXPECT_EQ(LoadMap(scratch / "PIANO.map")->GetEntryCount(), 2);
            if (!ended)
                break;
            endedAt = step;
            EXPECT_LT(step, kMostSteps) << "the conversion ends within that many syncs";
        }
        // Each sound, the record and the map: a sync of the file and of the folder.
        EXPECT_GE(endedAt, 8) << "ended at every sync of the conversion";
    }
}

// A disc cut short after the piano: its program converts to a map of what
// could be read and names the key group it left out and why in its own
// words, nothing going to standard output. Its map is marked partial, so it
// is never taken as whole: the same cut disc converts anew, and the whole
// disc into a map of its own beside it.
TEST_F(AkaiConvert, ADiscCutShortConvertsWhatItCanAndNamesWhatItLeftOut)
{
    TAkaiImage cut = StandardAkaiDisc();
    cut.bytes.resize(6 * kAkaiBlockBytes); // the strings' samples lie beyond
    SetAkaiConsole(nullptr);
    ::testing::internal::CaptureStdout();
    TAkaiProgram* program = Open(cut).GetProgram(0);
    ASSERT_NE(program, nullptr);
    TStr folder = MakeStr(scratch.path.c_str());
    const int result = program->ConvertToMap(MakeStr("PIANO"), folder, AcceptEveryZone());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    SetAkaiConsole(&console);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(folder.Std(), scratch / "PIANO.map");
    ASSERT_EQ(program->LeftOut().size(), 1u);
    const std::string leftOut = program->LeftOut()[0].Std();
    EXPECT_EQ(leftOut, "key group 2: its sample STRINGS C3-L could not be read from the disc");
    EXPECT_EQ(LoadMap(scratch / "PIANO.map")->GetEntryCount(), 1);
    EXPECT_THAT(TScratchFolder::Get(scratch / "PIANO.map.source"), ::testing::HasSubstr("left out: " + leftOut));

    std::filesystem::remove(scratch / "PIANO C3.wav");
    folder = MakeStr(scratch.path.c_str());
    ASSERT_EQ(Open(cut).GetProgram(0)->ConvertToMap(MakeStr("PIANO"), folder, AcceptEveryZone()), 0);
    EXPECT_EQ(folder.Std(), scratch / "PIANO.map");
    EXPECT_TRUE(std::filesystem::exists(scratch / "PIANO C3.wav")) << "converted anew";

    folder = MakeStr(scratch.path.c_str());
    TAkaiProgram* whole = Open(StandardAkaiDisc()).GetProgram(0);
    ASSERT_EQ(whole->ConvertToMap(MakeStr("PIANO"), folder, AcceptEveryZone()), 0);
    EXPECT_TRUE(whole->LeftOut().empty());
    EXPECT_EQ(folder.Std(), scratch / "PIANO 2.map");
    EXPECT_EQ(LoadMap(scratch / "PIANO 2.map")->GetEntryCount(), 2);
    EXPECT_EQ(LoadMap(scratch / "PIANO.map")->GetEntryCount(), 1) << "kept under its own name";
}

TEST(SampleFilter, ZonesPassByVelocityKeyAndSide)
{
    AkaiKeyGroupInfo group;
    group.params[0] = 40; // keys 40..60
    group.params[1] = 60;
    group.zoneCount = 3;
    std::strcpy(group.zones[0].name, "STRINGS C3-L");
    std::strcpy(group.zones[1].name, "STRINGS C3-R");
    std::strcpy(group.zones[2].name, "PIANO");
    for (AkaiZoneInfo& zone : group.zones) {
        zone.lowVelocity = 30;
        zone.highVelocity = 90;
    }
    struct TCase {
        TSampleFilter filter;
        bool passes[4];
    };
    const TCase cases[] = {
        {AcceptEveryZone(), {true, true, true, false}},
        {TSampleFilter(0, 127, 0, 127, kLeftSide), {true, false, false, false}},
        {TSampleFilter(0, 127, 0, 127, kRightSide), {false, true, false, false}},
        {TSampleFilter(0, 127, 0, 127, kNoSide), {false, false, true, false}},
        {TSampleFilter(0, 127, 0, 127, kEitherSide), {true, true, false, false}},
        {TSampleFilter(0, 127, 0, 127, 9), {false, false, false, false}},
        {TSampleFilter(91, 127, 0, 127, kAnySide), {false, false, false, false}},
        {TSampleFilter(90, 127, 60, 60, kAnySide), {true, true, true, false}},
        {TSampleFilter(0, 29, 0, 127, kAnySide), {false, false, false, false}},
        {TSampleFilter(0, 127, 61, 127, kAnySide), {false, false, false, false}},
    };
    for (size_t c = 0; c < std::size(cases); ++c)
        for (int zone = 0; zone < 4; ++zone)
            EXPECT_EQ(cases[c].filter.Matches(group, zone), cases[c].passes[zone]) << c << " " << zone;
}

} // namespace
} // namespace qv
