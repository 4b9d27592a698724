/*
 * Chains elements through their own pointers, keeping the two end pointers and the count in step;
 * both ends are null when the list is empty. Removals, single or of the whole list, go through
 * Unlink, while the merges join two chains at one point and leave the counts to TakeAll.
 */
#include "base/list.h"

namespace qv {

int TList::AddHead(TLink* element)
{
    element->mPrev = nullptr;
    element->mNext = mHead;
    if (mHead)
        mHead->mPrev = element;
    else
        mTail = element;
    mHead = element;
    return ++mCount;
}

int TList::AddTail(TLink* element)
{
    element->mNext = nullptr;
    element->mPrev = mTail;
    if (mTail)
        mTail->mNext = element;
    else
        mHead = element;
    mTail = element;
    return ++mCount;
}

// A neighbour is followed without a null test unless the element is the end on that side, so the
// element must be in this list.
void TList::Unlink(TLink* element)
{
    if (element == mHead) {
        mHead = element->mNext;
        if (mHead)
            mHead->mPrev = nullptr;
    } else {
        element->mPrev->mNext = element->mNext;
    }
    if (element == mTail) {
        mTail = element->mPrev;
        if (mTail)
            mTail->mNext = nullptr;
    } else {
        element->mNext->mPrev = element->mPrev;
    }
    element->mNext = nullptr;
    element->mPrev = nullptr;
    --mCount;
}

int TList::Remove(TLink* element)
{
    Unlink(element);
    return mCount;
}

TLink* TList::RemoveAndNext(TLink*& cursor)
{
    TLink* element = cursor;
    // The cursor moves first, because Unlink clears the element's pointers.
    cursor = element->mNext;
    Unlink(element);
    return element;
}

TLink* TList::RemoveAndPrev(TLink*& cursor)
{
    TLink* element = cursor;
    cursor = element->mPrev;
    Unlink(element);
    return element;
}

TLink* TList::RemoveHead()
{
    TLink* element = mHead;
    if (element)
        Unlink(element);
    return element;
}

TLink* TList::RemoveTail()
{
    TLink* element = mTail;
    if (element)
        Unlink(element);
    return element;
}

bool TList::UnlinkAll()
{
    while (RemoveHead()) {
    }
    return true;
}

bool TList::DeleteAll()
{
    // Each element leaves the list before it is deleted, so the list does not point at a dead one.
    while (TLink* element = RemoveHead())
        IBase::Delete(element);
    return true;
}

// Call it only after the chains are joined: it clears other's ends, the merge's only way to reach
// those elements.
void TList::TakeAll(TList& other)
{
    mCount += other.mCount;
    other.mHead = other.mTail = nullptr;
    other.mCount = 0;
}

bool TList::InsertListAtHead(TList& other)
{
    if (other.IsEmpty())
        return true;
    other.mTail->mNext = mHead;
    if (mHead)
        mHead->mPrev = other.mTail;
    else
        mTail = other.mTail;
    mHead = other.mHead;
    TakeAll(other);
    return false;
}

bool TList::AppendList(TList& other)
{
    if (other.IsEmpty())
        return true;
    other.mHead->mPrev = mTail;
    if (mTail)
        mTail->mNext = other.mHead;
    else
        mHead = other.mHead;
    mTail = other.mTail;
    TakeAll(other);
    return false;
}

} // namespace qv
