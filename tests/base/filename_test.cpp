#include "memorystream.h"
#include "scratchfolder.h"
#include "scripteddialogs.h"

#include "base/filename.h"
#include "base/message.h"
#include "base/messagerecorder.h"
#include "base/userfolders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <thread>

using namespace qv;

namespace {


struct TSplit {
    std::string folder;
    std::string name;
    int type;
};

TSplit SplitOf(IFileName& name) { return {name.GetFolder().Std(), name.GetName(0).Std(), name.GetType()}; }

bool operator==(const TSplit& a, const TSplit& b) { return a.folder == b.folder && a.name == b.name && a.type == b.type; }

std::ostream& operator<<(std::ostream& out, const TSplit& s)
{
    return out << "{" << s.folder << " | " << s.name << " | " << s.type << "}";
}

} // namespace

TEST(FileName, SetPathSplitsFolderNameAndType)
{
    struct Case {
        const char* path;
        TSplit split;
        const char* pathBack;
    };
    const Case cases[] = {
        {"C:\\Sounds\\Kick.WAV", {"C:\\Sounds", "Kick", kFileWav}, "C:\\Sounds\\Kick.WAV"},
        {"/m/SONG.ENS", {"/m", "SONG", kFileEnsemble}, "/m/SONG.ENS"},
        {"/m/Pad.aiff", {"/m", "Pad", kFileAiff}, "/m/Pad.aiff"},
        {"/m/Pad.AIFC", {"/m", "Pad", kFileAiff}, "/m/Pad.AIFC"},
        {"/m/Pad.aiffx", {"/m/Pad.aiffx", "", kFileNone}, "/m/Pad.aiffx"},
        {"C:\\Sounds\\Kick.sd2", {"C:\\Sounds\\Kick.sd2", "", kFileNone}, "C:\\Sounds\\Kick.sd2"},
        {"C:\\Sounds\\", {"C:\\Sounds", "", kFileNone}, "C:\\Sounds"},
        {"C:Kick.map", {"C:", "Kick", kFileMap}, "C:\\Kick.map"},
        {"Kick.ens", {"", "Kick", kFileEnsemble}, "Kick.ens"},
        {"C:\\a/b\\c.ens", {"C:\\a/b", "c", kFileEnsemble}, "C:\\a/b\\c.ens"},
        {"/home/me/Sounds/Kick.aif", {"/home/me/Sounds", "Kick", kFileAiff}, "/home/me/Sounds/Kick.aif"},
        {"/home/me/my.sounds", {"/home/me/my.sounds", "", kFileNone}, "/home/me/my.sounds"},
        {"/Lead.ism", {"/", "Lead", kFileInstrument}, "/Lead.ism"},
        {"/x/.ens", {"/x", "", kFileEnsemble}, "/x/.ens"}, // a file, not its folder
        {".ovt", {"", "", kFileTable}, ".ovt"},
    };
    for (const Case& c : cases) {
        EPtr<IFileName> name = NameOf(c.path);
        EXPECT_EQ(SplitOf(*name), c.split) << c.path;
        EXPECT_EQ(name->GetPath().Std(), c.pathBack) << c.path;
    }
}

TEST(FileName, FolderKeepsAllButOneTrailingSeparator)
{
    EPtr<IFileName> name(NewFileName());
    name->SetFolder(MakeStr("C:\\Sounds\\\\"));
    EXPECT_EQ(name->GetFolder().Std(), "C:\\Sounds\\");
    name->SetFolder(MakeStr("/home/me/"));
    EXPECT_EQ(name->GetFolder().Std(), "/home/me");
    name->SetFolder(MakeStr("/"));
    EXPECT_EQ(name->GetFolder().Std(), "/");
    name->SetName(MakeStr("x.y"));
    EXPECT_EQ(name->GetPath().Std(), "/x.y") << "the name is stored as given";
}

