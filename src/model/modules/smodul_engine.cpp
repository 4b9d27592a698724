// What a module does with its engine memory block: creating it, changing its
// voice count, taking it out of the engine, and the pending rebuild root.
#include "base/message.h"
#include "model/modules/engineedit.h"
#include "model/modules/mem.h"
#include "model/modules/modulehost.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"
#include "model/views/views.h"

namespace qv {

void TSModul::CreateEngineMemory(TEngineEdit* edit)
{
    const TModuleDescriptor* d = GetDescriptor();
    if (!d)
        return;
    TMem* block = nullptr;
    if (IsType(types::kXY)) {
        if (TMemXY* xy = TMemXY::AllocXY()) {
            xy->InitXY();
            block = &xy->mBase;
        }
    } else {
        block = TMem::Alloc();
    }
    if (!block) {
        ReportEngineShortage(edit);
        return;
    }
    int voices = (d->monoOnly || !mpInstr) ? 1 : mpInstr->GetVoices();
    block->Init(this, d->signalSlots, d->stateWords, d->eventOutputSlots, voices);
    if (d->eventOutputSlots > 0 && !block->mpNumTargets) {
        // Its fan-outs could not be made: no block.
        ReportEngineShortage(edit);
        block->FreeAll();
        TMem::Free(block);
        return;
    }
    mpMem = block;
    UpdateRateFactor();
}

bool TSModul::ChangeVoices(int voices)
{
    if (!mpMem)
        return true;
    int target = ResolveVoiceCount(mpMem->mNumVoices, voices, IsMonoSwitch(), IsVoiceSpreader());
    if (target == 0)
        return true;
    if (!mpEnsemble || mpEnsemble->IsAudioStopped()) {
        // The next rebuild gives the block fresh voice data when the module
        // becomes active again.
        FreeEngineMemory(kInPlace);
        if (mpEnsemble)
            mpEnsemble->DetachModule(this);
        SetInactive();
        mpMem->mNumVoices = target;
        return true;
    }
    TMem* fresh = mpMem->CloneForVoices(target);
    if (!fresh)
        return false;
    if (IsType(types::kEventMult3) || IsType(types::kEventMult2) || IsType(types::kEventMult4))
        fresh->FillSlots(1, 4, 1.0f); // the neutral factors of the stored inputs
    if (!mpEnsemble->QueueMemExchange(fresh, this))
        return false;
    for (int i = 0; i < mNumInPorts; ++i)
        if (mpInPorts[i])
            mpInPorts[i]->SetRebindFlag(true);
    MarkOutputTargets();
    return true;
}

void TSModul::FreeEngineMemory(TEngineEdit* edit)
{
    if (!mpMem)
        return;
    TSModul* top = GetTopModule();
    if (!IsCategory(kCategorySwitch))
        top->RemoveEventTarget(edit, mpMem);
    if ((IsCategory(kCategorySwitch) || IsCategory(kCategorySource)) && mpInstr)
        mpInstr->RemoveSourceBlock(edit, mpMem);
    UnbindOutputs(edit);
    // Beside the running engine the block is read until the edit is installed.
    if (edit && !IsInactive()) {
        edit->FreeVoiceDataLater(*this);
        return;
    }
    if (!IsInactive())
        ResetDisplayValue();
    mpMem->FreeVoiceData();
}

void TSModul::RemoveEventTarget(TEngineEdit* edit, const TMem* block)
{
    if (mpMem)
        mpMem->RemoveEventTargets(edit, block);
    for (int i = 0; i < mNumChildren; ++i)
        mpChildren[i]->RemoveEventTarget(edit, block);
}

void TSModul::UnbindInputsFrom(TEngineEdit* edit, const float* signal)
{
    if (mpMem)
        mpMem->UnbindInput(edit, signal);
    for (int i = 0; i < mNumChildren; ++i)
        mpChildren[i]->UnbindInputsFrom(edit, signal);
}

void TSModul::UnbindOutputs(TEngineEdit* edit)
{
    if (!mpMem)
        return;
    TSModul* top = GetTopModule();
    for (int i = 0; i < mNumOutPorts; ++i) {
        TOutPort* out = mpOutPorts[i];
        if (!out || out->mIndex < 0 || out->mIndex >= mpMem->mNumValues)
            continue;
        if (const float* signal = VoiceView(edit, *mpMem).SlotSignal(out->mIndex))
            top->UnbindInputsFrom(edit, signal);
    }
}

void TSModul::MarkOutputTargets()
{
    TInPort* targets[kMaxWires];
    for (int i = 0; i < mNumOutPorts; ++i) {
        if (!mpOutPorts[i])
            continue;
        int count = 0;
        mpOutPorts[i]->CollectTargets(targets, count);
        for (int t = 0; t < count; ++t)
            targets[t]->SetRebindFlag(true);
    }
}

void TSModul::MarkTopRebuildRoot(bool on)
{
    if (!mpEnsemble)
        return;
    TSModul* top = GetTopModule();
    if (on && !mpEnsemble->GetRebuildRoot())
        mpEnsemble->SetRebuildRoot(top);
    else if (!on && mpEnsemble->GetRebuildRoot() == top)
        mpEnsemble->SetRebuildRoot(nullptr);
}

// A lamp goes dark and a meter shows nothing (a value below its range) when
// the engine memory behind them goes away.
void TSModul::ResetDisplayValue()
{
    if (!mpMem || !mpMem->mpValues)
        return;
    bool lamp = IsType(types::kLamp) || IsType(types::kLampAlias);
    bool meter = IsType(types::kLevelLamp) || IsType(types::kMeter) || IsType(types::kLevelMeter);
    if (lamp && mpMem->mNumValues > 0)
        mpMem->Value(0, 0) = 0.0f;
    else if (meter && mpMem->mNumValues > 1)
        mpMem->FillSlots(1, 1, mpMem->mMin - 1.0f);
    else
        return;
    InvalidateControlViews();
}

} // namespace qv
