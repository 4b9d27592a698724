#include "model/modules/engineedit.h"

#include "model/instruments/instr.h"
#include "model/modules/engineside.h"
#include "model/modules/smodul.h"

namespace qv {

namespace {

std::atomic<TEngineEdit*> gRecording{nullptr};

} // namespace

TEngineEdit::TEngineEdit(THoldFkt hold, void* context) : mHold(hold), mpContext(context) {}

TEngineEdit::~TEngineEdit()
{
    StopRecording();
    if (IsInstalled())
        return;
    for (auto& [block, copy] : mCopies) {
        FreeInputs(copy.inputs);
        FreeFanOut(copy.fanOut, copy.block->mNumEventOuts);
    }
}

TEngineEdit* TEngineEdit::Recording()
{
    return IsAudioThread() ? nullptr : gRecording.load(std::memory_order_relaxed);
}

void TEngineEdit::HoldIfRecording()
{
    if (TEngineEdit* edit = Recording())
        edit->HoldEngine();
}

void TEngineEdit::StartRecording() { gRecording.store(this, std::memory_order_relaxed); }

void TEngineEdit::StopRecording()
{
    TEngineEdit* self = this;
    gRecording.compare_exchange_strong(self, nullptr, std::memory_order_relaxed);
}

const TEngineEdit::TCopy* TEngineEdit::Find(const TMem& block) const
{
    auto found = mCopies.find(&block);
    return found == mCopies.end() ? nullptr : &found->second;
}

TEngineEdit::TCopy& TEngineEdit::Copy(TMem& block)
{
    TCopy& copy = mCopies[&block];
    copy.block = &block;
    return copy;
}

const float** TEngineEdit::EditInputs(TMem& block)
{
    TCopy& copy = Copy(block);
    if (copy.fresh)
        return copy.fresh->mppInputs;
    if (copy.leaving)
        return nullptr;
    if (!copy.inputs && block.mppInputs)
        copy.inputs = CopyInputs(block);
    return copy.inputs;
}

TFanOut TEngineEdit::EditFanOut(TMem& block)
{
    TCopy& copy = Copy(block);
    if (!copy.fanOut.counts && block.mpNumTargets)
        copy.fanOut = CopyFanOut(block);
    return copy.fanOut;
}

const TMem& TEngineEdit::VoiceView(const TMem& block) const
{
    const TCopy* copy = Find(block);
    if (copy && copy->leaving)
        return copy->husk;
    return copy && copy->fresh ? *copy->fresh : block;
}

const float** TEngineEdit::InputsView(const TMem& block) const
{
    const TCopy* copy = Find(block);
    if (copy && (copy->fresh || copy->leaving))
        return VoiceView(block).mppInputs;
    return copy && copy->inputs ? copy->inputs : block.mppInputs;
}

TFanOut TEngineEdit::FanOutView(const TMem& block) const
{
    const TCopy* copy = Find(block);
    if (copy && copy->fanOut.counts)
        return copy->fanOut;
    return OwnFanOut(block);
}

// The exchange swaps the block's inputs array for the fresh one, so what was
// bound into a copy before is superseded, as it is when the exchange runs
// in place.
void TEngineEdit::Exchange(IMemExchange& exchange, TMem& block, TMem& fresh)
{
    TCopy& copy = Copy(block);
    FreeInputs(copy.inputs);
    copy.inputs = nullptr;
    copy.fresh = &fresh;
    mSteps.push_back({TStep::ExchangeVoices, &block, nullptr, &exchange, nullptr, nullptr});
}

void TEngineEdit::PushZero(TMem& block, TEventFkt handler)
{
    mSteps.push_back({TStep::Zero, &block, handler, nullptr, nullptr, nullptr});
}

void TEngineEdit::RaiseRestoring(IEngineSide& side)
{
    mSteps.push_back({TStep::Raise, nullptr, nullptr, nullptr, nullptr, &side});
}

void TEngineEdit::Resend(TSModul& module)
{
    mSteps.push_back({TStep::Resend, nullptr, nullptr, nullptr, &module, nullptr});
}

void TEngineEdit::LowerRestoring(IEngineSide& side)
{
    mSteps.push_back({TStep::Lower, nullptr, nullptr, nullptr, nullptr, &side});
}

// From here on the rebuild sees the block without voice data, as it would
// after freeing it in place.
void TEngineEdit::FreeVoiceDataLater(TSModul& module)
{
    TCopy& copy = Copy(*module.mpMem);
    copy.leaving = true;
    copy.husk = *module.mpMem;
    copy.husk.mpRateFactorVec = nullptr;
    copy.husk.mppInputs = nullptr;
    copy.husk.mpValues = nullptr;
    FreeInputs(copy.inputs);
    copy.inputs = nullptr;
    mLeaving.push_back(&module);
}

void TEngineEdit::HoldEngine()
{
    if (mHeld)
        return;
    StopRecording();
    mHeld = true;
    mHold(mpContext);
    Install();
}

// Audio thread at a block boundary, or the UI thread while no block runs.
void TEngineEdit::Install()
{
    for (auto& [key, copy] : mCopies) {
        TMem& block = *copy.block;
        if (copy.inputs) {
            copy.replaced = block.mppInputs;
            block.mppInputs = copy.inputs;
        }
        if (copy.fanOut.counts) {
            copy.replacedFanOut = OwnFanOut(block);
            block.mpNumTargets = copy.fanOut.counts;
            block.mppTargetFkts = copy.fanOut.fkts;
            block.mppTargetMems = copy.fanOut.mems;
        }
    }
    for (const TStep& step : mSteps)
        RunStep(step);
    mInstalled.store(true, std::memory_order_release);
}

void TEngineEdit::RunStep(const TStep& step)
{
    switch (step.kind) {
    case TStep::ExchangeVoices: step.exchange->Exchange(); return;
    case TStep::Zero:
        if (step.block->mpValues)
            for (int v = 0; v < step.block->mNumVoices; ++v)
                step.handler(step.block, v, 0.0f);
        return;
    case TStep::Raise: step.side->RaiseRestoringValues(); return;
    case TStep::Resend: InstrEngine().ResendValue(step.module); return;
    case TStep::Lower: step.side->LowerRestoringValues(); return;
    }
}

void TEngineEdit::Retire()
{
    if (!IsInstalled())
        return;
    for (auto& [block, copy] : mCopies) {
        FreeInputs(copy.replaced);
        FreeFanOut(copy.replacedFanOut, copy.block->mNumEventOuts);
    }
    mCopies.clear();
    for (TSModul* module : mLeaving) {
        module->ResetDisplayValue();
        if (module->mpMem)
            module->mpMem->FreeVoiceData();
    }
    mLeaving.clear();
    mSteps.clear();
}

} // namespace qv