TEST(FileName, ReadTakesTheStoredTypeOnlyForANameWithoutExtension)
{
    struct Case {
        const char* stored;
        int storedType;
        int type;
    };
    const Case cases[] = {{"Lead", 2, kFileInstrument}, {"Lead.ens", 2, kFileEnsemble}, {"Lead", 14, kFileNone}};
    for (const Case& c : cases) {
        TMemoryStream stream;
        stream.WriteString(MakeStr("C:\\Lib\\")).WriteString(MakeStr(c.stored)).WriteInt32(c.storedType);
        EPtr<IFileName> name(NewFileName());
        name->Read(stream);
        EXPECT_EQ(SplitOf(*name), (TSplit{"C:\\Lib", "Lead", c.type})) << c.stored;
    }
    const std::pair<const char*, const char*> unnamed[] = {{"", "C:\\Lib"}, {".ism", "C:\\Lib\\.ism"}};
    for (const auto& [stored, path] : unnamed) {
        TMemoryStream stream;
        stream.WriteString(MakeStr("C:\\Lib")).WriteString(MakeStr(stored)).WriteInt32(kFileInstrument);
        EPtr<IFileName> name(NewFileName());
        name->Read(stream);
        EXPECT_EQ(name->GetPath().Std(), path) << "a record without a name is a folder";
    }
}

TEST(FileName, WriteStoresFolderNameWithExtensionAndType)
{
    TMemoryStream stream;
    NameOf("/lib/Lead.ism")->Write(stream);
    EPtr<IFileName> back(NewFileName());
    back->Read(stream);
    EXPECT_EQ(SplitOf(*back), (TSplit{"/lib", "Lead", kFileInstrument}));
    EXPECT_EQ(stream.bytes.size(), 4 + 4 + 4 + 8 + 4u);

    // Names that are not plain ASCII, or not UTF-8 at all, read back as written.
    for (const char* path : {"/a/\xC3\x83\xC2\xA9.ovt", "/a/\xE9.ovt", "/x/.ens"}) {
        TMemoryStream named;
        NameOf(path)->Write(named);
        back->Read(named);
        EXPECT_EQ(back->GetPath().Std(), path);
    }
}

TEST(FileName, EqualityIgnoresCaseButNotType)
{
    EPtr<IFileName> a = NameOf("C:\\A\\x.wav");
    EPtr<IFileName> b = NameOf("c:\\a\\X.WAV");
    EXPECT_TRUE(a->Equals(*b));
    b->SetType(kFileAiff);
    EXPECT_FALSE(a->Equals(*b));
}

// On Linux "Y.WAV" and "Y.wav" are two files: the extension keeps its
// spelling through every copy and record of the name, and a type it does not
// name gives the type's own.
TEST(FileName, TheExtensionKeepsItsSpellingWhereverTheNameGoes)
{
    EPtr<IFileName> name = NameOf("/m/Y.WAV");
    TMemoryStream stream;
    name->Write(stream);
    EPtr<IFileName> back(NewFileName());
    back->Read(stream);
    EXPECT_EQ(back->GetPath().Std(), "/m/Y.WAV") << "read back";
    EPtr<IFileName> copy(NewFileName());
    copy->Assign(*name);
    EXPECT_EQ(copy->GetPath().Std(), "/m/Y.WAV") << "copied";
    TFileEntry entry;
    entry.Set(*name);
    EXPECT_EQ(entry.name.Std(), "Y.WAV");
    entry.Get(*back);
    EXPECT_EQ(back->GetPath().Std(), "/m/Y.WAV") << "through an entry";
    copy->SetName(MakeStr("Y 2"));
    EXPECT_EQ(copy->GetPath().Std(), "/m/Y 2.WAV") << "a new name keeps the extension";
    copy->SetType(kFileWav);
    EXPECT_EQ(copy->GetPath().Std(), "/m/Y 2.WAV") << "so does the same type";
    copy->SetType(kFileMap);
    EXPECT_EQ(copy->GetPath().Std(), "/m/Y 2.map");
    copy->SetNameWithExtension(MakeStr("Pad.aifc"));
    EXPECT_EQ(SplitOf(*copy), (TSplit{"/m", "Pad", kFileAiff}));
    EXPECT_EQ(copy->GetPath().Std(), "/m/Pad.aifc");
    copy->SetNameWithExtension(MakeStr("notes.v2"));
    EXPECT_EQ(SplitOf(*copy), (TSplit{"/m", "notes.v2", kFileNone}));

    EXPECT_TRUE(NameOf("/m/y.wav")->Equals(*name)) << "names compare in any case";
    EXPECT_FALSE(NameOf("/m/Pad.aif")->Equals(*NameOf("/m/Pad.aiff"))) << "but not in another spelling";
}

