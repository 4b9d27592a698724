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
        std::ofstream(clipboard) << "cut modules";
    }
    EXPECT_FALSE(std::filesystem::exists(clipboard));
    EXPECT_EQ(RegistryReadStrId(kSettingInstrWorkDir, TStr()), LibraryInstrumentsFolder()->GetFolder());
    for (const char* unowned : {"TablePath", "AudioPath", "AkaiPath", "ImagePath"})
        EXPECT_EQ(RegistryReadStr(MakeStr(unowned), MakeStr("unset")).Std(), "unset") << unowned;

    // The work folder written back stays where it was when its library moves.
    RegistryWriteStrId(kSettingInstrDir, MakeStr("/library/instruments"));
    // An editor located for a sound while the program runs outlasts its end.
    RegistryWriteStrId(kSettingEditorPath, MakeStr("/usr/bin/sound-editor"));
    {
        TFolderSettings running;
        RegistryWriteStrId(kSettingEditorPath, MakeStr("/usr/bin/located-editor"));
    }
    EXPECT_EQ(RegistryReadStrId(kSettingEditorPath, TStr()).Std(), "/usr/bin/located-editor");

    TFolderSettings again;
    EXPECT_EQ(again.Get(TFolder::InstrumentWork).GetFolder(), LibraryInstrumentsFolder()->GetFolder());
    EXPECT_EQ(again.Get(TFolder::InstrumentLibrary).GetFolder().Std(), "/library/instruments");
}

} // namespace
} // namespace qv::test
