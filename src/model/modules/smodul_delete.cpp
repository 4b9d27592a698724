// Removing modules from the tree, and the passes over the whole tree that the
// engine rebuild and the window layout use.
#include "base/shortagemessage.h"
#include "model/modules/mem.h"
#include "model/modules/modulehost.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"
#include "model/views/views.h"

namespace qv {

namespace {

// Inputs store their wires' source as (child index, output index) so that
// wires survive a file; after children or outputs moved down, the stored
// indices of every wire leaving `out` are taken again from where it now is.
void RenumberWiresFrom(TOutPort* out)
{
    TSModul* source = out->mpMod;
    int portIndex = out->GetIndex();
    for (int t = 0; t < out->mNumConnections; ++t) {
        TInPort* in = out->mpTargets[t];
        TSModul* parent = in->mpMod->mpParent;
        int modIndex = parent ? parent->GetChildIndex(source) : -1;
        for (int k = 0; k < in->mNumConnections; ++k) {
            if (in->mpSources[k] != out)
                continue;
            in->mSourceModIndex[k] = modIndex;
            in->mSourcePortIndex[k] = portIndex;
        }
    }
}

} // namespace

void TSModul::RenumberOutgoingWires()
{
    for (int i = 0; i < mNumOutPorts; ++i)
        if (mpOutPorts[i])
            RenumberWiresFrom(mpOutPorts[i]);
}

void TSModul::DeleteModule(TSModul* m, bool quiet)
{
    if (!m || m == this)
        return;
    DeleteDescendant(m, quiet);
}

bool TSModul::DeleteDescendant(TSModul* m, bool quiet)
{
    int slot = GetChildIndex(m);
    if (slot >= 0) {
        DeleteChildAt(slot, quiet);
        return true;
    }
    for (int i = 0; i < mNumChildren; ++i)
        if (mpChildren[i]->DeleteDescendant(m, true))
            return true;
    return false;
}

void TSModul::DeleteChildAt(int slot, bool quiet)
{
    DiscardChild(mpChildren[slot]);
    RemoveChildSlot(slot);
    // The child is gone: a window that cannot redraw for want of memory
    // does so with its next redraw, and the deletion stands.
    if (mpStructWnd && !quiet)
        RunUserEdit([this] { mpStructWnd->Refresh(); }, TShortageTold::Never);
}

// Takes a child (in the child slots or only just made for them) apart and
// deletes it; the caller frees its slot.
void TSModul::DiscardChild(TSModul* m)
{
    // The properties window lets go of every module of the subtree, however
    // deep, before any of them is freed: its pages would otherwise write
    // into a freed module at the user's next edit.
    if (mpEnsemble)
        mpEnsemble->CloseProperties(m);
    m->CutAllWires();
    // The audio thread may still run the block or the instrument: the
    // ensemble frees them, and the module with its block, after the next
    // rebuild. An instrument read from an old file may share its parent's
    // engine instrument: that one stays.
    if (mpEnsemble && m->IsCategory(kCategoryInstrument) && m->mpInstr && m->mpInstr != mpInstr)
        mpEnsemble->DeleteInstrLater(m->mpInstr);
    if (mpEnsemble && m->mpMem)
        mpEnsemble->DeleteMemLater(m->mpMem, m->mpCurveTable);
    m->mpCurveTable = nullptr;
    IBase::Delete(m->mpStructWnd);
    m->mpStructWnd = nullptr;
    IBase::Delete(m->mpPanelWnd);
    m->mpPanelWnd = nullptr;
    // Each module of the subtree drops its own views as it is discarded,
    // children before their parent: one visit per view, however deep.
    while (m->mNumChildren > 0)
        m->DeleteChildAt(0, true);
    m->DropPanelView();
    m->DropEnsembleView();
    m->Deselect();
    bool terminal = m->IsCategory(kCategoryInTerminal) || m->IsCategory(kCategoryOutTerminal);
    if (terminal && GetChildIndex(m) >= 0)
        RemoveTerminalPort(m);
    IBase::Delete(m->mpModView);
    m->mpModView = nullptr;
    const TModuleDescriptor* d = m->GetDescriptor();
    if (d && d->controlKind != kControlNone)
        UnregisterControl(m);
    if (mpNewChild == m)
        mpNewChild = nullptr;
    // An instrument's module tells its instrument that it goes, and the
    // instrument waits longer than any block; other modules wait for theirs.
    if (mpEnsemble && !m->IsCategory(kCategoryInstrument))
        mpEnsemble->DeleteModuleLater(m);
    else
        IBase::Delete(m);
}

void TSModul::CutAllWires()
{
    for (int i = 0; i < mNumOutPorts; ++i)
        if (mpOutPorts[i])
            mpOutPorts[i]->DisconnectAll();
    for (int i = 0; i < mNumInPorts; ++i)
        if (mpInPorts[i])
            mpInPorts[i]->DisconnectAll();
}

// The port that a deleted In or Out terminal stood for goes; the ports above
// it move down one slot and the terminals that stand for them follow.
void TSModul::RemoveTerminalPort(TSModul* terminal)
{
    bool isIn = terminal->IsCategory(kCategoryInTerminal);
    int index = terminal->mPortIndex;
    int& count = isIn ? mNumInPorts : mNumOutPorts;
    if (index < 0 || index >= count)
        return;
    if (isIn) {
        delete mpInPorts[index];
        for (int i = index; i + 1 < count; ++i)
            mpInPorts[i] = mpInPorts[i + 1];
        mpInPorts[count - 1] = nullptr;
    } else {
        delete mpOutPorts[index];
        for (int i = index; i + 1 < count; ++i)
            mpOutPorts[i] = mpOutPorts[i + 1];
        mpOutPorts[count - 1] = nullptr;
    }
    --count;
    for (int i = 0; i < mNumChildren; ++i) {
        TSModul* child = mpChildren[i];
        if (child != terminal && child->IsCategory(terminal->mCategory) && child->mPortIndex > index)
            --child->mPortIndex;
    }
    if (!isIn)
        for (int i = index; i < mNumOutPorts; ++i)
            RenumberWiresFrom(mpOutPorts[i]);
    if (mpParent)
        RebuildBoxView();
}

void TSModul::RemoveChildSlot(int slot)
{
    for (int i = slot; i + 1 < mNumChildren; ++i)
        mpChildren[i] = mpChildren[i + 1];
    mpChildren[--mNumChildren] = nullptr;
    for (int i = slot; i < mNumChildren; ++i)
        mpChildren[i]->RenumberOutgoingWires();
}

void TSModul::UnregisterControl(TSModul* control)
{
    for (TSModul* owner : {GetInstrumentModule(), GetTopModule()}) {
        auto& list = owner->mControls;
        std::erase(list, control);
    }
}

void TSModul::RebindInputs()
{
    if (!IsVoiceSpreader() && (mpMem || IsCategory(kCategoryInstrument)))
        for (int i = 0; i < mNumInPorts; ++i)
            if (mpInPorts[i])
                mpInPorts[i]->CheckConnection();
    for (int i = 0; i < mNumChildren; ++i)
        mpChildren[i]->RebindInputs();
}

void TSModul::StoreWindowStates()
{
    if (IsContainer()) {
        mPanelStamp = mpPanelWnd ? mpPanelWnd->GetActivationStamp() : 0;
        mStructStamp = mpStructWnd ? mpStructWnd->GetActivationStamp() : 0;
        // An open window's place is the module's only when it closes: a file
        // written now takes it from the window.
        if (mpPanelWnd)
            mpPanelWnd->StorePlacement();
        if (mpStructWnd)
            mpStructWnd->StorePlacement();
    }
    for (int i = 0; i < mNumChildren; ++i)
        mpChildren[i]->StoreWindowStates();
}

} // namespace qv
