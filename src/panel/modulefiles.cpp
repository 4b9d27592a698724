/*
 * Saves modules to files and carries them between windows through one clipboard file, which comes
 * from the ensemble's host. Saving and copying first search the module trees for audio ports and
 * refuse before anything is written; a write that throws ends in a message here and does not reach
 * the caller. Pasting reads the file into the target, then rebuilds the engine's lists and takes
 * the new modules out again if that rebuild reported a shortage.
 */
#include "panel/modulefiles.h"

#include "base/filemessages.h"
#include "base/filename.h"
#include "base/message.h"
#include "base/settings.h"
#include "base/shortagemessage.h"
#include "base/stringtable.h"
#include "model/ensemble/apphost.h"
#include "model/ensemble/audioport.h"
#include "model/ensemble/ensemble.h"
#include "model/files/ensfile.h"
#include "model/modules/smodul.h"

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

constexpr int kMsgAudioPortModules = 20029;

// Null when the module has no ensemble or the ensemble no host; copy and paste then do nothing.
IFileName* ClipboardFile(const TSModul& any)
{
    TEnsemble* ensemble = EnsembleOf(&any);
    IQuorvel* host = ensemble ? ensemble->GetHost() : nullptr;
    return host ? host->ClipboardFile() : nullptr;
}

// Inside a catch block: what could not be written, then why.
void ShowWriteError(IFileName& name)
{
    TMessage message(MakeStr(FindResString(kMsgCannotWrite)));
    message.SetArg(1, name.GetPath());
    ShowMessageOk(TMessage(message.Text() + MakeStr("\n") + CaughtErrorText()));
}

} // namespace

bool HoldsAudioPort(const TSModul& m)
{
    if (m.IsAnyOf({types::kAudioIn, types::kAudioOut}))
        return true;
    // The search goes down through all levels, so a port inside an instrument inside a macro
    // counts too, and it stops at the first one found.
    for (int i = 0; i < m.mNumChildren; ++i)
        if (HoldsAudioPort(*m.GetChild(i)))
            return true;
    return false;
}

bool IsStartingPointName(const TStr& name)
{
    return name == MakeStr(kStartingMacroName) || name == MakeStr(kStartingInstrumentName);
}

TStr SuggestedFileName(const TSModul& module, const IFileName& file)
{
    // A name other than a starting point's is returned without looking in the folder, even if a
    // file there already has it.
    if (!IsStartingPointName(module.mName))
        return module.mName;
    const TStr base = MakeStr(module.IsCategory(kCategoryInstrument) ? "My Instrument" : "My Macro");
    // Names are tried on a copy, which takes over folder and type and leaves the caller's file
    // name as it was.
    EPtr<IFileName> probe(NewFileName());
    probe->CopyFrom(file);
    for (int n = 1;; ++n) {
        const TStr name = n == 1 ? base : FormatStr("%s %d", base.CStr(), n);
        probe->SetName(name);
        if (!probe->Exists())
            return name;
    }
}

void SaveWindowModuleAs(TSModul& windowModule)
{
    if (!HoldsAudioPort(windowModule)) {
        SaveModuleAs(windowModule);
        return;
    }
    TSModul* selected = windowModule.GetSelectedModule();
    // Testing the selection for ports here leads to the message below, which says what to select,
    // instead of the plain refusal in SaveModuleAs.
    if (selected && selected->IsContainer() && !HoldsAudioPort(*selected)) {
        SaveModuleAs(*selected);
        return;
    }
    ShowMessageOk(TMessage{MakeStr("Select the macro or instrument to save, then choose Save Window As again.\n"
                                   "The ensemble's own window holds Audio In and Audio Out, which no macro or "
                                   "instrument file can hold.")});
}

