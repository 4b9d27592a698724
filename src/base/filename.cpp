/*
 * Turns paths into a folder, a name and a type index and back again, and runs dialogs, disk
 * operations and stream records on those parts. SplitExtension decides the type, SplitPath builds
 * on it, and GetPath reassembles the members through GetName and JoinPath; Exists, DeleteFile,
 * Rename and Execute act on that result. The open and save dialogs share AskFile, which picks its
 * filters by index, asks through gDialogs and stores the answer with SetPath. The standard folders
 * are objects kept in gFolders, built on first request and held until ReleaseFolderObjects drops
 * them.
 */
#include "base/filename.h"

#include "base/message.h"
#include "base/stream.h"
#include "base/userfolders.h"
#include "base/tempfolder.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// POSIX leaves declaring environ to the program. Execute passes it on, so a started program
// inherits this one's environment.
extern char** environ;

namespace qv {
namespace {

// Indexed by TFileType, so the order must follow that enum. An entry missing at the end would be a
// null pointer, which users of FileTypeExtension dereference without a test.
constexpr std::array<const char*, kFileTypeCount> kExtensions = {
    "", "ens", "ism", "mdl", "wav", "aif", "sd2", "map", "mid", "ssf", "ovt", "tga", "txt", "exe",
};

// The extensions recognised in names, in the order they are tried ("sd2" is
// never recognised from a name). Other writers name AIFF files ".aiff", and
// ".aifc" where they may hold compressed or float data.
struct TRecognised {
    // Must be lower case, because the text compared with it has been lowered first.
    const char* extension;
    int type;
};
constexpr TRecognised kRecognised[] = {
    {"ens", kFileEnsemble}, {"mdl", kFileMacro}, {"ism", kFileInstrument}, {"wav", kFileWav},
    {"aif", kFileAiff},     {"aiff", kFileAiff}, {"aifc", kFileAiff},      {"map", kFileMap},
    {"exe", kFileProgram},  {"ovt", kFileTable}, {"tga", kFileTga},        {"txt", kFileText},
    {"mid", kFileMidi},     {"ssf", kFileSnapshot},
};

constexpr TFileFilter kAllFiles = {"All Files (*.*)", "*.*"};

constexpr TFileFilter kEnsembles[] = {{"Ensembles (*.ens)", "*.ens"}, kAllFiles};
constexpr TFileFilter kInstruments[] = {{"Instruments (*.ism)", "*.ism"}, kAllFiles};
constexpr TFileFilter kMacros[] = {{"Macros (*.mdl)", "*.mdl"}, kAllFiles};
constexpr TFileFilter kWav[] = {{"WAV Files (*.wav)", "*.wav"}, kAllFiles};
// The patterns take in the spellings that kRecognised maps to kFileAiff, so a file matching them
// also gets that type from SplitExtension.
constexpr TFileFilter kAiff[] = {{"AIFF Files (*.aif)", "*.aif;*.aiff;*.aifc"}, kAllFiles};
constexpr TFileFilter kSd2[] = {{"SoundDesigner 2 (*.sd2)", "*.sd2"}, kAllFiles};
constexpr TFileFilter kMaps[] = {{"Map Files (*.map)", "*.map"}, kAllFiles};
constexpr TFileFilter kMidi[] = {{"Standard Midi Files (*.mid)", "*.mid"}, kAllFiles};
constexpr TFileFilter kSnapshots[] = {{"Snapshot Files (*.ssf)", "*.ssf"}};
constexpr TFileFilter kTables[] = {{"Table Files (*.ovt)", "*.ovt"}};
constexpr TFileFilter kTga[] = {{"TGA Files (*.tga)", "*.tga"}};
constexpr TFileFilter kText[] = {{"TXT Files (Space Separated Numerical Data) (*.txt)", "*.txt"}};
constexpr TFileFilter kPrograms[] = {{"Program Files (*.exe)", "*.exe"}, kAllFiles};
constexpr TFileFilter kStructureFiles[] = {
    {"Ensembles (*.ens)", "*.ens"},
    {"Structure Files (*.ens)(*.ism)(*.mdl)", "*.ens;*.ism;*.mdl"},
    {"Instruments (*.ism)", "*.ism"},
    {"Macros (*.mdl)", "*.mdl"},
    kAllFiles,
};
constexpr TFileFilter kAudioFiles[] = {
    {"Audiofiles (*.wav)(*.aif)", "*.wav;*.aif;*.aiff;*.aifc"},
    {"WAV Files (*.wav)", "*.wav"},
    {"AIFF Files (*.aif)", "*.aif;*.aiff;*.aifc"},
    kAllFiles,
};
constexpr TFileFilter kSampleFiles[] = {
    {"Samplefiles (*.map)(*.wav)(*.aif)", "*.map;*.wav;*.aif;*.aiff;*.aifc"},
    {"Map Files (*.map)", "*.map"},
    {"WAV Files (*.wav)", "*.wav"},
    {"AIFF Files (*.aif)", "*.aif;*.aiff;*.aifc"},
    kAllFiles,
};
constexpr TFileFilter kTableFiles[] = {
    {"Table- and Samplefiles (*.ovt)(*.wav)(*.aif)(*.txt)", "*.ovt;*.wav;*.aif;*.aiff;*.aifc;*.txt"},
    {"Table Files (*.ovt)", "*.ovt"},
    {"WAV Files (*.wav)", "*.wav"},
    {"AIFF Files (*.aif)", "*.aif;*.aiff;*.aifc"},
    {"TXT Files (*.txt)", "*.txt"},
    kAllFiles,
};
constexpr TFileFilter kAllFilesOnly[] = {kAllFiles};
constexpr TFileFilter kDiscImages[] = {{"Disc Images (*.iso)(*.img)(*.bin)", "*.iso;*.img;*.bin"}, kAllFiles};
// Its index, 20, lies past the types, so AskFile passes no default extension for it and adds none
// to the chosen path.
constexpr TFileFilter kTableSaveFiles[] = {
    {"Table Files (*.ovt)", "*.ovt"},
    {"WAV Files (*.wav)", "*.wav"},
    {"AIFF Files (*.aif)", "*.aif;*.aiff;*.aifc"},
};

// The position is the filter index: 1 to 13 follow TFileType and 14 to 20 the kFilter constants,
// so a new list must stand where its constant points. The spans refer to the static arrays above
// and own nothing.
const std::array<std::span<const TFileFilter>, 21> kFilters = {
    std::span<const TFileFilter>(), kEnsembles, kInstruments, kMacros, kWav, kAiff, kSd2, kMaps, kMidi,
    kSnapshots, kTables, kTga, kText, kPrograms, kStructureFiles, kAudioFiles, kSampleFiles, kTableFiles,
    kAllFilesOnly, kDiscImages, kTableSaveFiles,
};

// Not owned: an installed object must outlive its use here, until SetFileDialogs replaces it.
IFileDialogs* gDialogs = nullptr;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A folder of a drive letter alone, such as "C:".
bool IsDrive(const TStr& folder) { return folder.Length() == 2 && folder.CStr()[1] == ':'; }

// The folder without one trailing separator; the root "/" stays.
TStr WithoutTrailingSeparator(TStr folder)
{
    const int n = folder.Length();
    if (n > 1 && IsSeparator(folder.CStr()[n - 1]))
        return folder.Mid(0, n - 1);
    return folder;
}

// The recognised extension of a text as it is written there ("WAV" of
// "Y.WAV"); empty without one.
TStr ExtensionAsWritten(const TStr& text, int type)
{
    // Callers pass the type that SplitExtension found in this same text. A type other than
    // kFileNone therefore proves that there is a dot, and the last one starts the extension.
    return type == kFileNone ? TStr() : text.Mid(text.FindChar('.', false) + 1, TStr::kRest);
}

// A name saved as a type keeps an extension that names the type, in any case
// ("Y.WAV"); any other name gets the type's own after it ("Song.v2" is saved
// as "Song.v2.ens", not taken for a folder). The dialog asked before
// replacing the name the user typed, so a file the added extension names is
// asked about here. False when the user would not replace it.
bool WithExtensionTheTypeAccepts(TStr& path, int filterIndex, unsigned flags)
{
    // A combined filter (14 and up) has no extension of its own, so the path is accepted as typed.
    // With filter 5, "Pad.aiff" is recognised as type 5 and stays, while "Pad.wav" is type 4 and
    // becomes "Pad.wav.aif".
    const char* own = filterIndex < kFileTypeCount ? FileTypeExtension(filterIndex) : "";
    TStr name;
    int type = kFileNone;
    SplitExtension(path, name, type);
    if (!*own || type == filterIndex)
        return true;
    path = path + MakeStr(".") + MakeStr(own);
    struct stat status;
    // The question is needed only if the lengthened path names something on disk and the caller
    // wanted a prompt. A failing stat counts as nothing there.
    if (!(flags & kDialogOverwritePrompt) || ::stat(path.CStr(), &status) != 0)
        return true;
    TMessage question(MakeStr("The file $1 already exists. Overwrite the file?"));
    question.SetArg(1, path);
    return ShowMessage(question, kBoxYesNo) == kAnswerYes;
}

// Leaves a started program to run on its own; its end is collected so that
// it does not linger as a zombie.
void Collect(pid_t pid)
{
    try {
        // The detached thread blocks in waitpid until the child ends, so the caller goes on at
        // once. It captures the pid by value because Collect has returned by then.
        std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    } catch (...) {
        // Without a thread the ended child stays a zombie until we exit.
    }
}

} // namespace

const char* FileTypeExtension(int type)
{
    // The range test lets callers pass a filter index or a number from a stream. The answer is
    // then an empty string, never null, for whatever lies outside the table.
    return type >= 0 && type < kFileTypeCount ? kExtensions[size_t(type)] : "";
}

bool IsExtensionOf(int type, const TStr& extension)
{
    const TStr lower = extension.Lower();
    if (lower.IsEmpty())
        return false;
    // Type 0 and unknown types have "" here, which cannot match because an empty extension was
    // turned away above.
    if (lower.Std() == FileTypeExtension(type))
        return true;
    return std::any_of(std::begin(kRecognised), std::end(kRecognised), [&](const TRecognised& known) {
        return known.type == type && lower.Std() == known.extension;
    });
}

std::span<const TFileFilter> DialogFilter(int filterIndex)
{
    if (filterIndex < 0 || filterIndex >= int(kFilters.size()))
        return {};
    return kFilters[size_t(filterIndex)];
}

IFileDialogs* SetFileDialogs(IFileDialogs* dialogs)
{
    // Handing back the previous object lets a caller that installs its own dialogs for a while
    // restore the old ones.
    IFileDialogs* previous = gDialogs;
    gDialogs = dialogs;
    return previous;
}

void SplitExtension(TStr text, TStr& name, int& type)
{
    name = text;
    type = kFileNone;
    // The last dot counts: "Song.v2.ens" gives the name "Song.v2" and kFileEnsemble. "Song.v2"
    // alone keeps its whole text as the name, since "v2" is not in the table.
    const int dot = text.FindChar('.', false);
    if (dot < 0)
        return;
    const TStr extension = text.Mid(dot + 1, TStr::kRest).Lower();
    for (const TRecognised& known : kRecognised) {
        if (extension.Std() == known.extension) {
            type = known.type;
            name = text.Mid(0, dot);
            return;
        }
    }
}

void SplitPath(TStr text, TStr& folder, TStr& name, int& type)
{
    folder.Clear();
    name.Clear();
    TStr rest;
    SplitExtension(text, rest, type);
    // Both separators may occur in one path, so the later of the two last positions splits it. A
    // search that finds nothing gives a negative number, and max stays negative only when both
    // fail.
    const int separator = std::max(rest.FindChar('\\', false), rest.FindChar('/', false));
    if (separator < 0) {
        // Without a separator a drive letter still counts as the folder: "C:Kick.wav" becomes
        // folder "C:" and name "Kick".
        if (rest.Length() >= 2 && rest.CStr()[1] == ':') {
            folder = rest.Mid(0, 2);
            name = rest.Mid(2, TStr::kRest);
        } else {
            name = rest;
        }
    } else if (type != kFileNone || separator == rest.Length() - 1) {
        // Reached by a path with a type or one that ends in a separator. "C:\Sounds\Kick.wav"
        // gives "C:\Sounds" and "Kick"; "/sounds/" gives "/sounds" and an empty name.
        folder = rest.Mid(0, separator == 0 ? 1 : separator); // "/x.ens" lies in the root
        name = rest.Mid(separator + 1, TStr::kRest);
    } else {
        // No recognised extension and no separator at the end: the last part belongs to the
        // folder, so "/home/Song.v2" is a folder as a whole.
        folder = rest;
    }
}

TStr JoinPath(const TStr& folder, const TStr& name)
{
    // With one part empty a separator would change the meaning: a bare name would move into the
    // root, and a bare folder would gain a trailing "/".
    if (folder.IsEmpty() || name.IsEmpty())
        return folder + name;
    if (folder.Std() == "/")
        return folder + name;
    // A leading "/" decides first, so a "\" inside a Linux folder name does not switch the
    // separator. "C:" and "C:\Sounds" get "\", and a relative "Sounds" gets "/".
    const bool native = folder.CStr()[0] == '/';
    const bool windows = !native && (IsDrive(folder) || folder.FindChar('\\', true) >= 0);
    return folder + MakeStr(windows ? "\\" : "/") + name;
}

IFileName* NewFileName() { return NewObject<TFileName>(); }

IFileName* QueryIFileName(IBase* object) { return Query<IFileName>(object); }

void TFileName::CopyFrom(const IBase& other)
{
    // An object of another class is ignored and leaves this one as it was.
    if (auto* source = dynamic_cast<const TFileName*>(&other)) {
        mFolder = source->mFolder;
        mName = source->mName;
        mType = source->mType;
        mExtension = source->mExtension;
    }
}

bool TFileName::IsEqual(const IBase& other) const
{
    // Extension() is compared rather than mExtension, so a name that never had a spelling of its
    // own equals one spelt with the type's extension. "Pad.aif" and "Pad.aiff" differ although
    // their type is the same.
    auto* that = dynamic_cast<const TFileName*>(&other);
    return that && mFolder.Lower() == that->mFolder.Lower() && mName.Lower() == that->mName.Lower()
        && mType == that->mType && Extension().Lower() == that->Extension().Lower();
}

void TFileName::SetFolder(TStr folder) { mFolder = WithoutTrailingSeparator(std::move(folder)); }

void TFileName::CreateDirectory() { ::mkdir(mFolder.CStr(), 0777); }

TStr TFileName::Extension() const
{
    // SetType leaves mExtension alone, so the spelling is checked at each use. "Y.WAV" set to
    // kFileAiff is written "Y.aif", and set back to kFileWav it is "Y.WAV" again.
    return IsExtensionOf(mType, mExtension) ? mExtension : MakeStr(FileTypeExtension(mType));
}

TStr TFileName::GetName(int withExtension)
{
    // An empty name with a type is a file named by its extension alone.
    if (withExtension && *FileTypeExtension(mType))
        return mName + MakeStr(".") + Extension();
    return mName;
}

void TFileName::SetNameWithExtension(TStr text)
{
    SplitExtension(text, mName, mType);
    // Comes after the split because it needs the new mType; without a recognised extension it
    // clears the old spelling.
    mExtension = ExtensionAsWritten(text, mType);
}

TStr TFileName::GetPath() { return JoinPath(mFolder, GetName(1)); }

void TFileName::SetPath(TStr path)
{
    SplitPath(path, mFolder, mName, mType);
    mExtension = ExtensionAsWritten(path, mType);
}

void TFileName::SetFolderFrom(IFileName* other) { mFolder = other->GetFolder(); }

void TFileName::SetTime(uint32_t low, uint32_t high)
{
    mTimeLow = low;
    mTimeHigh = high;
}

int TFileName::GetTime(uint32_t* low, uint32_t* high)
{
    // A low word of 0 means that no time is stored, and both outputs are then left untouched.
    if (mTimeLow == 0)
        return 0;
    *low = mTimeLow;
    *high = mTimeHigh;
    return 1;
}

int TFileName::AskFolder(TStr title, IFileName*, int includeFiles)
{
    TStr path;
    if (!gDialogs || !gDialogs->AskFolder(title, includeFiles != 0, path))
        return 0;
    // SetPath replaces name and type too: a chosen path without a recognised extension leaves just
    // a folder.
    SetPath(path);
    return 1;
}

int TFileName::AskFile(bool save, bool otherFolderOnlyWhenEmpty, unsigned flags, TStr title, IFileName* other,
                       int filterIndex)
{
    if (!gDialogs)
        return 0;
    TFileDialogRequest request;
    request.save = save;
    request.title = std::move(title);
    // AskOpen lets the folder of other win whenever other is given. The save dialogs use it only
    // while this name has no folder, so a file that already has a place is offered there.
    const bool fromOther = other && (!otherFolderOnlyWhenEmpty || mFolder.IsEmpty());
    request.folder = fromOther ? other->GetFolder() : mFolder;
    request.fileText = GetName(1);
    // A name without a type borrows the extension of other for the proposal: "Song" with an
    // ensemble as other is offered as "Song.ens". The members stay unchanged until the user
    // confirms.
    if (mType == kFileNone && other && !mName.IsEmpty() && *FileTypeExtension(other->GetType()))
        request.fileText = mName + MakeStr(".") + MakeStr(FileTypeExtension(other->GetType()));
    request.filters = DialogFilter(filterIndex);
    request.defaultExtension = MakeStr(filterIndex < kFileTypeCount ? FileTypeExtension(filterIndex) : "");
    request.flags = flags;
    TStr path;
    if (!gDialogs->AskFile(request, path))
        return 0;
    // Must run before SetPath: if the user declines to overwrite, this object and other keep their
    // old values.
    if (save && !WithExtensionTheTypeAccepts(path, filterIndex, flags))
        return 0;
    SetPath(path);
    // Passes the chosen folder back, so a dialog that is later given the same other can start
    // there.
    if (other)
        other->SetFolder(mFolder);
    return 1;
}

int TFileName::AskOpen(TStr title, IFileName* other, int filterIndex)
{
    return AskFile(false, false, kDialogFileMustExist | kDialogPathMustExist | kDialogOverwritePrompt,
                   std::move(title), other, filterIndex);
}

int TFileName::AskSave(TStr title, IFileName* other, int filterIndex)
{
    return AskFile(true, true, kDialogPathMustExist | kDialogOverwritePrompt, std::move(title), other, filterIndex);
}

// Save As asks before it replaces a file too: a name already taken is a
// file the user would lose without a word.
int TFileName::AskSaveAs(TStr title, IFileName* other, int filterIndex)
{
    return AskFile(true, true, kDialogPathMustExist | kDialogOverwritePrompt, std::move(title), other, filterIndex);
}

int TFileName::Exists()
{
    struct stat status;
    const TStr path = GetPath();
    return !path.IsEmpty() && ::stat(path.CStr(), &status) == 0;
}

int TFileName::FolderExists()
{
    // A fresh object has no name and no type, so its GetPath is the folder alone. An empty folder
    // yields an empty path and answers 0.
    TFileName folderOnly;
    folderOnly.mFolder = WithoutTrailingSeparator(mFolder);
    return folderOnly.Exists();
}

void TFileName::DeleteFile()
{
    if (Exists())
        ::unlink(GetPath().CStr());
}

void TFileName::Rename(IFileName* other)
{
    if (!Exists())
        return;
    const TStr oldPath = GetPath();
    const TStr oldName = mName;
    // The new name goes in first because GetPath builds the target from the members; folder, type
    // and extension therefore carry over.
    mName = other->GetName(0);
    if (std::rename(oldPath.CStr(), GetPath().CStr()) != 0) {
        // Saved at once, since the string assignment that follows may overwrite errno. The old
        // name is back before the error is raised, so this object still names the file on disk.
        const int error = errno;
        mName = oldName;
        RaiseError(error); // no message id: the caller's handler decides what to show
    }
}

void TFileName::Execute(TStr arguments)
{
    const TStr program = GetPath();
    // The pointers borrow from program and arguments, which both live until the spawn returns. By
    // convention the first entry is the program itself, and a null ends the list.
    std::vector<char*> argv = {const_cast<char*>(program.CStr())};
    if (!arguments.IsEmpty())
        argv.push_back(const_cast<char*>(arguments.CStr()));
    argv.push_back(nullptr);
    pid_t pid;
    if (::posix_spawn(&pid, program.CStr(), nullptr, nullptr, argv.data(), environ) == 0)
        Collect(pid);
}

TInOut& TFileName::Write(TInOut& stream)
{
    // Read expects this order: folder, name with extension, type.
    stream.WriteString(mFolder);
    stream.WriteString(GetName(1));
    return stream.WriteInt32(mType);
}

TInOut& TFileName::Read(TInOut& stream)
{
    TStr text;
    stream.ReadString(text);
    SetFolder(text);
    stream.ReadString(text);
    // Sets the type from the extension, which takes precedence over the stored number read next.
    SetNameWithExtension(text);
    int32_t stored = 0;
    stream.ReadInt32(&stored);
    // The stored type completes a name stored without its extension; a
    // record without a name stays a folder.
    if (mType == kFileNone && !mName.IsEmpty() && stored >= 1 && stored < kFileTypeCount)
        mType = stored;
    return stream;
}

void TFileEntry::Set(IFileName& fileName)
{
    name = fileName.GetName(1);
    folder = fileName.GetFolder();
    type = fileName.GetType();
}

void TFileEntry::Get(IFileName& fileName) const
{
    // SetPath derives a type from the text, so the stored type has to be set after it.
    fileName.SetPath(JoinPath(folder, name));
    fileName.SetType(type);
}

namespace {

// The entries from kLibraryEnsembles on index kUserDataFolders after subtracting
// kLibraryEnsembles: kAudio is 5 and finds entry 3. Both lists must change together; the assertion
// checks just their length.
enum TCachedFolder {
    kTemp, kProgram, kLibraryEnsembles, kLibraryInstruments, kLibraryMacros, kAudio, kAkai, kTable, kImage, kCachedCount,
};
// The folders under the user's data folder, from kLibraryEnsembles on; the
// sampler CD import converts into the audio folder.
constexpr const char* kUserDataFolders[] = {"Ensembles", "Instruments", "Macros", "Audio", "Audio", "Tables", "Images"};
static_assert(std::size(kUserDataFolders) == kCachedCount - kLibraryEnsembles);

std::array<EPtr<IFileName>, kCachedCount> gFolders;

// The folder of the running program.
TStr ProgramFolderPath()
{
    char path[4096];
    // readlink does not end the text with a zero, so one byte is kept free for it.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return TStr();
    path[n] = '\0';
    const TStr program = MakeStr(path);
    const int slash = program.FindChar('/', false);
    return program.Mid(0, slash == 0 ? 1 : slash);
}

// The folder under the user's data folder, made with the folders above it
// when missing (empty when there is no data folder).
TStr DataSubfolder(const char* leaf)
{
    const TStr data = UserDataFolderPath();
    if (data.IsEmpty())
        return data;
    const TStr folder = data + MakeStr("/") + MakeStr(leaf);
    MakeFolderPath(folder);
    return folder;
}

TStr CachedFolderPath(TCachedFolder which)
{
    switch (which) {
    case kTemp: return PrivateTempFolder();
    case kProgram: return ProgramFolderPath();
    default: return DataSubfolder(kUserDataFolders[which - kLibraryEnsembles]);
    }
}

IFileName* CachedFolder(TCachedFolder which)
{
    // A reference to the slot, so the new object stays cached. The path is worked out once; a
    // later change to the environment has no effect until the slot is released. Callers get a
    // borrowed pointer.
    EPtr<IFileName>& folder = gFolders[which];
    if (!folder) {
        folder.Reset(NewFileName());
        if (folder)
            folder->SetFolder(CachedFolderPath(which));
    }
    return folder.Get();
}

} // namespace

TStr UserDataFolderPath()
{
    // Relative values are passed over here and for HOME, as they would depend on the working
    // directory. An empty result tells callers that there is no data folder.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        return MakeStr(data) + MakeStr("/Quorvel");
    const char* home = std::getenv("HOME");
    if (!home || *home != '/')
        return TStr();
    return MakeStr(home) + MakeStr("/.local/share/Quorvel");
}

bool MakeFolderPath(const TStr& folder)
{
    if (folder.IsEmpty() || folder.Std()[0] != '/')
        return false;
    std::error_code error;
    std::filesystem::create_directories(folder.Std(), error);
    // The final test decides, not the error from creating: a folder that already exists is a
    // success, and a plain file in its place is a failure.
    return std::filesystem::is_directory(folder.Std(), error);
}

std::vector<TStr> MakeUserDataFolders()
{
    std::vector<TStr> missing;
    const TStr data = UserDataFolderPath();
    if (data.IsEmpty())
        return {MakeStr("$XDG_DATA_HOME/Quorvel")};
    for (const char* leaf : kUserDataFolders) {
        const TStr folder = data + MakeStr("/") + MakeStr(leaf);
        // "Audio" stands twice in the list, so the search keeps a failed folder from being
        // reported twice.
        if (!MakeFolderPath(folder) && std::find(missing.begin(), missing.end(), folder) == missing.end())
            missing.push_back(folder);
    }
    return missing;
}

IFileName* TempFolder() { return CachedFolder(kTemp); }
IFileName* ProgramFolder() { return CachedFolder(kProgram); }
IFileName* LibraryEnsemblesFolder() { return CachedFolder(kLibraryEnsembles); }
IFileName* LibraryInstrumentsFolder() { return CachedFolder(kLibraryInstruments); }
IFileName* LibraryMacrosFolder() { return CachedFolder(kLibraryMacros); }
IFileName* AudioFolder() { return CachedFolder(kAudio); }
IFileName* AkaiFolder() { return CachedFolder(kAkai); }
// Goes past the cache, so it gives the default even after the object from AkaiFolder has been
// pointed elsewhere.
TStr DefaultAkaiFolderPath() { return CachedFolderPath(kAkai); }
IFileName* TableFolder() { return CachedFolder(kTable); }
IFileName* ImageFolder() { return CachedFolder(kImage); }

void ReleaseFolderObjects()
{
    // Pointers handed out earlier become invalid here; the next request builds a new object.
    for (EPtr<IFileName>& folder : gFolders)
        folder.Reset();
}

} // namespace qv
