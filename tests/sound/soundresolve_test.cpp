/*
 * Runs sounds that a map cannot load, and whole folders due for analysis, through the resolver and
 * the batch analysis, with scripted answers in place of a user. A record is written from a
 * throwaway map into a memory stream and read into the fixture's map. ResolveMissingSoundFiles
 * then takes no map: it works through the sounds left unloaded, so each test must read its record
 * first. The locate folder is shared by all tests and is reset after each. The batch tests judge
 * files by opening them again from disk.
 */
#include "soundmaps.h"

#include "base/memorystream.h"
#include "base/scripteddialogs.h"
#include "sound/soundresolve.h"

#include <filesystem>

using namespace qv;

namespace {

class ResolveTest : public SoundMapTest {
protected:
    // Runs before the base destructor, which expects no sound left in memory, so the entries must
    // let go of theirs here.
    ~ResolveTest() override
    {
        map->RemoveAll();
        SetLocateFolder(TStr());
    }

    // A map record naming each sound in the folder "gone", which does not exist.
    void ReadMapOfMissing(std::initializer_list<const char*> leaves)
    {
        // This map only produces the record; it is emptied before the fixture's map reads, so the
        // two never hold the sounds together.
        EPtr<IAudioFileMap> writer = NewMap();
        int split = 0;
        for (const char* leaf : leaves) {
            IAudioFileMapEntry* entry = NewAudioFileMapEntry(writer.Get());
            entry->SetLeftSplit(split++);
            entry->AttachSound(NewAudioFileBuf(entry, *NameOf(scratch / ("gone/" + std::string(leaf)))));
            writer->AddEntry(entry);
        }
        TMemoryStream stream;
        writer->WriteToStream(stream, 0);
        writer->RemoveAll();
        map->ReadFromStream(stream);
    }

    // Counts only sounds in the missing state, and needs a sound on each entry.
    int Missing() const
    {
        int count = 0;
        for (int i = 0; i < map->GetEntryCount(); ++i)
            count += map->EntryAt(i)->GetSound()->GetState() == kSoundMissing;
        return count;
    }

    // Built without analysis; a test that wants it must replace the map before reading a record.
    EPtr<IAudioFileMap> map = NewMap();
    TScriptedFileDialogs dialogs;
};

const char* const kOneMissing = "A Soundfile was referenced but not found.\nYou may want to locate / replace this File "
                                "in the Module's Properties Dialog.\nTo avoid Loss of Sample Data, check the \"Backup "
                                "Soundfiles with Module\" - Option.";

TEST_F(ResolveTest, ALocatedFolderFindsTheNextMissingSoundSilently)
{
    WriteSound("found/a.wav");
    WriteSound("found/b.wav");
    ReadMapOfMissing({"a.wav", "b.wav"});
    messages.answers = {TButton::Yes};
    dialogs.answers = {scratch / "found/a.wav"};
    ResolveMissingSoundFiles(1);
    EXPECT_EQ(Missing(), 0);
    // One question for two sounds: b.wav was found in the folder that a.wav was located in.
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.Texts()[0], (scratch / "gone/a.wav") + " could not be found.\nWould you like to locate / "
                                                               "replace this file now?");
    EXPECT_EQ(dialogs.requests.at(0).title.Std(), "Where is \"" + (scratch / "gone/a.wav") + "\"?");
    EXPECT_EQ(GetLocateFolder().Std(), scratch / "found");
}

TEST_F(ResolveTest, CancelStopsTheQuestionsButEverySoundIsCounted)
{
    ReadMapOfMissing({"a.wav", "b.wav", "c.wav"});
    messages.answers = {TButton::Cancel};
    ResolveMissingSoundFiles(1);
    // The first message is the question for a.wav, the second the summary; b.wav and c.wav are
    // counted without being asked for.
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.Texts()[1], "3 Soundfiles were referenced but not found.\nYou may want to locate / replace "
                                   "these Files in the Module's Properties Dialog.\nTo avoid Loss of Sample Data, "
                                   "check the \"Backup Soundfiles with Module\" - Option.");
    EXPECT_EQ(Missing(), 3);
}

TEST_F(ResolveTest, NoAsksForTheNextAndCountsOne)
{
    ReadMapOfMissing({"a.wav"});
    messages.answers = {TButton::No};
    ResolveMissingSoundFiles(1);
    EXPECT_EQ(messages.Texts().back(), kOneMissing);
    ResolveMissingSoundFiles(1);
    EXPECT_EQ(messages.shown.size(), 2u) << "a sound dealt with is not asked for again";
}

