#include "model/ensemble/panelqueue.h"

#include "model/modules/modulehost.h"

#include <algorithm>
#include <thread>

namespace qv {
namespace {

// Far below a block period: a wait for the owner ends soon after the block
// start that applied the changes.
constexpr auto kLook = std::chrono::microseconds(200);

} // namespace

TPanelPosting ApplyOnOwner(IModuleEnsemble* ensemble, const TPanelPost& post)
{
    const TPanelPosting done = ensemble ? ensemble->PostPanelChange(post) : TPanelPosting::kApplyHere;
    if (done == TPanelPosting::kApplyHere)
        post.apply(post);
    return done;
}

bool TPanelQueue::Post(const TPanelPost& post)
{
    if (MoveOverflow() && mQueue.Push(post)) {
        ++mEntered;
        return true;
    }
    if (ReplacesLast(post)) {
        mOverflow[size_t(mOverflowCount - 1)] = post;
        return true;
    }
    if (!HasOverflowRoom(post)) {
        mDropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    mOverflow[size_t(mOverflowCount++)] = post;
    ++mEntered;
    return true;
}

void TPanelQueue::Flush() { MoveOverflow(); }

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
    if (mOverflowCount < kOverflowCapacity - kReleaseReserve)
        return true;
    if (!post.mustArrive)
        return false;
    const auto until = std::chrono::steady_clock::now() + kReleaseWait;
    while (true) {
        MoveOverflow();
        if (mOverflowCount < kOverflowCapacity)
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(kLook);
    }
}

void TPanelQueue::Drain()
{
    TPanelPost post;
    while (mQueue.Pop(post)) {
        post.apply(post);
        mApplied.fetch_add(1, std::memory_order_release);
    }
}

bool TPanelQueue::AwaitApplied(std::chrono::milliseconds limit)
{
    using namespace std::chrono;
    const uint64_t mark = mEntered;
    const auto until = steady_clock::now() + limit;
    while (true) {
        MoveOverflow();
        if (Applied() >= mark)
            return true;
        if (steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(kLook);
    }
}

void TPanelQueue::DropAll()
{
    TPanelPost post;
    uint64_t dropped = uint64_t(mOverflowCount);
    mOverflowCount = 0;
    while (mQueue.Pop(post))
        ++dropped;
    mApplied.fetch_add(dropped, std::memory_order_release);
}

} // namespace qv
