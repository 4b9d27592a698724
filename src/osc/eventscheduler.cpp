#include "osc/eventscheduler.h"


namespace qv {

namespace {

bool Earlier(const TOSCEventNode& a, const TOSCEventNode& b)
{
    return a.time < b.time || (a.time == b.time && a.order < b.order);
}

// Whether generation a came after b, across wrap-around.
bool Newer(uint32_t a, uint32_t b) { return int32_t(a - b) > 0; }

} // namespace

bool TOSCEventScheduler::Schedule(int kind, int status, int data1, int data2, double time)
{
    std::lock_guard lock(mFiling);
    if (mPending.load(std::memory_order_acquire) >= kCapacity)
        return false;
    TOSCEventNode node;
    node.time = time;
    node.order = mNextOrder++;
    node.generation = mGeneration.load(std::memory_order_relaxed);
    node.kind = kind;
    node.status = status;
    node.data1 = data1;
    node.data2 = data2;
    // Room is certain: the queue holds no more than are pending.
    mPending.fetch_add(1, std::memory_order_acq_rel);
    mFiled.Push(node);
    return true;
}

void TOSCEventScheduler::Clear()
{
    std::lock_guard lock(mFiling);
    mGeneration.fetch_add(1, std::memory_order_release);
}

void TOSCEventScheduler::DeliverDue(double dt)
{
    TakeFiled();
    if (!mSynced)
        return;
    mClock += dt;
    const double offset = GetTimeOffset();
    while (mCount > 0 && mHeap[0].time + offset <= mClock) {
        const TOSCEventNode node = PopEarliest();
        mPending.fetch_sub(1, std::memory_order_acq_rel);
        mCallback(mpUserData, node.kind, node.status, node.data1, node.data2);
    }
}

// Moves the filed events into the heap. An event filed after a clear that
// this side has not seen yet applies that clear first; one filed before the
// last seen clear is dropped.
void TOSCEventScheduler::TakeFiled()
{
    TOSCEventNode node;
    while (mFiled.Pop(node)) {
        if (Newer(node.generation, mSeenGeneration)) {
            DropHeap();
            mSeenGeneration = node.generation;
        }
        if (node.generation != mSeenGeneration) {
            mPending.fetch_sub(1, std::memory_order_acq_rel);
            continue;
        }
        if (!mSynced) {
            mClock = node.time;
            mSynced = true;
        }
        Push(node);
    }
    const uint32_t generation = mGeneration.load(std::memory_order_acquire);
    if (Newer(generation, mSeenGeneration)) {
        DropHeap();
        mSeenGeneration = generation;
    }
}

void TOSCEventScheduler::DropHeap()
{
    mPending.fetch_sub(mCount, std::memory_order_acq_rel);
    mCount = 0;
    mSynced = false;
}

void TOSCEventScheduler::Push(const TOSCEventNode& node)
{
    int i = mCount++;
    while (i > 0 && Earlier(node, mHeap[(i - 1) / 2])) {
        mHeap[i] = mHeap[(i - 1) / 2];
        i = (i - 1) / 2;
    }
    mHeap[i] = node;
}

TOSCEventNode TOSCEventScheduler::PopEarliest()
{
    const TOSCEventNode earliest = mHeap[0];
    const TOSCEventNode last = mHeap[--mCount];
    int i = 0;
    for (;;) {
        int child = 2 * i + 1;
        if (child >= mCount)
            break;
        if (child + 1 < mCount && Earlier(mHeap[child + 1], mHeap[child]))
            ++child;
        if (!Earlier(mHeap[child], last))
            break;
        mHeap[i] = mHeap[child];
        i = child;
    }
    mHeap[i] = last;
    return earliest;
}

} // namespace qv