TEST(FileName, TimeCountsOnlyWithANonZeroLowWord)
{
    EPtr<IFileName> name(NewFileName());
    uint32_t low = 9, high = 9;
    name->SetTime(0, 5);
    EXPECT_EQ(name->GetTime(&low, &high), 0);
    name->SetTime(3, 5);
    EXPECT_EQ(name->GetTime(&low, &high), 1);
    EXPECT_EQ(low, 3u);
    EXPECT_EQ(high, 5u);
}

TEST(FileName, EntryCarriesTheIdentityOfAName)
{
    TFileEntry entry;
    entry.Set(*NameOf("/samples/Kick.wav"));
    EXPECT_EQ(entry.name.Std(), "Kick.wav");
    EXPECT_EQ(entry.folder.Std(), "/samples");
    EPtr<IFileName> back(NewFileName());
    entry.Get(*back);
    EXPECT_EQ(SplitOf(*back), (TSplit{"/samples", "Kick", kFileWav}));
}

TEST(FileName, OpenDialogStartsInTheOtherFolderAndMovesItAlong)
{
    TScriptedFileDialogs dialogs;
    dialogs.answers = {std::string("/new/place/Pad.ism"), std::nullopt};
    EPtr<IFileName> name(NewFileName());
    name->SetFolder(MakeStr("/mine"));
    name->SetName(MakeStr("Lead"));
    EPtr<IFileName> other = NameOf("/theirs/Bass.ism");

    EXPECT_EQ(name->AskOpen(MakeStr("Open"), other.Get(), kFilterStructureFiles), 1);
    const TFileDialogRequest& request = dialogs.requests[0];
    EXPECT_FALSE(request.save);
    EXPECT_EQ(request.folder.Std(), "/theirs");
    EXPECT_EQ(request.fileText.Std(), "Lead.ism") << "a name without type takes the other's extension";
    EXPECT_EQ(request.filters.size(), 5u);
    EXPECT_STREQ(request.filters[1].patterns, "*.ens;*.ism;*.mdl");
    EXPECT_TRUE(request.defaultExtension.IsEmpty());
    EXPECT_EQ(request.flags & kDialogFileMustExist, kDialogFileMustExist);
    EXPECT_EQ(SplitOf(*name), (TSplit{"/new/place", "Pad", kFileInstrument}));
    EXPECT_EQ(other->GetFolder().Std(), "/new/place");

    EXPECT_EQ(name->AskOpen(MakeStr("Open"), nullptr, kFileInstrument), 0);
    EXPECT_EQ(dialogs.requests[1].folder.Std(), "/new/place");
    EXPECT_EQ(dialogs.requests[1].defaultExtension.Std(), "ism");
    EXPECT_EQ(SplitOf(*name), (TSplit{"/new/place", "Pad", kFileInstrument})) << "cancel changes nothing";
}

TEST(FileName, SaveDialogsTakeTheOtherFolderOnlyWhenTheirOwnIsEmptyAndAskBeforeReplacing)
{
    TScriptedFileDialogs dialogs;
    dialogs.answers = {std::nullopt, std::nullopt};
    EPtr<IFileName> other = NameOf("/theirs/x.ens");
    EPtr<IFileName> name = NameOf("/mine/Song.ens");
    name->AskSave(MakeStr("Save"), other.Get(), kFileEnsemble);
    EPtr<IFileName> unnamed(NewFileName());
    unnamed->AskSaveAs(MakeStr("Save As"), other.Get(), kFileEnsemble);
    EXPECT_EQ(dialogs.requests[0].folder.Std(), "/mine");
    EXPECT_EQ(dialogs.requests[0].flags, unsigned(kDialogPathMustExist | kDialogOverwritePrompt));
    EXPECT_EQ(dialogs.requests[1].folder.Std(), "/theirs");
    EXPECT_EQ(dialogs.requests[1].flags, unsigned(kDialogPathMustExist | kDialogOverwritePrompt));
    EXPECT_TRUE(dialogs.requests[1].save);
}

