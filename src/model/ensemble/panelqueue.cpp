#include "model/ensemble/panelqueue.h"

#include "model/modules/modulehost.h"

#include <algorithm>
#include <thread>

namespace qv {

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
    if (TPanelPost* waiting = WaitingFor(post)) {
        *waiting = post;
        return true;
    }
    if (mOverflowCount == kOverflowCapacity) {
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

TPanelPost* TPanelQueue::WaitingFor(const TPanelPost& post)
{
    if (!post.module)
        return nullptr;
    for (int i = 0; i < mOverflowCount; ++i) {
        TPanelPost& waiting = mOverflow[size_t(i)];
        if (waiting.module == post.module && waiting.part == post.part && waiting.apply == post.apply)
            return &waiting;
    }
    return nullptr;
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
    // Far below a block period: the wait ends soon after the block start
    // that applied the changes.
    constexpr auto kLook = microseconds(200);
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