void SaveModuleAs(TSModul& module)
{
    if (HoldsAudioPort(module)) {
        ShowMessageId(kMsgAudioPortModules);
        return;
    }
    const bool instrument = module.IsCategory(kCategoryInstrument);
    EPtr<IFileName> name(NewFileName());
    IFileName* library = instrument ? LibraryInstrumentsFolder() : LibraryMacrosFolder();
    name->SetFolder(RegistryReadStrId(instrument ? kSettingInstrDir : kSettingMacroDir,
                                      library ? library->GetFolder() : TStr()));
    name->SetType(instrument ? kFileInstrument : kFileMacro);
    // Folder and type must be set before this call, because the suggestion checks for existing
    // files with a copy of this name.
    name->SetName(SuggestedFileName(module, *name));
    if (!name->AskSave(MakeStr(instrument ? "Save Instrument" : "Save Macro"), nullptr, name->GetType()))
        return;
    // A starting point saved under a name of the user's takes that name, on
    // its box and in the file, so that the file inserts as what it was saved as.
    const TStr before = module.mName;
    // The rename comes before the write so that the file carries the new name; if the write
    // throws, the catch block puts the old name back.
    if (IsStartingPointName(before))
        module.mName = name->GetName(0);
    try {
        WriteModuleFile(module, *name);
    } catch (...) {
        module.mName = before;
        ShowWriteError(*name);
        return;
    }
    module.RedrawModView();
    // The module now belongs to the file it was saved as (its Properties' File).
    if (module.mpFileName)
        module.mpFileName->CopyFrom(*name);
    if (module.mpEnsemble)
        module.mpEnsemble->UpdateProperties(&module);
}

// The clipboard file can live in a folder others write to: one that is
// not the user's own is never taken.
bool IsForeign(IFileName& file)
{
    // A file that cannot be examined, such as a missing one, does not count as foreign, so a paste
    // still goes on to the reader.
    struct stat status;
    return ::stat(file.GetPath().CStr(), &status) == 0 && (!S_ISREG(status.st_mode) || status.st_uid != ::getuid());
}

bool CanPasteModules(TSModul& any)
{
    IFileName* file = ClipboardFile(any);
    return file && file->Exists() && !IsForeign(*file);
}

bool CopyModules(TSModul& any, const std::vector<TSModul*>& modules)
{
    IFileName* file = ClipboardFile(any);
    if (!file || modules.empty())
        return false;
    // Every module is checked before the write starts, so a refused copy leaves the clipboard file
    // as it was.
    for (const TSModul* m : modules)
        if (HoldsAudioPort(*m)) {
            ShowMessageId(kMsgAudioPortModules);
            return false;
        }
    try {
        WriteModuleGroupFile(modules, *file);
        return true;
    } catch (...) {
        ShowWriteError(*file);
        return false;
    }
}

std::vector<TSModul*> PasteModules(TSModul& target, int undoKind, const std::function<void(TSModul& group)>& place)
{
    // A file gone since the menu offered Paste is the reader's to report.
    IFileName* file = ClipboardFile(target);
    if (!file || IsForeign(*file))
        return {};
    std::vector<TSModul*> pasted = target.PasteChildrenFromFile(*file, undoKind, place);
    // After a failed rebuild the listed modules have been deleted from the target, so the caller
    // must not get their pointers.
    if (!pasted.empty() && !RebuildTakingNew(target, pasted))
        pasted.clear();
    return pasted;
}

bool RebuildTakingNew(TSModul& root, std::span<TSModul* const> added)
{
    TEnsemble* ensemble = EnsembleOf(&root);
    if (!ensemble)
        return true;
    // The shortage count is compared before and after the rebuild: a changed count means that
    // memory ran short on the way.
    const int shortages = ShortagesReported();
    ensemble->RebuildLists(&root);
    if (ShortagesReported() == shortages)
        return true;
    for (TSModul* m : added)
        root.DeleteModule(m, false);
    return false;
}

void PlaceGroup(TSModul& group, TPoint TSModul::*point, TPoint at, bool controlsOnly)
{
    std::vector<TSModul*> moved;
    for (int i = 0; i < group.mNumChildren; ++i) {
        TSModul* m = group.GetChild(i);
        const TModuleDescriptor* d = m->GetDescriptor();
        if (!controlsOnly || (d && d->controlKind != kControlNone))
            moved.push_back(m);
    }
    // The first element is read below, so an empty selection has to leave here; with controlsOnly
    // that is a group without panel controls.
    if (moved.empty())
        return;
    // The corner takes the smallest x and the smallest y separately, so it may be no module's own
    // point. Points (30, 50) and (80, 20) give the corner (30, 20); with `at` (10, 10) they move
    // to (10, 40) and (60, 10).
    TPoint corner = (*moved.front()).*point;
    for (const TSModul* m : moved)
        corner = {std::min(corner.x, (m->*point).x), std::min(corner.y, (m->*point).y)};
    for (TSModul* m : moved)
        m->*point = {(m->*point).x - corner.x + at.x, (m->*point).y - corner.y + at.y};
}

} // namespace qv