// A save dialog adds the type's extension only to a name without one the
// type accepts; a file that the added extension names is asked about, as the
// dialog asked about the name typed.
TEST(FileName, SaveDialogsAddTheExtensionOnlyWhereTheNameHasNoneTheTypeAccepts)
{
    TScratchFolder folder;
    struct Case {
        const char* chosen;
        int filterIndex;
        const char* saved;
    };
    const Case cases[] = {
        {"SONG.ENS", kFileEnsemble, "SONG.ENS"},
        {"Song.v2", kFileEnsemble, "Song.v2.ens"},
        {"take.wav", kFileEnsemble, "take.wav.ens"},
        {"Y.WAV", kFileWav, "Y.WAV"},
        {"Pad.aiff", kFileAiff, "Pad.aiff"},
        {"Pad.AIFC", kFileAiff, "Pad.AIFC"},
        {"Pad.aif", kFilterTableSaveFiles, "Pad.aif"},
    };
    for (const Case& c : cases) {
        TScriptedFileDialogs dialogs;
        dialogs.answers = {folder / c.chosen};
        EPtr<IFileName> name(NewFileName());
        EXPECT_EQ(name->AskSaveAs(MakeStr("Save As"), nullptr, c.filterIndex), 1) << c.chosen;
        EXPECT_EQ(name->GetPath().Std(), folder / c.saved) << c.chosen;
    }

    TScriptedFileDialogs dialogs;
    dialogs.answers = {folder / "Song.v2", folder / "Song.v2", folder / "Notes.v2"};
    TScratchFolder::Put(folder / "Song.v2.ens", "mine");
    TMessageRecorder messages;
    messages.answers = {TButton::No, TButton::Yes};
    EPtr<IFileName> name = NameOf(folder / "Before.ens");
    EXPECT_EQ(name->AskSave(MakeStr("Save"), nullptr, kFileEnsemble), 0) << "declined";
    EXPECT_EQ(name->GetPath().Std(), folder / "Before.ens");
    EXPECT_EQ(name->AskSave(MakeStr("Save"), nullptr, kFileEnsemble), 1);
    EXPECT_EQ(name->GetPath().Std(), folder / "Song.v2.ens");
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>(2, "The file " + (folder / "Song.v2.ens") + " already exists. Overwrite the file?"));
    EXPECT_EQ(name->AskOpen(MakeStr("Open"), nullptr, kFileEnsemble), 1);
    EXPECT_EQ(name->GetPath().Std(), folder / "Notes.v2") << "opening adds nothing";
}

TEST(FileName, FolderDialogSetsTheFolder)
{
    TScriptedFileDialogs dialogs;
    dialogs.answers = {std::string("/home/me/Samples")};
    EPtr<IFileName> name(NewFileName());
    EXPECT_EQ(name->AskFolder(MakeStr("Pick"), nullptr, 1), 1);
    EXPECT_EQ(dialogs.folderTitles, std::vector<std::string>{"Pick +files"});
    EXPECT_EQ(SplitOf(*name), (TSplit{"/home/me/Samples", "", kFileNone}));

    SetFileDialogs(nullptr);
    EXPECT_EQ(name->AskFolder(MakeStr("Pick"), nullptr, 0), 0) << "without dialogs every dialog is cancelled";
}

TEST(FileName, ExistsDeleteAndRenameOnDisk)
{
    TScratchFolder folder;
    TScratchFolder::Put(folder / "Kick.wav", "RIFF");
    EPtr<IFileName> name = NameOf(folder / "Kick.wav");
    EXPECT_EQ(name->Exists(), 1);
    EXPECT_EQ(name->FolderExists(), 1);
    EXPECT_EQ(NameOf(folder / "nowhere/x.wav")->FolderExists(), 0);
    EXPECT_EQ(NameOf(folder / "Snare.wav")->Exists(), 0);

    name->Rename(NameOf("/elsewhere/Snare.aif").Get());
    EXPECT_EQ(name->GetPath().Std(), folder / "Snare.wav") << "folder and type stay";
    EXPECT_TRUE(std::filesystem::exists(folder / "Snare.wav"));

    std::filesystem::create_directories(folder / "Busy.wav/inside");
    EXPECT_THROW(name->Rename(NameOf("/x/Busy.wav").Get()), TError);
    EXPECT_EQ(name->GetPath().Std(), folder / "Snare.wav") << "a failed rename keeps the old name";

    name->DeleteFile();
    EXPECT_EQ(name->Exists(), 0);
    name->DeleteFile(); // a missing file is no failure
}

