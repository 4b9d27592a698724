#include "app/folders.h"

#include "base/filename.h"
#include "base/message.h"
#include "base/notice.h"
#include "base/settings.h"
#include "base/tempfolder.h"
#include "base/userfolders.h"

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
    {"AudioWorkDir", TFolder::Count, AudioFolder, false, true},
    {"TmpDir", TFolder::Count, TempFolder, false, true},
    // Written when confirmed in the preferences and when the user locates an editor
    // for a sound: a copy written back at the end would undo the latter.
    {"EditorPath", TFolder::Count, Nothing, true, false},
    {"TablePath", TFolder::Count, TableFolder, false, false},
    {"AudioPath", TFolder::Count, AudioFolder, false, false},
    {"AkaiPath", TFolder::Count, AkaiFolder, false, false},
    {"ImagePath", TFolder::Count, ImageFolder, false, false},
};
static_assert(std::size(kSettings) == size_t(TFolder::Count), "one setting per folder");

// The folders the file dialogs of sounds, tables, imports and images start
// in are the cached ones: they follow these settings.
struct TDialogFolder {
    TFolder folder;
    IFileName* (*cached)();
};
constexpr TDialogFolder kDialogFolders[] = {
    {TFolder::Tables, TableFolder},
    {TFolder::Audio, AudioFolder},
    {TFolder::Akai, AkaiFolder},
    {TFolder::Images, ImageFolder},
};

// The cached folder the file dialogs start in takes the folder as set.
void ShareWithDialogs(TFolderSettings& folders, TFolder folder)
{
    const TStr chosen = folders.Get(folder).GetFolder();
    for (const TDialogFolder& dialog : kDialogFolders)
        if (dialog.folder == folder && !chosen.IsEmpty())
            if (IFileName* cached = dialog.cached())
                cached->SetFolder(chosen);
}

// The default folders are made on every start, so a first start finds them;
// one that cannot be made is said once and the program goes on without it.
void MakeDefaultFolders()
{
    for (const TStr& folder : MakeUserDataFolders())
        ShowNotice(MakeStr("The folder ") + folder + MakeStr(" could not be made."));
    if (PrivateTempFolder().IsEmpty())
        ShowNotice(MakeStr("The temporary folder could not be made; work goes on without it."));
}

} // namespace

TFolderSettings::TFolderSettings() : mpClipboard(NewFileName())
{
    MakeDefaultFolders();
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
    mpClipboard->SetFolder(Get(TFolder::Temporary).GetFolder());
    mpClipboard->SetName(MakeStr("paste"));
    mpClipboard->SetType(kFileMacro);
    for (const TDialogFolder& dialog : kDialogFolders)
        ShareWithDialogs(*this, dialog.folder);
}

TFolderSettings::~TFolderSettings()
{
    std::error_code ignored;
    if (!mpClipboard->GetFolder().IsEmpty())
        std::filesystem::remove(mpClipboard->GetPath().Std(), ignored);
    for (size_t i = 0; i < mFolders.size(); ++i)
        if (kSettings[i].writtenBack)
            Write(TFolder(i));
}

void TFolderSettings::SetTemporary(const TStr& folder)
{
    Get(TFolder::Temporary).SetFolder(folder);
    const std::filesystem::path before = mpClipboard->GetPath().Std();
    mpClipboard->SetFolder(Get(TFolder::Temporary).GetFolder());
    const std::filesystem::path after = mpClipboard->GetPath().Std();
    std::error_code failed;
    if (before == after || !std::filesystem::exists(before, failed))
        return;
    // A rename cannot cross file systems: then a copy, and the old one goes.
    std::filesystem::rename(before, after, failed);
    if (failed && std::filesystem::copy_file(before, after, std::filesystem::copy_options::overwrite_existing, failed))
        std::filesystem::remove(before, failed);
}

void TFolderSettings::Write(TFolder folder)
{
    const TFolderSetting& setting = kSettings[size_t(folder)];
    IFileName& name = Get(folder);
    RegistryWriteStr(MakeStr(setting.name), setting.isPath ? name.GetPath() : name.GetFolder());
    ShareWithDialogs(*this, folder);
}

} // namespace qv
