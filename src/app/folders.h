// The program-wide folders the file dialogs start in, each kept in the
// settings under its own name: read with their defaults when the
// application starts and written back (those that are the application's to
// write) when it ends; the preferences write them when they are confirmed.
// Their defaults lie in the user's data folder (UserDataFolderPath), made at
// start: "InstrDir" Instruments, "MacroDir" Macros, "EnsWorkDir" Ensembles,
// "AudioWorkDir", "AudioPath" and "AkaiPath" Audio, "TablePath" Tables,
// "ImagePath" Images; the work folders of instruments and macros default to
// their libraries.
// The clipboard file "paste" lives in the temporary folder, follows it when
// the preferences move it, and is deleted at the end. UI thread only.
#pragma once

#include "base/object.h"
#include "base/str.h"

#include <array>

namespace qv {

class IFileName;

enum class TFolder {
    KernelLibrary, // "DllDir"
    InstrumentLibrary, // "InstrDir"
    MacroLibrary, // "MacroDir"
    EnsembleWork, // "EnsWorkDir"
    InstrumentWork, // "InstrWorkDir"
    MacroWork, // "MacroWorkDir"
    AudioWork, // "AudioWorkDir"
    Temporary, // "TmpDir"
    SampleEditor, // "EditorPath": a program, not a folder
    Tables, // "TablePath"
    Audio, // "AudioPath"
    Akai, // "AkaiPath"
    Images, // "ImagePath"
    Count,
};

class TFolderSettings {
public:
    TFolderSettings();
    // Writes back the folders the application owns and deletes the clipboard file.
    ~TFolderSettings();
    TFolderSettings(const TFolderSettings&) = delete;
    TFolderSettings& operator=(const TFolderSettings&) = delete;

    IFileName& Get(TFolder folder) { return *mFolders[size_t(folder)]; }
    // Writes the folder's setting now: the folder, or the full path of the
    // sample editor.
    void Write(TFolder folder);
    // The file cut and copied modules go through.
    IFileName& Clipboard() { return *mpClipboard; }
    // Moves the temporary folder; what was cut or copied goes along.
    void SetTemporary(const TStr& folder);

private:
    std::array<EPtr<IFileName>, size_t(TFolder::Count)> mFolders;
    EPtr<IFileName> mpClipboard;
};

} // namespace qv