TEST_F(ResolveTest, WithoutMessagesOnlyTheLocateFolderIsTriedAndFoundSoundsAreAnalysed)
{
    WriteSound("here/a.wav", 4000);
    // The analysing map has to be in place before the record is read into it.
    map = NewMap(1);
    SetLocateFolder(MakeStr((scratch / "here").c_str()));
    ReadMapOfMissing({"a.wav", "b.wav"});
    ResolveMissingSoundFiles(0);
    EXPECT_TRUE(messages.shown.empty());
    // b.wav is in neither folder and stays missing.
    EXPECT_EQ(Missing(), 1);
    EXPECT_TRUE(map->EntryAt(0)->GetSound()->HasAnalysis());
}

TEST_F(ResolveTest, FailuresOfMemoryAndContentAreCountedOnce)
{
    TScratchFolder::Put(scratch / "bad1.wav", "RIFF....WAVEjunk");
    TScratchFolder::Put(scratch / "bad2.wav", "RIFF....WAVEjunk");
    // ReadMapOfMissing would name files in "gone"; these must exist and fail by their content.
    EPtr<IAudioFileMap> writer = NewMap();
    for (const char* leaf : {"bad1.wav", "bad2.wav"}) {
        IAudioFileMapEntry* entry = NewAudioFileMapEntry(writer.Get());
        entry->AttachSound(NewAudioFileBuf(entry, *NameOf(scratch / leaf)));
        writer->AddEntry(entry);
    }
    TMemoryStream stream;
    writer->WriteToStream(stream, 0);
    writer->RemoveAll();
    map->ReadFromStream(stream);
    ResolveMissingSoundFiles(1);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"2 Soundfiles could not be loaded because they are corrupt."});
}

} // namespace

namespace {

using BatchAnalysisTest = SoundMapTest;

// Opens the file anew, so the answer comes from the disk.
bool FileHasAnalysis(const std::string& path)
{
    EPtr<IAudioFile> file(OpenAudioFile(*NameOf(path), 1024, 0));
    EPtr<IAudioAnalysis> analysis(file->TakeAnalysis());
    return analysis.Get() != nullptr;
}

TEST_F(BatchAnalysisTest, EveryAiffAndWavOfTheTreeIsAnalysedAndSaved)
{
    WriteSound("lib/a.wav", 3000);
    WriteSound("lib/deep/b.aif", 3000);
    WriteSound("lib/deep/c.wav", 3000);
    TScratchFolder::Put(scratch / "lib/broken.wav", "RIFF");
    TScratchFolder::Put(scratch / "lib/notes.txt", "text");
    long investigated = 0;
    long analysed = 0;
    // The file only picks its folder; subfolders are included. Four sound files are investigated,
    // but broken.wav cannot be analysed, and notes.txt is not counted.
    BatchAnalyseFolder(*NameOf(scratch / "lib/a.wav"), investigated, analysed);
    EXPECT_EQ(investigated, 4);
    EXPECT_EQ(analysed, 3);
    for (const char* leaf : {"lib/a.wav", "lib/deep/b.aif", "lib/deep/c.wav"})
        EXPECT_TRUE(FileHasAnalysis(scratch / leaf)) << leaf;
    EXPECT_TRUE(messages.shown.empty());

    // Zeroed so that the second run's count cannot be left over from the first.
    investigated = analysed = 0;
    BatchAnalyseFolder(*NameOf(scratch / "lib/a.wav"), investigated, analysed);
    EXPECT_EQ(analysed, 0) << "analysed files are left alone";
}

TEST_F(BatchAnalysisTest, TheCommandAsksFirstAndReportsTheCounts)
{
    WriteSound("one/x.wav", 3000);
    TScriptedFileDialogs dialogs;
    messages.answers = {TButton::No};
    BatchAnalyseAudioFiles();
    // Only the question was shown: No ends the command before any dialog or report.
    EXPECT_EQ(messages.shown.size(), 1u);
    messages.answers = {TButton::Yes};
    dialogs.answers = {scratch / "one/x.wav"};
    BatchAnalyseAudioFiles();
    EXPECT_EQ(messages.Texts().back(), "Batch Analysis done: investigated 1 soundfiles; analysed 1 soundfiles.");
}

} // namespace
