// TFileName, the system's file name: a folder, a name without extension and a
// file-type index that stands for the extension. The extension keeps the
// spelling the user or the folder gave it ("Y.WAV", "Pad.aiff"): on Linux
// that is another file than the type's own spelling. It builds and splits paths,
// recognises the program's file types by their extensions, runs the open, save
// and folder dialogs with each type's filters, tests, deletes and renames
// files, starts external programs and stores itself in a binary stream.
//
// Paths inside are native ("/"), but names read from stored files may carry
// "\" and drive letters ("C:\Sounds\Kick.wav"): splitting accepts both
// separators, and a folder that does not begin with "/" but holds a "\" or is
// a drive is joined to its name with "\", so such a name is written back as
// it was read.
//
// The dialogs themselves sit behind IFileDialogs: the window framework
// installs the real ones, tests a scripted fake; with none installed every
// dialog answers "cancelled".
#pragma once

#include "base/object.h"
#include "base/str.h"

#include <cstdint>
#include <span>
#include <vector>

namespace qv {

class TInOut;

// File-type indexes (each stands for its extension).
enum TFileType : int {
    kFileNone = 0,
    kFileEnsemble = 1,   // "ens"
    kFileInstrument = 2, // "ism"
    kFileMacro = 3,      // "mdl"
    kFileWav = 4,
    kFileAiff = 5,       // "aif"
    kFileSd2 = 6,
    kFileMap = 7,
    kFileMidi = 8,       // "mid"
    kFileSnapshot = 9,   // "ssf"
    kFileTable = 10,     // "ovt"
    kFileTga = 11,
    kFileText = 12,      // "txt"
    kFileProgram = 13,   // "exe"
};
constexpr int kFileTypeCount = 14;
// Dialog filter indexes run past the types: 14..18 are combined filters.
constexpr int kFilterStructureFiles = 14;
constexpr int kFilterAudioFiles = 15;
constexpr int kFilterSampleFiles = 16;
constexpr int kFilterTableFiles = 17;
constexpr int kFilterAllFiles = 18;
constexpr int kFilterDiscImages = 19;
// The kinds a value table is saved as: table files and sound files.
constexpr int kFilterTableSaveFiles = 20;

// The extension of a type without the dot; "" for 0 and unknown types.
const char* FileTypeExtension(int type);
// Whether an extension (without the dot, in any case) names the type: its
// own extension, or for AIFF also "aiff" and "aifc".
bool IsExtensionOf(int type, const TStr& extension);

struct TFileFilter {
    const char* description;
    const char* patterns; // "*.ens;*.ism"
};

// The filter pairs of a filter index (empty for 0 and unknown indexes).
std::span<const TFileFilter> DialogFilter(int filterIndex);

enum TFileDialogFlags : unsigned {
    kDialogFileMustExist = 1,
    kDialogPathMustExist = 2,
    kDialogOverwritePrompt = 4,
};

struct TFileDialogRequest {
    bool save = false;
    TStr title;
    TStr folder;   // where the dialog opens
    TStr fileText; // the file name it proposes
    std::span<const TFileFilter> filters;
    TStr defaultExtension; // appended to a typed name without one; may be empty
    unsigned flags = 0;
};

// UI thread.
class IFileDialogs {
public:
    virtual ~IFileDialogs() = default;
    // True with the chosen full path; false when the user cancelled.
    virtual bool AskFile(const TFileDialogRequest& request, TStr& path) = 0;
    virtual bool AskFolder(const TStr& title, bool includeFiles, TStr& path) = 0;
};

// Installs the dialogs (not owned; null for none) and answers the previous ones.
IFileDialogs* SetFileDialogs(IFileDialogs* dialogs);

class IFileName : public virtual IBase {
public:
    virtual int AskFolder(TStr title, IFileName* other, int includeFiles) = 0;
    virtual TStr GetFolder() = 0;
    // Stores the folder without one trailing "\" or "/".
    virtual void SetFolder(TStr folder) = 0;
    // Creates the folder's last level; a failure is not reported.
    virtual void CreateDirectory() = 0;
    virtual TStr GetName(int withExtension) = 0;
    // Stores the name as given (no extension split off); the extension stays.
    virtual void SetName(TStr name) = 0;
    // Name, type and the extension's spelling from a name with its extension
    // ("Kick.WAV"); without a recognised one the whole text is the name, type 0.
    virtual void SetNameWithExtension(TStr text) = 0;
    virtual int GetType() = 0;
    // A type the extension does not name gives the name the type's own extension.
    virtual void SetType(int type) = 0;
    virtual TStr GetPath() = 0;
    virtual void SetPath(TStr path) = 0;
    virtual void SetFolderFrom(IFileName* other) = 0;
    virtual void SetTime(uint32_t low, uint32_t high) = 0;
    // 0 when no time is stored (low word 0), else 1 with both words.
    virtual int GetTime(uint32_t* low, uint32_t* high) = 0;
    // Dialogs: 1 with this name set to the choice, 0 when cancelled.
    virtual int AskOpen(TStr title, IFileName* other, int filterIndex) = 0;
    virtual int AskSave(TStr title, IFileName* other, int filterIndex) = 0;
    virtual int AskSaveAs(TStr title, IFileName* other, int filterIndex) = 0;
    virtual int Exists() = 0;
    virtual int FolderExists() = 0;
    // Deletes the named file when it exists; a failure is not reported.
    virtual void DeleteFile() = 0;
    // Renames the file on disk to other's name (this folder and type stay).
    virtual void Rename(IFileName* other) = 0;
    // Starts the named program with the arguments as one argument; no shell.
    virtual void Execute(TStr arguments) = 0;
    virtual TInOut& Read(TInOut& stream) = 0;
    virtual TInOut& Write(TInOut& stream) = 0;
};

class TFileName : public virtual TBase, public virtual IFileName {
public:
    // Folder, name, type and extension (not the time); folders, names and
    // extensions compare in lower case.
    void CopyFrom(const IBase& other) override;
    bool IsEqual(const IBase& other) const override;

