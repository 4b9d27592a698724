#include "osc/eventscheduler.h"

#include <algorithm>
#include <cmath>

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
    return File({time, 0, 0, false, kind, status, data1, data2});
}

bool TOSCEventScheduler::ScheduleAfter(int kind, int status, int data1, int data2, double delay)
{
    return File({std::max(delay, 0.0), 0, 0, true, kind, status, data1, data2});
}

bool TOSCEventScheduler::File(TOSCEventNode node)
{
    if (!std::isfinite(node.time))
        return false;
    std::lock_guard lock(mFiling);
    node.order = mNextOrder;
    node.generation = mGeneration.load(std::memory_order_relaxed);
    // Counted before the push, so that the audio thread never sees it negative.
    mPending.fetch_add(1, std::memory_order_acq_rel);
    if (!mFiled.Push(node)) {
        mPending.fetch_sub(1, std::memory_order_acq_rel);
        return false;
    }
    ++mNextOrder;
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
    // At most one queue's worth per tick: a filer that keeps filing while
    // this drains could otherwise push more than the heap holds at once.
    TOSCEventNode node;
    for (int taken = 0; taken < kCapacity && mFiled.Pop(node); ++taken) {
        if (Newer(node.generation, mSeenGeneration)) {
            DropHeap();
            mSeenGeneration = node.generation;
        }
        if (node.generation != mSeenGeneration) {
            mPending.fetch_sub(1, std::memory_order_acq_rel);
            continue;
        }
        Take(node);
    }
    const uint32_t generation = mGeneration.load(std::memory_order_acquire);
    if (Newer(generation, mSeenGeneration)) {
        DropHeap();
        mSeenGeneration = generation;
    }
}

void TOSCEventScheduler::Take(TOSCEventNode node)
{
    if (!mSynced) {
        mClock = node.delayed ? 0.0 : node.time;
        mSynced = true;
    }
    if (node.delayed)
        node.time += mClock;
    if (mCount < kCapacity)
        Push(node);
    else
        PushIntoFull(node);
}

void TOSCEventScheduler::DropHeap()
{
    mPending.fetch_sub(mCount, std::memory_order_acq_rel);
    mCount = 0;
    mSynced = false;
}

void TOSCEventScheduler::Push(const TOSCEventNode& node) { SiftUp(node, mCount++); }

void TOSCEventScheduler::SiftUp(const TOSCEventNode& node, int i)
{
    while (i > 0 && Earlier(node, mHeap[(i - 1) / 2])) {
        mHeap[i] = mHeap[(i - 1) / 2];
        i = (i - 1) / 2;
    }
    mHeap[i] = node;
}

// The latest event is a leaf: putting an earlier one in its place keeps
// everything below in order, so sifting up restores the heap.
void TOSCEventScheduler::PushIntoFull(const TOSCEventNode& node)
{
    int latest = mCount / 2;
    for (int i = latest + 1; i < mCount; ++i)
        if (Earlier(mHeap[latest], mHeap[i]))
            latest = i;
    mPending.fetch_sub(1, std::memory_order_acq_rel);
    if (Earlier(node, mHeap[latest]))
        SiftUp(node, latest);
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