TEST(FileName, CreateDirectoryMakesTheLastLevel)
{
    TScratchFolder folder;
    EPtr<IFileName> name = NameOf(folder / "Ensembles/");
    name->CreateDirectory();
    EXPECT_TRUE(std::filesystem::is_directory(folder / "Ensembles"));
}

TEST(FileName, ExecutePassesTheArgumentAsOneWithoutAShell)
{
    TScratchFolder folder;
    const std::string log = folder / "argv.log";
    const std::string script = folder / "log args";
    TScratchFolder::Put(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + log + ".part' && mv '" + log + ".part' '" + log + "'\n");
    ::chmod(script.c_str(), 0755);
    EPtr<IFileName> program(NewFileName());
    program->SetFolder(MakeStr(folder.path.c_str()));
    program->SetName(MakeStr("log args"));
    const std::string argument = folder / "my take; touch pwned.wav";
    program->Execute(MakeStr(argument.c_str()));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(log) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(TScratchFolder::Get(log), "1\n" + argument + "\n");
    EXPECT_FALSE(std::filesystem::exists("pwned.wav"));
}

TEST(FileName, DefaultFoldersAreMadeInTheUserDataFolder)
{
    TScratchFolder scratch;
    const std::string data = scratch / "share";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ReleaseFolderObjects();
    EXPECT_EQ(ProgramFolder()->GetFolder().Std(), std::filesystem::canonical("/proc/self/exe").parent_path().string());
    const std::pair<IFileName*, const char*> folders[] = {
        {LibraryEnsemblesFolder(), "Ensembles"}, {LibraryInstrumentsFolder(), "Instruments"},
        {LibraryMacrosFolder(), "Macros"},       {AudioFolder(), "Audio"},
        {AkaiFolder(), "Audio"},                 {TableFolder(), "Tables"},
        {ImageFolder(), "Images"},
    };
    for (const auto& [folder, leaf] : folders) {
        EXPECT_EQ(folder->GetFolder().Std(), data + "/Quorvel/" + leaf);
        EXPECT_TRUE(std::filesystem::is_directory(data + "/Quorvel/" + leaf)) << leaf;
    }
    EXPECT_NE(AudioFolder(), AkaiFolder());
    EXPECT_TRUE(MakeUserDataFolders().empty());

    // A data folder that cannot be made: each folder is named once.
    TScratchFolder::Put(scratch / "file", "");
    ::setenv("XDG_DATA_HOME", (scratch / "file").c_str(), 1);
    EXPECT_EQ(MakeUserDataFolders().size(), 6u);
    ::setenv("XDG_DATA_HOME", "relative", 1);
    if (const char* home = std::getenv("HOME")) {
        EXPECT_EQ(UserDataFolderPath().Std(), std::string(home) + "/.local/share/Quorvel");
    }
    ::unsetenv("XDG_DATA_HOME");
    ReleaseFolderObjects();
}

TEST(FileName, FiltersFollowTheTypes)
{
    EXPECT_STREQ(FileTypeExtension(kFileSd2), "sd2");
    EXPECT_STREQ(FileTypeExtension(kFileNone), "");
    EXPECT_STREQ(FileTypeExtension(99), "");
    EXPECT_TRUE(DialogFilter(kFileNone).empty());
    EXPECT_EQ(DialogFilter(kFileSnapshot).size(), 1u);
    EXPECT_STREQ(DialogFilter(kFilterTableFiles)[0].patterns, "*.ovt;*.wav;*.aif;*.aiff;*.aifc;*.txt");
    EXPECT_STREQ(DialogFilter(kFileAiff)[0].patterns, "*.aif;*.aiff;*.aifc");
    EXPECT_STREQ(DialogFilter(kFilterAllFiles)[0].description, "All Files (*.*)");
    TStr name;
    int type = -1;
    SplitExtension(MakeStr("Take.SD2"), name, type);
    EXPECT_EQ(type, kFileNone) << "sd2 is not recognised from a name";
    EXPECT_EQ(name.Std(), "Take.SD2");
}
