// The ensemble's side of its undo history: snapshots are ensemble files that
// keep the module serials, restored by opening them like any ensemble file.
#include "base/shortagemessage.h"
#include "model/ensemble/apphost.h"
#include "model/ensemble/ensemble.h"
#include "model/files/ensfile.h"
#include "model/modules/smodul.h"

namespace qv {

// A snapshot keeps the open windows too: a session restored from it opens them.
void TEnsemble::WriteSnapshot(IFileName& name)
{
    if (mpTop)
        mpTop->StoreWindowStates();
    WriteEnsembleFile(*this, name, true);
}

// The tree the step replaced keeps its windows until the next rebuild tick,
// where the host shows the step's tree first: closing and opening windows
// is the widget toolkit's work, which no allocation failing inside it
// survives, and memory may have run short to the end of the step.
bool TEnsemble::OpenSnapshot(IFileName& name) { return SwapInEnsembleFile(*this, name); }

void TEnsemble::SetUndoText(const TStr& text)
{
    mUndoText = text;
    if (mpHost)
        mpHost->SetUndoText(text);
}

void TEnsemble::SetRedoText(const TStr& text)
{
    mRedoText = text;
    if (mpHost)
        mpHost->SetRedoText(text);
}

void TEnsemble::SetUnchanged(bool unchanged)
{
    mUnchanged = unchanged;
    // The title and the tool box only show it: memory short there leaves
    // them as they were, not the edit that changed the ensemble undone.
    if (mpHost)
        RunUserEdit([this, unchanged] { mpHost->ShowUnsavedChanges(!unchanged); }, TShortageTold::Never);
    RefreshControlBox();
}

} // namespace qv
