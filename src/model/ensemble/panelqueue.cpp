/*
 * Carries changes, each a routine with its arguments, from posting threads to the thread that owns
 * the engine. Enter numbers a change and puts it in the queue, or in the overflow list while the
 * queue is full. Drain pops the queue alone, calls each routine and raises the applied count, so a
 * change is done once that count reaches its number. Without an ensemble the routine is called at
 * once.
 */
#include "model/ensemble/panelqueue.h"

#include "base/ownerwait.h"
#include "model/modules/modulehost.h"

#include <algorithm>

namespace qv {

// Without an ensemble the caller owns what the change names.
TPanelPosting IModuleEnsemble::PostPanelChange(const TPanelPost& post)
{
    post.apply(post);
    return TPanelPosting::kApplyHere;
}

void IModuleEnsemble::SendPanelChange(const TPanelPost& post) { post.apply(post); }

TPanelPosting ApplyOnOwner(IModuleEnsemble* ensemble, const TPanelPost& post)
{
    if (ensemble)
        return ensemble->PostPanelChange(post);
    post.apply(post);
    return TPanelPosting::kApplyHere;
}

void SendOnOwner(IModuleEnsemble* ensemble, const TPanelPost& post)
{
    if (ensemble)
        ensemble->SendPanelChange(post);
    else
        post.apply(post);
}

uint64_t TPanelQueue::Enter(const TPanelPost& post)
{
    const std::lock_guard lock(mProducers);
    // While older changes are left in the overflow list the new one may not enter the queue, or it
    // would overtake them.
    if (MoveOverflow() && mQueue.Push(post))
        return mEntered.fetch_add(1, std::memory_order_release) + 1;
    // The change it replaces had the last number.
    if (ReplacesLast(post)) {
        mOverflow[size_t(mOverflowCount - 1)] = post;
        return Entered();
    }
    if (!HasOverflowRoom(post)) {
        mDropped.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    mOverflow[size_t(mOverflowCount++)] = post;
    return mEntered.fetch_add(1, std::memory_order_release) + 1;
}

void TPanelQueue::Flush()
{
    const std::lock_guard lock(mProducers);
    MoveOverflow();
}

void TPanelQueue::DrainHere()
{
    const std::lock_guard lock(mProducers);
    // The overflow list may hold more than the full queue has room for: the
    // rest goes in as the queue empties, before anything newer is made.
    bool overflowIn = false;
    // With 1024 queued and 10 in overflow, the first pass moves none and applies the 1024; the
    // second moves and applies the 10.
    do {
        overflowIn = MoveOverflow();
        Drain();
    } while (!overflowIn);
}

void TPanelQueue::MakeHere(const TPanelPost& post)
{
    const std::lock_guard lock(mProducers);
    DrainHere();
    post.apply(post);
}

bool TPanelQueue::MoveOverflow()
{
    int moved = 0;
    while (moved < mOverflowCount && mQueue.Push(mOverflow[size_t(moved)]))
        ++moved;
    std::copy(mOverflow.begin() + moved, mOverflow.begin() + mOverflowCount, mOverflow.begin());
    mOverflowCount -= moved;
    return mOverflowCount == 0;
}

bool TPanelQueue::ReplacesLast(const TPanelPost& post) const
{
    if (mOverflowCount == 0 || !post.replaceable || !post.module)
        return false;
    const TPanelPost& last = mOverflow[size_t(mOverflowCount - 1)];
    return last.replaceable && last.module == post.module && last.part == post.part && last.apply == post.apply;
}

bool TPanelQueue::HasOverflowRoom(const TPanelPost& post)
{
    // Ordinary changes stop at 192 waiting (256 - 64); one that must arrive may fill the list to
    // 256.
    if (mOverflowCount < kOverflowCapacity - kReleaseReserve)
        return true;
    if (!post.mustArrive)
        return false;
    return AwaitOwner(kReleaseWait, [this] {
        MoveOverflow();
        return mOverflowCount < kOverflowCapacity;
    });
}

void TPanelQueue::Drain()
{
    TPanelPost post;
    while (mQueue.Pop(post)) {
        post.apply(post);
        // Counted only after the routine ran, so a thread that reads the count also sees what the
        // routine wrote.
        mApplied.fetch_add(1, std::memory_order_release);
    }
}

bool TPanelQueue::AwaitEntry(uint64_t entry, std::chrono::milliseconds limit)
{
    // Each look flushes, as the awaited entry may still sit in the overflow list, where Drain
    // cannot reach it.
    return AwaitOwner(limit, [this, entry] {
        Flush();
        return Applied() >= entry;
    });
}

void TPanelQueue::DropAll()
{
    const std::lock_guard lock(mProducers);
    TPanelPost post;
    uint64_t dropped = uint64_t(mOverflowCount);
    mOverflowCount = 0;
    while (mQueue.Pop(post))
        ++dropped;
    // Dropped changes count as applied, or a wait for their numbers would run to its limit.
    mApplied.fetch_add(dropped, std::memory_order_release);
}

} // namespace qv
