// Intrusive doubly linked lists. An element derives from TLink and is chained
// into a TList without any allocation by the list; an element is in at most one
// list at a time. A list never owns its elements: destroying it leaves them
// alone, and only DeleteAll deletes them. Whether an element removed from a
// list really is in it is the caller's knowledge; the list does not check.
//
// Walk a list from Head with TLink::Next until null, casting each element to
// the class the list holds. EIterator packages that walk for lists of
// EIterator<T>::ELink nodes, each pointing to a T it does not own.
//
// No locking: a list and what it links belong to one thread at a time.
#pragma once

#include "base/object.h"

namespace qv {

class TLink : public virtual TBase {
public:
    TLink() = default;
    // A copy is a new, unlinked element.
    TLink(const TLink&) : TBase() {}
    TLink& operator=(const TLink&) { return *this; }

    virtual TLink* Next() const { return mNext; }
    virtual TLink* Prev() const { return mPrev; }
    virtual bool HasPrev() const { return mPrev != nullptr; }

private:
    friend class TList;
    TLink* mNext = nullptr;
    TLink* mPrev = nullptr;
};

class TList : public virtual TBase {
public:
    TList() = default;
    TList(const TList&) = delete;
    TList& operator=(const TList&) = delete;

    // Move every element of other in front of the head (InsertListAtHead) or
    // behind the tail (AppendList), keeping their order; other becomes empty.
    // Answer true, changing nothing, when other was empty.
    virtual bool InsertListAtHead(TList& other);
    virtual int AddHead(TLink* element);
    virtual bool AppendList(TList& other);
    virtual int AddTail(TLink* element);
    // Unlinks element (its pointers cleared); answers the new count.
    virtual int Remove(TLink* element);
    // Unlink the element under the cursor after moving the cursor to its
    // successor (or predecessor); answer the element.
    virtual TLink* RemoveAndNext(TLink*& cursor);
    virtual TLink* RemoveAndPrev(TLink*& cursor);
    virtual TLink* RemoveHead();
    virtual TLink* RemoveTail();
    virtual bool UnlinkAll();
    // Unlinks every element and deletes it through IBase::Delete.
    virtual bool DeleteAll();
    virtual bool IsEmpty() const { return mCount == 0; }
    virtual int Count() const { return mCount; }
    virtual TLink* Head() const { return mHead; }
    virtual TLink* Tail() const { return mTail; }

private:
    void Unlink(TLink* element);
    void TakeAll(TList& other);

    TLink* mHead = nullptr;
    TLink* mTail = nullptr;
    int mCount = 0;
};

// Typed cursor over a list of ELink nodes:
//   for (EIterator<TDevice> it(list); !it.AtEnd(); it.Step()) use(it.Item());
template <typename T> class EIterator {
public:
    class ELink : public TLink {
    public:
        explicit ELink(T* item) : mItem(item) {}
        T* Item() const { return mItem; }

    private:
        T* mItem;
    };

    explicit EIterator(const TList& list) : mCurrent(static_cast<ELink*>(list.Head())) {}
    bool AtEnd() const { return mCurrent == nullptr; }
    T* Item() const { return mCurrent->Item(); }
    void Step() { mCurrent = static_cast<ELink*>(mCurrent->Next()); }

private:
    ELink* mCurrent;
};

} // namespace qv
