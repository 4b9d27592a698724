#include "model/modules/engineedit.h"

#include "model/modules/instr.h"
#include "model/modules/engineside.h"
#include "model/modules/modulehost.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"

#include <algorithm>
#include <functional>
#include <new>

namespace qv {

TEngineEdit::~TEngineEdit()
{
    if (IsInstalled())
        return;
    for (auto& [block, copy] : mCopies) {
        FreeInputs(copy.inputs);
        FreeFanOut(copy.fanOut, copy.block->mNumEventOuts);
    }
}

const TEngineEdit::TCopy* TEngineEdit::Find(const TMem& block) const
{
    auto found = mCopies.find(&block);
    return found == mCopies.end() ? nullptr : &found->second;
}

template <typename F> bool TEngineEdit::Keep(F&& keep)
{
    try {
        keep();
        return true;
    } catch (const std::bad_alloc&) {
        Fail();
        return false;
    }
}

TEngineEdit::TCopy* TEngineEdit::Copy(TMem& block)
{
    TCopy* copy = nullptr;
    if (!mFailed)
        Keep([&] { copy = &mCopies[&block]; });
    if (copy)
        copy->block = &block;
    return copy;
}

void TEngineEdit::Push(const TStep& step)
{
    if (!mFailed)
        Keep([&] { mSteps.push_back(step); });
}

const float** TEngineEdit::EditInputs(TMem& block)
{
    TCopy* copy = Copy(block);
    if (!copy)
        return nullptr;
    if (copy->fresh)
        return copy->fresh->mppInputs;
    if (copy->leaving)
        return nullptr;
    if (!copy->inputs && block.mppInputs) {
        copy->inputs = CopyInputs(block);
        if (!copy->inputs)
            Fail();
    }
    return copy->inputs;
}

TFanOut TEngineEdit::EditFanOut(TMem& block)
{
    TCopy* copy = Copy(block);
    if (!copy)
        return {};
    if (!copy->fanOut.counts && block.mpNumTargets) {
        copy->fanOut = CopyFanOut(block);
        if (!copy->fanOut.counts)
            Fail();
    }
    return copy->fanOut;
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
    TCopy* copy = Copy(block);
    if (!copy)
        return;
    FreeInputs(copy->inputs);
    copy->inputs = nullptr;
    copy->fresh = &fresh;
    Push({TStep::ExchangeVoices, &block, nullptr, &exchange, nullptr, nullptr});
}

void TEngineEdit::PushZero(TMem& block, TEventFkt handler) { Push({TStep::Zero, &block, handler, nullptr, nullptr, nullptr}); }

void TEngineEdit::RaiseRestoring(IEngineSide& side) { Push({TStep::Raise, nullptr, nullptr, nullptr, nullptr, &side}); }

void TEngineEdit::Resend(TSModul& module) { Push({TStep::Resend, nullptr, nullptr, nullptr, &module, nullptr}); }

void TEngineEdit::LowerRestoring(IEngineSide& side) { Push({TStep::Lower, nullptr, nullptr, nullptr, nullptr, &side}); }

// From here on the rebuild sees the block without voice data, as it would
// after freeing it in place. A failed edit keeps the module as the engine has
// it, so it is listed even then.
void TEngineEdit::FreeVoiceDataLater(TSModul& module)
{
    if (!Keep([&] { mLeaving.push_back(&module); }))
        return;
    TCopy* copy = Copy(*module.mpMem);
    if (!copy)
        return;
    copy->leaving = true;
    copy->husk = *module.mpMem;
    copy->husk.mpRateFactorVec = nullptr;
    copy->husk.mppInputs = nullptr;
    copy->husk.mpValues = nullptr;
    FreeInputs(copy->inputs);
    copy->inputs = nullptr;
}

bool TEngineEdit::Enter(TSModul& module)
{
    return Keep([&] { mEntering.push_back(&module); });
}

void TEngineEdit::MarkDoneLater(IMemExchange& exchange) { Keep([&] { mExchanged.push_back(&exchange); }); }

bool TEngineEdit::IsTaken(IMemExchange& exchange) const
{
    return std::find(mExchanged.begin(), mExchanged.end(), &exchange) != mExchanged.end();
}

void TEngineEdit::MarkReleasedLater(IEngineSide& side, TMem& block)
{
    mpSide = &side;
    Keep([&] { mReleased.push_back(&block); });
}

IEditPart* TEngineEdit::PartOf(const void* owner) const
{
    for (const auto& [key, part] : mParts)
        if (key == owner)
            return part.get();
    return nullptr;
}

bool TEngineEdit::AddPart(const void* owner, std::unique_ptr<IEditPart> part)
{
    return !mFailed && part && Keep([&] { mParts.emplace_back(owner, std::move(part)); });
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
    for (auto& [owner, part] : mParts)
        part->Install();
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
    const bool changesIn = LeavingChangesIn();
    for (TSModul* module : mLeaving) {
        module->ResetDisplayValue();
        if (module->mpMem && changesIn)
            module->mpMem->FreeVoiceData();
    }
    mLeaving.clear();
    mSteps.clear();
    mParts.clear();
    for (IMemExchange* exchange : mExchanged)
        exchange->MarkDone();
    mExchanged.clear();
    if (mpSide && !mReleased.empty()) {
        std::sort(mReleased.begin(), mReleased.end(), std::less<TMem*>());
        mpSide->VisitDeletedBlocks([this](TMem* block) {
            return std::binary_search(mReleased.begin(), mReleased.end(), block, std::less<TMem*>());
        });
    }
    mReleased.clear();
}

// A panel change posted for a leaving module still writes its voice data
// when the audio thread applies it, perhaps at the start of the very block
// that installed the edit. While the audio thread is late the voice data
// stays with the module out of the engine, which frees it once the changes
// went in: when the module comes back (activity.cpp), or with its block.
bool TEngineEdit::LeavingChangesIn() const
{
    IModuleEnsemble* ensemble = mLeaving.empty() ? nullptr : mLeaving.front()->mpEnsemble;
    return !ensemble || ensemble->AwaitPanelChanges();
}

void TEngineEdit::Drop()
{
    for (TSModul* module : mEntering)
        module->SetInactive();
    for (TSModul* module : mLeaving)
        module->mFlags &= ~ModFlag::Inactive;
    MarkAllInputsForRebind();
    mEntering.clear();
    mLeaving.clear();
    mSteps.clear();
    mExchanged.clear();
    mReleased.clear();
    mParts.clear();
}

// The copies the rebuild bound into go unused, so what they bound is bound
// again, everywhere: the edit does not know every input it changed.
void TEngineEdit::MarkAllInputsForRebind()
{
    TSModul* any = nullptr;
    for (const auto& [block, copy] : mCopies)
        any = any ? any : copy.block->mpMod;
    for (TSModul* module : mEntering)
        any = any ? any : module;
    for (TSModul* module : mLeaving)
        any = any ? any : module;
    if (!any)
        return;
    auto mark = [](auto& self, TSModul* m) -> void {
        for (int i = 0; i < m->mNumInPorts; ++i)
            if (m->mpInPorts[i])
                m->mpInPorts[i]->SetRebindFlag(true);
        for (int i = 0; i < m->mNumChildren; ++i)
            self(self, m->mpChildren[i]);
    };
    mark(mark, any->GetTopModule());
}

} // namespace qv
