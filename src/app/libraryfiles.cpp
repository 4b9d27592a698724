/*
 * Puts a first macro and a first instrument into the default library folders that have none.
 * WriteLibraryStartingPoints walks the table of starting points, searches each folder for a file
 * of the entry's type and, where none turns up, has the module built under scratch, saved and
 * deleted again. The tables hold what differs between the two kinds; the steps are shared.
 */
#include "app/libraryfiles.h"

#include "base/filename.h"
#include "base/geometry.h"
#include "base/notice.h"
#include "model/catalogue/catalogue.h"
#include "model/files/ensfile.h"
#include "model/modules/smodul.h"
#include "panel/modulefiles.h"

#include <filesystem>
#include <span>

namespace qv {

namespace {

struct TTerminal {
    TModuleType type;
    const char* name;
    TPoint at;
};

constexpr TTerminal kMacroTerminals[] = {
    {types::kInTerminalPolyAudio, "In L", {20, 40}},
    {types::kInTerminalPolyAudio, "In R", {20, 100}},
    {types::kOutTerminalPolyAudio, "Out L", {260, 40}},
    {types::kOutTerminalPolyAudio, "Out R", {260, 100}},
};
constexpr TTerminal kInstrumentTerminals[] = {
    {types::kOutTerminalPolyAudio, "Out L", {260, 40}},
    {types::kOutTerminalPolyAudio, "Out R", {260, 100}},
};

struct TStartingPoint {
    IFileName* (*folder)();
    int fileType;
    TModuleType type;
    const char* name;
    std::span<const TTerminal> terminals;
};

const TStartingPoint kStartingPoints[] = {
    {LibraryMacrosFolder, kFileMacro, types::kMacro, kStartingMacroName, kMacroTerminals},
    {LibraryInstrumentsFolder, kFileInstrument, types::kInstrument, kStartingInstrumentName, kInstrumentTerminals},
};

// Whether the folder or one below it holds a file of the type.
bool HoldsFileOf(const TStr& folder, int fileType)
{
    namespace fs = std::filesystem;
    // Errors land in this variable instead of being thrown. A folder that does not exist or cannot
    // be opened leaves the loop unentered and so counts as holding no file of the type.
    std::error_code error;
    EPtr<IFileName> name(NewFileName());
    for (fs::recursive_directory_iterator it(folder.Std(), error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error))
            continue;
        name->SetPath(MakeStr(it->path().c_str()));
        if (name->GetType() == fileType)
            return true;
    }
    return false;
}

// A terminal named before it is built: its port takes its name.
void AddTerminal(TSModul& owner, const TTerminal& terminal)
{
    owner.SetType(terminal.type);
    // The child is picked up from mpNewChild after SetType; null means there is nothing to name or
    // build.
    TSModul* made = owner.mpNewChild;
    if (!made)
        return;
    made->mName = MakeStr(terminal.name);
    if (owner.BuildNewModule(0))
        made->mPos = terminal.at;
}

void WriteStartingPoint(TSModul& scratch, const TStartingPoint& start, IFileName& name)
{
    TSModul* module = scratch.InsertModule(start.type, 0, false);
    if (!module)
        return;
    module->mName = MakeStr(start.name);
    for (const TTerminal& terminal : start.terminals)
        AddTerminal(*module, terminal);
    // Whatever the write throws stops here, so the module is still deleted from scratch below and
    // the next starting point gets its turn.
    try {
        WriteModuleFile(*module, name);
    } catch (...) {
        ShowNotice(MakeStr("The file ") + name.GetPath() + MakeStr(" could not be written."));
    }
    scratch.DeleteModule(module, true);
}

} // namespace

void WriteLibraryStartingPoints(TSModul& scratch)
{
    for (const TStartingPoint& start : kStartingPoints) {
        IFileName* folder = start.folder();
        if (!folder || folder->GetFolder().IsEmpty() || HoldsFileOf(folder->GetFolder(), start.fileType))
            continue;
        EPtr<IFileName> name(NewFileName());
        name->SetFolder(folder->GetFolder());
        // The same name goes to the file here and to the module in WriteStartingPoint.
        name->SetName(MakeStr(start.name));
        name->SetType(start.fileType);
        WriteStartingPoint(scratch, start, *name);
    }
}

} // namespace qv
