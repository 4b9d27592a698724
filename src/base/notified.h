// Change notification. A shared object (TShared) keeps a list of
// subscriptions; a subscriber (TNotified) subscribes with one of its own
// member functions and is called back synchronously, on the thread that made
// the change, whenever the shared object announces one with NotifyOthers. The
// object that made the change is not called back. Subscribers are called in
// the order they subscribed; every callback has returned when NotifyOthers
// returns. While a callback runs, CurrentSlot tells which subscription reached
// it.
//
// A subscriber destroyed before its shared object unsubscribes first: the
// shared object holds a plain pointer to it. Destroying a shared object drops
// its subscriptions without calling anybody. No locking: subscriptions and
// notifications stay on one thread.
//
// On this sit small observable values: booleans and floats, the writable float
// with a permitted range and a ready-made range message.
#pragma once

#include "base/list.h"
#include "base/str.h"

#include <functional>

namespace qv {

class TShared;
class TMessage;

class TNotified : public TLink {
public:
    // One subscription, chained in its shared object's list.
    class TSlot : public TLink {
    public:
        using TCallback = std::function<void(TShared&)>;
        TSlot(TStr name, TNotified* subscriber, TCallback callback)
            : mName(std::move(name)), mSubscriber(subscriber), mCallback(std::move(callback))
        {
        }
        // The subscriber's name for the shared value (may be empty).
        TStr Name() const { return mName; }
        TNotified* Subscriber() const { return mSubscriber; }
        virtual void Call(TShared& shared) { mCallback(shared); }

    private:
        TStr mName;
        TNotified* mSubscriber;
        TCallback mCallback;
    };

    // Subscribes callback, a member function of this subscriber's class S,
    // to shared; with callNow it is called once at once. Answers the new
    // subscription, or null (after the out-of-memory message) when none could
    // be made.
    template <typename S, typename R>
    TSlot* Subscribe(TShared& shared, R (S::*callback)(TShared&), TStr name, bool callNow)
    {
        S* self = dynamic_cast<S*>(this);
        return SubscribeCall(shared, [self, callback](TShared& s) { (self->*callback)(s); }, std::move(name),
                             callNow);
    }

    // Removes and deletes this subscriber's subscription to shared, if any.
    virtual void Unsubscribe(TShared& shared);

private:
    TSlot* SubscribeCall(TShared& shared, TSlot::TCallback call, TStr name, bool callNow);
};

class TShared : public TNotified {
public:
    explicit TShared(TStr name = TStr()) : mName(std::move(name)) {}
    ~TShared() override { DeleteAllSlots(); }

    // Appends slot; with callNow calls it at once through CallSlot.
    void AppendSlot(TSlot* slot, bool callNow);
    // Unlinks slot without deleting it.
    void RemoveSlot(TSlot* slot) { mSlots.Remove(slot); }
    // The first subscription of subscriber, or null.
    TSlot* FindSlot(const TNotified* subscriber) const;
    virtual void CallSlot(TSlot* slot);
    // Calls every subscriber but changer (everybody when changer is null).
    void NotifyOthers(const TNotified* changer);
    // Calls the subscribers tell chooses: those of one thread now, say, and
    // the others on theirs.
    void NotifyChosen(const std::function<bool(const TNotified*)>& tell);
    // The subscriber's name for this object, else this object's own name.
    TStr SlotName(const TNotified* subscriber) const;
    void DeleteAllSlots() { mSlots.DeleteAll(); }
    TSlot* CurrentSlot() const { return mCurrentSlot; }
    const TStr& Name() const { return mName; }

private:
    TStr mName;
    TList mSlots;
    TSlot* mCurrentSlot = nullptr;
};

// A value that others may read and watch; derived classes decide who sets it.
template <typename T> class TReadValue : public TShared {
public:
    explicit TReadValue(TStr name = TStr()) : TShared(std::move(name)) {}
    T Get() const { return mValue; }

protected:
    void Store(T value, const TNotified* changer)
    {
        mValue = value;
        NotifyOthers(changer);
    }
    void StoreUntold(T value) { mValue = value; }

private:
    T mValue = 0;
};

// Value 0 or 1.
class TReadBoolean : public TReadValue<int> {
public:
    using TReadValue::TReadValue;
};

class TSharedBoolean : public TReadBoolean {
public:
    using TReadBoolean::TReadBoolean;
    // Stores value and tells everybody but changer.
    void Set(int value, const TNotified* changer) { Store(value, changer); }
    // 0 becomes 1 and anything else 0; everybody but changer is told.
    void Toggle(const TNotified* changer) { Store(Get() ? 0 : 1, changer); }
};

class TReadReal : public TReadValue<float> {
public:
    using TReadValue::TReadValue;
};

class TSharedReal : public TReadReal {
public:
    TSharedReal(float minimum, float maximum, TStr name)
        : TReadReal(std::move(name)), mMinimum(minimum), mMaximum(maximum)
    {
    }
    // Stores value and tells everybody but changer. The range is the
    // caller's to check (InRange) before it sets.
    void Set(float value, const TNotified* changer) { Store(value, changer); }
    // Stores value and tells nobody: the changer tells the subscribers
    // itself (NotifyChosen), each on the thread it lives on.
    void SetUntold(float value) { StoreUntold(value); }
    // Both ends included.
    virtual bool InRange(float x) const { return mMinimum <= x && x <= mMaximum; }
    // "The value of '<name>' must be between <minimum> and <maximum>.", the
    // name as subscriber knows this value.
    virtual void RangeMessage(const TNotified* subscriber, TMessage& message) const;
    float Minimum() const { return mMinimum; }
    float Maximum() const { return mMaximum; }

private:
    float mMinimum;
    float mMaximum;
};

} // namespace qv
