#include "app/folders.h"

#include "base/filename.h"
#include "base/settings.h"
#include "base/tempfolder.h"

#include <filesystem>

namespace qv {

namespace {

// In the order they are read: a default may name a folder read before it.
struct TFolderSetting {
    const char* name;
    TFolder defaultFrom; // Count: no folder of the table
    IFileName* (*defaultFolder)(); // null: empty, or the folder above
    bool isPath;
    bool writtenBack;
};

IFileName* Nothing() { return nullptr; }

constexpr TFolderSetting kSettings[] = {
    {"DllDir", TFolder::Count, Nothing, false, true},
    {"InstrDir", TFolder::Count, LibraryInstrumentsFolder, false, true},
    {"MacroDir", TFolder::Count, LibraryMacrosFolder, false, true},
    {"EnsWorkDir", TFolder::Count, LibraryEnsemblesFolder, false, true},
    {"InstrWorkDir", TFolder::InstrumentLibrary, Nothing, false, true},
    {"MacroWorkDir", TFolder::MacroLibrary, Nothing, false, true},
    {"AudioWorkDir", TFolder::Count, ProgramFolder, false, true},
    {"TmpDir", TFolder::Count, TempFolder, false, true},
    // Written when confirmed in the preferences and when the user locates an editor
    // for a sound: a copy written back at the end would undo the latter.
    {"EditorPath", TFolder::Count, Nothing, true, false},
    {"TablePath", TFolder::Count, ProgramFolder, false, false},
    {"AudioPath", TFolder::Count, ProgramFolder, false, false},
    {"AkaiPath", TFolder::Count, ProgramFolder, false, false},
    {"ImagePath", TFolder::Count, ProgramFolder, false, false},
};
static_assert(std::size(kSettings) == size_t(TFolder::Count), "one setting per folder");

} // namespace

TFolderSettings::TFolderSettings() : mpClipboard(NewFileName())
{
    for (size_t i = 0; i < mFolders.size(); ++i) {
        const TFolderSetting& setting = kSettings[i];
        TStr fallback;
        if (setting.defaultFrom != TFolder::Count)
            fallback = Get(setting.defaultFrom).GetFolder();
        else if (IFileName* folder = setting.defaultFolder())
            fallback = folder->GetFolder();
        mFolders[i].Reset(NewFileName());
        const TStr value = RegistryReadStr(MakeStr(setting.name), fallback);
        if (setting.isPath)
            mFolders[i]->SetPath(value);
        else
            mFolders[i]->SetFolder(value);
    }
    mpClipboard->SetFolder(PrivateTempFolder());
    mpClipboard->SetName(MakeStr("paste"));
    mpClipboard->SetType(kFileMacro);
}

TFolderSettings::~TFolderSettings()
{
    std::error_code ignored;
    std::filesystem::remove(mpClipboard->GetPath().Std(), ignored);
    for (size_t i = 0; i < mFolders.size(); ++i)
        if (kSettings[i].writtenBack)
            Write(TFolder(i));
}

void TFolderSettings::Write(TFolder folder)
{
    const TFolderSetting& setting = kSettings[size_t(folder)];
    IFileName& name = Get(folder);
    RegistryWriteStr(MakeStr(setting.name), setting.isPath ? name.GetPath() : name.GetFolder());
}

} // namespace qv
