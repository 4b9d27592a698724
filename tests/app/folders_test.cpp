// The program-wide folders: their defaults without settings, and which of
// them the application writes back.
#include "app/folders.h"
#include "base/filename.h"
#include "base/settings.h"
#include "base/tempfolder.h"
#include "frame/mainframefixture.h"

#include <filesystem>
#include <fstream>

namespace qv::test {
namespace {

// Follows the settings through three lifetimes of TFolderSettings. The constructor reads them and
// the destructor writes back, so each inner block stands for one run of the program and the checks
// after it see what that run left.
TEST(FolderSettings, WithoutSettingsTheWorkFoldersAreTheLibrariesAndOnlyTheOwnedOnesAreWritten)
{
    TTempSettings settings;
    std::string clipboard;
    {
        TFolderSettings folders;
        EXPECT_EQ(folders.Get(TFolder::InstrumentWork).GetFolder(), LibraryInstrumentsFolder()->GetFolder());
        EXPECT_EQ(folders.Get(TFolder::MacroWork).GetFolder(), LibraryMacrosFolder()->GetFolder());
        EXPECT_EQ(folders.Get(TFolder::EnsembleWork).GetFolder(), LibraryEnsemblesFolder()->GetFolder());
        EXPECT_EQ(folders.Get(TFolder::Temporary).GetFolder(), TempFolder()->GetFolder());
        EXPECT_TRUE(folders.Get(TFolder::KernelLibrary).GetFolder().IsEmpty());
        EXPECT_TRUE(folders.Get(TFolder::SampleEditor).GetPath().IsEmpty());
        clipboard = folders.Clipboard().GetPath().Std();
        EXPECT_TRUE(IsInPrivateTempFolder(folders.Clipboard().GetPath()));
        // The file is really created, so that its absence after the block shows the destructor
        // deleting it.
        std::ofstream(clipboard) << "cut modules";
    }
    EXPECT_FALSE(std::filesystem::exists(clipboard));
    EXPECT_EQ(RegistryReadStrId(kSettingInstrWorkDir, TStr()), LibraryInstrumentsFolder()->GetFolder());
    // "unset" is the fallback for a missing value; getting it back proves that the run wrote
    // nothing under that name.
    for (const char* unowned : {"TablePath", "AudioPath", "AkaiPath", "ImagePath"})
        EXPECT_EQ(RegistryReadStr(MakeStr(unowned), MakeStr("unset")).Std(), "unset") << unowned;

    // The work folder written back stays where it was when its library moves.
    RegistryWriteStrId(kSettingInstrDir, MakeStr("/library/instruments"));
    // An editor located for a sound while the program runs outlasts its end.
    RegistryWriteStrId(kSettingEditorPath, MakeStr("/usr/bin/sound-editor"));
    {
        TFolderSettings running;
        // Changed after running was constructed, so its own copy of the path is out of date. If
        // the destructor wrote that copy back, the located editor would be lost.
        RegistryWriteStrId(kSettingEditorPath, MakeStr("/usr/bin/located-editor"));
    }
    EXPECT_EQ(RegistryReadStrId(kSettingEditorPath, TStr()).Std(), "/usr/bin/located-editor");

    TFolderSettings again;
    // The first run stored the work folder as a path of its own. Moving the library to
    // /library/instruments therefore changes the library folder alone, and the work folder keeps
    // its old place.
    EXPECT_EQ(again.Get(TFolder::InstrumentWork).GetFolder(), LibraryInstrumentsFolder()->GetFolder());
    EXPECT_EQ(again.Get(TFolder::InstrumentLibrary).GetFolder().Std(), "/library/instruments");
}

// Changing the temporary folder while the program runs must take the clipboard file along, or
// modules already copied could no longer be pasted.
TEST(FolderSettings, TheClipboardFileFollowsTheTemporaryFolder)
{
    TTempSettings settings;
    const std::filesystem::path root = std::getenv("XDG_CONFIG_HOME");
    for (const char* name : {"before", "after"})
        std::filesystem::create_directories(root / name);
    // Must be written before folders is constructed, because the folder is read from the settings
    // at that point.
    RegistryWriteStrId(kSettingTmpDir, MakeStr((root / "before").c_str()));
    TFolderSettings folders;
    EXPECT_EQ(folders.Clipboard().GetFolder().Std(), (root / "before").string());
    std::ofstream(folders.Clipboard().GetPath().Std()) << "copied modules";

    folders.SetTemporary(MakeStr((root / "after").c_str()));
    EXPECT_EQ(folders.Get(TFolder::Temporary).GetFolder().Std(), (root / "after").string());
    const std::string moved = folders.Clipboard().GetPath().Std();
    EXPECT_EQ(std::filesystem::path(moved).parent_path(), root / "after");
    std::ifstream in(moved);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "copied modules");
    // Shows that the file was moved and not copied: nothing stays behind in the old folder.
    EXPECT_TRUE(std::filesystem::is_empty(root / "before"));
}

// The file dialogs take their start folder from global objects, not from TFolderSettings itself.
// Both ways of filling these are checked: by constructing TFolderSettings and by writing one
// folder later.
TEST(FolderSettings, TheFileDialogsStartInTheFoldersTheSettingsName)
{
    TTempSettings settings;
    const std::filesystem::path root = std::getenv("XDG_CONFIG_HOME");
    struct TDialogFolder {
        const char* setting;
        TFolder folder;
        // The function that returns the dialogs' global folder object, called afresh for each
        // check so that a replaced object is seen too.
        IFileName* (*cached)();
    };
    const TDialogFolder dialogFolders[] = {{"TablePath", TFolder::Tables, TableFolder},
                                           {"AudioPath", TFolder::Audio, AudioFolder},
                                           {"AkaiPath", TFolder::Akai, AkaiFolder},
                                           {"ImagePath", TFolder::Images, ImageFolder}};
    for (const TDialogFolder& d : dialogFolders)
        RegistryWriteStr(MakeStr(d.setting), MakeStr((root / d.setting).c_str()));
    TFolderSettings folders;
    for (const TDialogFolder& d : dialogFolders) {
        EXPECT_EQ(d.cached()->GetFolder().Std(), (root / d.setting).string()) << d.setting << " as read";
        // Changes the folder held in folders; the Write that follows stores it, and the dialogs'
        // folder must show it from then on.
        folders.Get(d.folder).SetFolder(MakeStr((root / "chosen").c_str()));
        folders.Write(d.folder); // as the preferences confirm it
        EXPECT_EQ(d.cached()->GetFolder().Std(), (root / "chosen").string()) << d.setting << " as written";
    }
    ReleaseFolderObjects(); // the next test's dialogs start in the defaults again
}

} // namespace
} // namespace qv::test
