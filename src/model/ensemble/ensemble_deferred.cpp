// Deferred deletion and memory exchange: engine memory blocks and
// instruments that the audio thread may still reach wait in the ensemble's
// lists until a rebuild has taken them out of the engine; new voice data
// waits until the audio-side step of a rebuild installs it. Links are made
// and deleted on the UI thread only; the audio-side step only swaps pointers
// and sets the links' flags. What the UI thread frees or makes anew in place
// waits for the panel changes posted before it, which may name it. A block's
// link that memory does not suffice for keeps the block for good: the
// deletion has gone through, and the engine may still reach it. An
// instrument is its own link (TInstr is a TLink), so it always waits in its
// list and goes with it.
#include "model/ensemble/ensemble.h"

#include "model/ensemble/audioport.h"

#include "base/message.h"
#include "base/shortagemessage.h"
#include "model/modules/instr.h"
#include "model/modules/mem.h"
#include "model/modules/smodul.h"
#include "model/tables/curvetable.h"

#include <chrono>

namespace qv {

namespace {

bool IsXYModule(const TSModul* module)
{
    return module && module->IsType(types::kXY);
}

void FreeBlock(TMem* block, bool xy)
{
    if (!block)
        return;
    if (xy)
        TMemXY::FromMem(block)->FreeAllXY();
    else
        block->FreeAll();
    TMem::Free(block);
}

// Deletes the links of the list that `handled` accepts, walking from the head.
template <typename TLinkClass, typename F> void DeleteLinksWhere(TList& list, F handled)
{
    TLink* link = list.Head();
    while (link) {
        TLink* next = link->Next();
        if (handled(static_cast<TLinkClass*>(link))) {
            list.Remove(link);
            IBase::Delete(link);
        }
        link = next;
    }
}

} // namespace

TEnsemble::TDeleteThisLaterTMemLink::TDeleteThisLaterTMemLink(TMem* block, TCurveTable* curves,
                                                               uint64_t postsBefore)
    : mpBlock(block), mpCurves(curves), mPostsBefore(postsBefore), mIsXY(IsXYModule(block ? block->mpMod : nullptr) ? 1 : 0)
{
}

TEnsemble::TDeleteThisLaterTMemLink::~TDeleteThisLaterTMemLink()
{
    IBase::Delete(mpModule);
    delete mpCurves;
    FreeBlock(mpBlock, mIsXY != 0);
}

TEnsemble::TExchangeTMemLink::TExchangeTMemLink(TMem* fresh, TSModul* module)
    : mpFresh(fresh), mpModule(module), mIsXY(IsXYModule(module) ? 1 : 0)
{
}

TEnsemble::TExchangeTMemLink::~TExchangeTMemLink()
{
    FreeBlock(mpFresh, mIsXY != 0);
}

void TEnsemble::TExchangeTMemLink::Exchange()
{
    if (mpModule->mpMem && mpFresh)
        mpModule->mpMem->ExchangeVoiceData(*mpFresh);
}

// Deleting a module and clearing the tree before a load both come here, so
// the driver never keeps a block that is going (an Audio In or Audio Out).
void TEnsemble::DeleteMemLater(TMem* block, TCurveTable* curves)
{
    if (mpDriver)
        mpDriver->ReleaseBlock(block);
    // The module has left the tree already, so its deletion has gone through:
    // a link that memory does not suffice for tells nobody, and the block
    // stays for good (DeleteModuleLater keeps its module too), as the audio
    // thread may still reach it.
    TOneShortageMessage quiet(TShortageTold::Never);
    if (auto* link = NewObject<TDeleteThisLaterTMemLink>(block, curves, mPanelQueue.Entered()))
        mMemDeleteList.AddHead(link);
}

// The instrument is its own link, so its deferred deletion needs no memory
// and it is always freed with the list, never left behind.
void TEnsemble::DeleteInstrLater(IModuleInstr* instr)
{
    TInstr* engine = instr ? instr->EngineInstr() : nullptr;
    if (!engine)
        return;
    mKeptChanges.Forget(engine);
    // The dispatch lets go of it with the next rebuild, long before it is freed.
    RemoveChannelInstrument(engine, engine->GetReceiveChannel() - 1);
    mInstrDeleteList.AddHead(engine);
}

void TEnsemble::DeleteModuleLater(TSModul* module)
{
    mKeptChanges.Forget(module);
    for (TLink* link = mMemDeleteList.Head(); link; link = link->Next()) {
        auto* deleted = static_cast<TDeleteThisLaterTMemLink*>(link);
        if (module->mpMem && deleted->Block() == module->mpMem) {
            deleted->TakeModule(module);
            return;
        }
    }
    // A block whose link could not be made reaches its module still.
    if (module->mpMem)
        return;
    IBase::Delete(module);
}

bool TEnsemble::AwaitPanelChanges()
{
    if (OwnsEngineHere())
        return true;
    // A driver that has not applied what the last wait gave up on is not
    // waited for again: that rebuild is owed already.
    const bool stalled = mPanelWaitOwed && mPanelQueue.Applied() < mPanelWaitMark;
    const auto limit = std::chrono::milliseconds(stalled ? 0 : kPanelWaitMs);
    if (mPanelQueue.AwaitApplied(limit))
        return true;
    mPanelWaitOwed = true;
    mPanelWaitMark = mPanelQueue.Entered();
    return false;
}

bool TEnsemble::TakeOwedRebuild()
{
    if (!mPanelWaitOwed || (mPanelQueue.Applied() < mPanelWaitMark && !OwnsEngineHere()))
        return false;
    mPanelWaitOwed = false;
    return true;
}

bool TEnsemble::QueueMemExchange(TMem* fresh, TSModul* module)
{
    auto* link = NewObject<TExchangeTMemLink>(fresh, module);
    if (!link) {
        FreeBlock(fresh, IsXYModule(module));
        return false;
    }
    mExchangeList.AddHead(link);
    return true;
}

IMemExchange* TEnsemble::GetExchange(int i)
{
    // The newest link stands at the head.
    TLink* link = mExchangeList.Tail();
    for (; link && i > 0; --i)
        link = link->Prev();
    return static_cast<TExchangeTMemLink*>(link);
}

void TEnsemble::VisitDeletedBlocks(const std::function<bool(TMem* block)>& detached)
{
    for (TLink* link = mMemDeleteList.Head(); link; link = link->Next()) {
        auto* deleted = static_cast<TDeleteThisLaterTMemLink*>(link);
        if (!deleted->IsReleased() && detached(deleted->Block()))
            deleted->MarkReleased();
    }
}

void TEnsemble::UnregisterSourceBlock(TEngineEdit* edit, TMem* block)
{
    if (block && block->mpInstr)
        block->mpInstr->RemoveSourceBlock(edit, block);
}

void TEnsemble::DeleteHandledLinks(bool exchangesToo)
{
    if (exchangesToo)
        DeleteLinksWhere<TExchangeTMemLink>(mExchangeList, [](TExchangeTMemLink* l) { return l->IsDone(); });
    DeleteLinksWhere<TDeleteThisLaterTMemLink>(mMemDeleteList, [this](TDeleteThisLaterTMemLink* l) {
        return l->IsReleased() && l->IsPastPosts(mPanelQueue);
    });
}

void TEnsemble::EmptyDeferredLists()
{
    mExchangeList.DeleteAll();
    mMemDeleteList.DeleteAll();
    // A learn request or notice still queued may name an instrument freed here.
    DropUiRequests();
    mInstrDeleteList.DeleteAll();
}

} // namespace qv
