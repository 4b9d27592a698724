/*
 * Keeps one bit per snapshot in 64-bit words and answers queries by scanning those bits through
 * IsStored. Store and recall then publish the current numbers as separate words, so a reader may
 * see one changed before another. Out-of-range numbers read as not stored or unmapped, and writes
 * to the bits or the map ignore them.
 */
#include "model/modules/snapshotindex.h"

namespace qv {

TSnapshotIndex::TSnapshotIndex() { ForgetParentMap(); }

bool TSnapshotIndex::IsStored(int number) const
{
    // Snapshot 70 is bit 6 of word 1. The acquire pairs with the release in SetStored.
    return IsValid(number) && (mStored[size_t(number / kWordBits)].load(std::memory_order_acquire) & Bit(number));
}

int TSnapshotIndex::LastStored() const
{
    for (int n = kSnapshots - 1; n >= 0; --n)
        if (IsStored(n))
            return n;
    return -1;
}

int TSnapshotIndex::NthStored(int k) const
{
    if (k < 0)
        return 0;
    for (int n = 0; n < kSnapshots; ++n)
        if (IsStored(n) && k-- == 0)
            return n;
    return -1;
}

int TSnapshotIndex::ParentMap(int parentNumber) const
{
    return IsValid(parentNumber) ? mParentMap[size_t(parentNumber)].load(std::memory_order_relaxed) : -1;
}

void TSnapshotIndex::Stored(int number)
{
    SetStored(number, true);
    mStoreNumber.store(number, std::memory_order_relaxed);
    mSelectedNumber.store(number, std::memory_order_relaxed);
}

void TSnapshotIndex::Recalled(int number)
{
    mStoreNumber.store(number, std::memory_order_relaxed);
    mSelectedNumber.store(number, std::memory_order_relaxed);
    mRecalls.store(mRecalls.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

// The owner is the word's only writer: a load and a store, no read-modify-write.
void TSnapshotIndex::SetStored(int number, bool stored)
{
    if (!IsValid(number))
        return;
    TWord& word = mStored[size_t(number / kWordBits)];
    const uint64_t bits = word.load(std::memory_order_relaxed);
    word.store(stored ? bits | Bit(number) : bits & ~Bit(number), std::memory_order_release);
}

void TSnapshotIndex::ForgetParentMap()
{
    // 0 is a real snapshot number, so unmapped entries need -1.
    for (std::atomic<int>& mapped : mParentMap)
        mapped.store(-1, std::memory_order_relaxed);
}

void TSnapshotIndex::MapParent(int parentNumber, int number)
{
    if (IsValid(parentNumber))
        mParentMap[size_t(parentNumber)].store(number, std::memory_order_relaxed);
}

} // namespace qv