    int AskFolder(TStr title, IFileName* other, int includeFiles) override;
    TStr GetFolder() override { return mFolder; }
    void SetFolder(TStr folder) override;
    void CreateDirectory() override;
    TStr GetName(int withExtension) override;
    void SetName(TStr name) override { mName = std::move(name); }
    void SetNameWithExtension(TStr text) override;
    int GetType() override { return mType; }
    void SetType(int type) override { mType = type; }
    TStr GetPath() override;
    void SetPath(TStr path) override;
    void SetFolderFrom(IFileName* other) override;
    void SetTime(uint32_t low, uint32_t high) override;
    int GetTime(uint32_t* low, uint32_t* high) override;
    int AskOpen(TStr title, IFileName* other, int filterIndex) override;
    int AskSave(TStr title, IFileName* other, int filterIndex) override;
    int AskSaveAs(TStr title, IFileName* other, int filterIndex) override;
    int Exists() override;
    int FolderExists() override;
    void DeleteFile() override;
    void Rename(IFileName* other) override;
    void Execute(TStr arguments) override;
    TInOut& Read(TInOut& stream) override;
    TInOut& Write(TInOut& stream) override;

private:
    int AskFile(bool save, bool otherFolderOnlyWhenEmpty, unsigned flags, TStr title, IFileName* other, int filterIndex);
    // The extension the name is written with: as given when it names the type.
    TStr Extension() const;

    TStr mFolder;
    TStr mName;
    int mType = kFileNone;
    TStr mExtension; // as the user or the folder spelt it; may name another type
    uint32_t mTimeLow = 0;
    uint32_t mTimeHigh = 0;
};

IFileName* NewFileName();
IFileName* QueryIFileName(IBase* object);

// Name and type from a text: a recognised extension (in any case; "aiff" and
// "aifc" too) is split off and gives the type; otherwise the whole text is the
// name, type 0.
void SplitExtension(TStr text, TStr& name, int& type);
// Folder, name and type from a path; a path without a recognised extension
// denotes a folder. A file named by an extension alone ("/x/.ens") has an
// empty name and that type.
void SplitPath(TStr text, TStr& folder, TStr& name, int& type);
// folder + separator + name: a backslash for a Windows folder (above), else "/".
TStr JoinPath(const TStr& folder, const TStr& name);

// A file's identity in lists.
struct TFileEntry {
    TStr name; // with extension
    TStr folder;
    int type = kFileNone;

    void Set(IFileName& fileName);
    void Get(IFileName& fileName) const;
};

// The cached standard folders, created on first use (UI thread) and deleted
// by ReleaseFolderObjects. Each holds a folder only.
IFileName* TempFolder();
IFileName* ProgramFolder();
IFileName* LibraryEnsemblesFolder();
IFileName* LibraryInstrumentsFolder();
IFileName* LibraryMacrosFolder();
IFileName* AudioFolder();
IFileName* AkaiFolder();
// The folder AkaiFolder starts with, where imports go while no setting names one.
TStr DefaultAkaiFolderPath();
IFileName* TableFolder();
IFileName* ImageFolder();
void ReleaseFolderObjects();

} // namespace qv
