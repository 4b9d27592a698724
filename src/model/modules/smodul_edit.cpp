// Editing states of modules: mute, mono and poly, solo and selection.
#include "base/message.h"
#include "base/shortagemessage.h"
#include "model/modules/engineside.h"
#include "model/modules/modulehost.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"
#include "model/views/views.h"

#include <new>
#include <utility>
#include <vector>

namespace qv {

namespace {

bool IsAudioOut(const TSModul* m)
{
    return m->IsType(types::kAudioOut) || m->IsType(types::kOldAudioOut1) || m->IsType(types::kOldAudioOut2) || m->IsType(types::kOldAudioOut3);
}

TSModul* FindAudioOut(TSModul* m)
{
    if (IsAudioOut(m))
        return m;
    for (int i = 0; i < m->mNumChildren; ++i)
        if (TSModul* found = FindAudioOut(m->mpChildren[i]))
            return found;
    return nullptr;
}

// The channel inputs of the Audio Out that carry a wire, each with the output
// at the other end of its first wire.
template <class Visit> void ForEachWiredChannel(TSModul* audioOut, Visit visit)
{
    for (int i = 0; i < audioOut->mNumInPorts; ++i) {
        TInPort* in = audioOut->mpInPorts[i];
        if (in && in->mKind == kPinMonoAudio && in->mNumConnections > 0 && in->mpSources[0])
            visit(in->mpSources[0]);
    }
}

void SetSoloBit(TSModul* m, bool on)
{
    if (!m)
        return;
    if (on)
        m->mFlags |= ModFlag::Solo;
    else
        m->mFlags &= ~ModFlag::Solo;
}

TSModul* ModuleOf(TOutPort* out) { return out ? out->mpMod : nullptr; }

} // namespace

// ---------------------------------------------------------------- mute

void TSModul::Mute()
{
    if (IsMuted())
        return;
    mFlags |= ModFlag::Mute;
    SetTerminalPortsMuted(true);
    RedrawModView();
    for (int i = 0; i < mNumChildren; ++i)
        mpChildren[i]->Mute();
}

void TSModul::Unmute()
{
    if (!IsMuted())
        return;
    mFlags &= ~ModFlag::Mute;
    SetTerminalPortsMuted(false);
    RedrawModView();
    for (int i = 0; i < mNumChildren; ++i)
        mpChildren[i]->Unmute();
}

// A terminal's own port and the container's port it stands for.
std::array<TPort*, 2> TSModul::TerminalPorts()
{
    if (IsCategory(kCategoryInTerminal))
        return {InPortAt(mpParent, mPortIndex), OutPortAt(this, 0)};
    if (IsCategory(kCategoryOutTerminal))
        return {OutPortAt(mpParent, mPortIndex), InPortAt(this, 0)};
    return {};
}

void TSModul::SetTerminalPortsMuted(bool on)
{
    for (TPort* port : TerminalPorts())
        if (port)
            on ? port->Mute() : port->Unmute();
}

// ---------------------------------------------------------------- mono and poly

namespace {

// The modules a switch to mono (poly) reaches from m: m when it is
// switchable and not switched so yet, and the children each reaches.
void CollectMonoSwitch(TSModul* m, bool mono, std::vector<TSModul*>& reached)
{
    const TModuleDescriptor* d = m->GetDescriptor();
    if (m->IsMonoSwitch() == mono || !d || !d->monoSwitchable)
        return;
    reached.push_back(m);
    for (int i = 0; i < m->mNumChildren; ++i)
        CollectMonoSwitch(m->mpChildren[i], mono, reached);
}

void SetMonoFlag(TSModul& m, bool mono)
{
    if (mono)
        m.mFlags |= ModFlag::Mono;
    else
        m.mFlags &= ~ModFlag::Mono;
}

// Marks the voice exchanges of the module that wait for a rebuild done:
// no edit holds them, and the next rebuild deletes them with their voice
// data. Answers how many there were.
int DropWaitingExchanges(IEngineSide* side, const TSModul* m)
{
    int count = 0;
    for (int i = 0; side && i < side->GetExchangeCount(); ++i)
        if (IMemExchange* e = side->GetExchange(i); e && !e->IsDone() && e->Module() == m) {
            e->MarkDone();
            ++count;
        }
    return count;
}

} // namespace

void TSModul::SetMono() { SwitchMono(true); }

void TSModul::SetPoly() { SwitchMono(false); }

// The blocks go to their new counts together or not at all, as an
// instrument's voice change does: a block left at the old count under a
// switched module would be read past its end by the kernels.
bool TSModul::SwitchMono(bool mono)
{
    mMonoSwitchAwaitsRebuild = false;
    // However many blocks ran short, and whoever noticed, the user is told once.
    TOneShortageMessage shortage;
    std::vector<TSModul*> reached;
    bool changed = true;
    try {
        CollectMonoSwitch(this, mono, reached);
    } catch (const std::bad_alloc&) {
        reached.clear();
        changed = false;
    }
    for (TSModul* m : reached) {
        SetMonoFlag(*m, mono);
        m->SwitchPortKinds(mono);
    }
    for (size_t i = 0; changed && i < reached.size(); ++i) {
        TSModul& m = *reached[i];
        changed = m.ChangeVoices(mono || !m.mpInstr ? 1 : m.mpInstr->GetVoices());
    }
    IEngineSide* side = EngineSideOf(this);
    for (TSModul* m : reached) {
        if (!changed) {
            SetMonoFlag(*m, !mono);
            m->SwitchPortKinds(!mono);
            DropWaitingExchanges(side, m);
        } else {
            m->mMonoSwitchAwaitsRebuild = true;
            m->RedrawModView();
        }
    }
    // The user is told of every switch that did not go through.
    if (!changed && !shortage.RanShort())
        ShowOutOfMemory();
    shortage.ShowHeld();
    return changed;
}

void TSModul::SettleMonoSwitch(bool rebuildRanShort)
{
    if (!std::exchange(mMonoSwitchAwaitsRebuild, false))
        return;
    // A rebuild that ran short installed none of its exchanges, nor the
    // switched ports: the switch goes back for good, so that the user, told
    // of the shortage, finds the module as the engine runs it, and no later
    // rebuild makes the switch behind the user's back.
    if (rebuildRanShort) {
        DropWaitingExchanges(EngineSideOf(this), this);
        const bool mono = IsMonoSwitch();
        SetMonoFlag(*this, !mono);
        SwitchPortKinds(!mono);
        RedrawModView();
    }
}

// Every port of the module takes the mono (poly) kind; a terminal also
// switches the container's port it stands for.
void TSModul::SwitchPortKinds(bool mono)
{
    auto kind = [mono](TPort* port) {
        if (port)
            mono ? port->MakeMonoKind() : port->MakePolyKind();
    };
    for (int i = 0; i < mNumInPorts; ++i)
        kind(mpInPorts[i]);
    for (int i = 0; i < mNumOutPorts; ++i)
        kind(mpOutPorts[i]);
    kind(TerminalPorts()[0]);
}

// ---------------------------------------------------------------- solo

void TSModul::Solo()
{
    if (!mpParent || IsSolo())
        return;
    TSModul* top = GetTopModule();
    top->UnsoloTree();
    TSModul* audioOut = FindAudioOut(top);
    if (!audioOut)
        return;
    // The channels fall silent except for what the solo outputs feed them.
    ForEachWiredChannel(audioOut, [](TOutPort* source) { source->SetExcluded(); });
    TOutPort* a = nullptr;
    TOutPort* b = nullptr;
    if (!IsContainer()) {
        a = OutPortAt(this, 0);
        b = OutPortAt(this, 1);
    } else {
        for (int i = 0; i < mNumChildren; ++i) {
            TSModul* child = mpChildren[i];
            if (!child->IsCategory(kCategoryOutTerminal) ||
                (child->mPortIndex != 0 && child->mPortIndex != 1))
                continue;
            TInPort* in = InPortAt(child, 0);
            TOutPort* source = in ? in->GetFirstSource() : nullptr;
            (child->mPortIndex == 0 ? a : b) = source;
            break;
        }
    }
    if (mpEnsemble)
        mpEnsemble->SetSoloOutputs(a, b);
    mSoloA = a;
    mSoloB = b;
    SetSoloBit(ModuleOf(a), true);
    SetSoloBit(ModuleOf(b), true);
    SetSoloBit(this, true);
    SetSoloBit(audioOut, true);
}

void TSModul::Unsolo()
{
    if (!IsSolo())
        return;
    TSModul* audioOut = FindAudioOut(GetTopModule());
    if (audioOut)
        ForEachWiredChannel(audioOut, [](TOutPort* source) { source->ClearExcluded(); });
    if (mpEnsemble)
        mpEnsemble->SetSoloOutputs(nullptr, nullptr);
    // Both solo modules lose the mark, so that none stays a sink afterwards.
    SetSoloBit(ModuleOf(mSoloA), false);
    SetSoloBit(ModuleOf(mSoloB), false);
    mSoloA = nullptr;
    mSoloB = nullptr;
    SetSoloBit(this, false);
    SetSoloBit(audioOut, false);
}

void TSModul::UnsoloTree()
{
    Unsolo();
    for (int i = 0; i < mNumChildren; ++i)
        mpChildren[i]->UnsoloTree();
}

// ---------------------------------------------------------------- selection

void TSModul::Select()
{
    if (mSelected)
        return;
    mSelected = 1;
    RedrawModView();
    InvalidateControlViews();
    if (mpModView)
        SetWireHighlights(true);
}

void TSModul::Deselect()
{
    if (!mSelected && !mHighlighted)
        return;
    mSelected = 0;
    mHighlighted = 0;
    RedrawModView();
    InvalidateControlViews();
    SetWireHighlights(false);
}

// The wires into the module and out of its outputs.
void TSModul::SetWireHighlights(bool on)
{
    for (int i = 0; i < mNumInPorts; ++i)
        if (TInPort* in = mpInPorts[i])
            for (int k = 0; k < in->mNumConnections; ++k)
                if (in->mpWires[k])
                    in->mpWires[k]->SetHighlight(on);
    for (int i = 0; i < mNumOutPorts; ++i)
        if (TOutPort* out = mpOutPorts[i])
            for (int k = 0; k < out->mNumConnections; ++k)
                if (out->mpWires[k])
                    out->mpWires[k]->SetHighlight(on);
}

void TSModul::SetHighlighted(bool on)
{
    if (mHighlighted == int(on))
        return;
    mHighlighted = on;
    if (!mSelected)
        mpEnsPanelView->InvalidateBody();
}

void TSModul::DeselectAll()
{
    Deselect();
    for (int i = 0; i < mNumChildren; ++i)
        mpChildren[i]->DeselectAll();
}

TSModul* TSModul::GetSelectedModule()
{
    TSModul* found = nullptr;
    bool several = false;
    FindSelected(found, several);
    return several ? nullptr : found;
}

void TSModul::FindSelected(TSModul*& found, bool& several)
{
    if (mSelected) {
        if (found) {
            several = true;
            return;
        }
        found = this;
    }
    for (int i = 0; i < mNumChildren && !several; ++i)
        mpChildren[i]->FindSelected(found, several);
}

IModuleInstr* TSModul::GetSelectionInstrument()
{
    bool any = false;
    bool mixed = false;
    IModuleInstr* instr = nullptr;
    CollectSelectionInstrument(instr, any, mixed);
    if (!any)
        return mpInstr;
    return mixed ? nullptr : instr;
}

void TSModul::CollectSelectionInstrument(IModuleInstr*& instr, bool& any, bool& mixed)
{
    if (mSelected) {
        if (any && instr != mpInstr) {
            mixed = true;
            return;
        }
        any = true;
        instr = mpInstr;
    }
    for (int i = 0; i < mNumChildren && !mixed; ++i)
        mpChildren[i]->CollectSelectionInstrument(instr, any, mixed);
}

} // namespace qv
