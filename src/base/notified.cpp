/*
 * Keeps each subscription as a slot in the shared object's list and walks that list to call
 * subscribers back. SubscribeCall makes the slot, and the list holds it until Unsubscribe or the
 * shared object's end deletes it. Each callback runs through the virtual CallSlot, which marks the
 * slot as current for its duration.
 */
#include "base/notified.h"

#include "base/message.h"

namespace qv {

namespace {
constexpr int kRangeMessageId = 20033;
}

TNotified::TSlot* TNotified::SubscribeCall(TShared& shared, TSlot::TCallback call, TStr name, bool callNow)
{
    TSlot* slot = NewObject<TSlot>(std::move(name), this, std::move(call));
    if (slot)
        shared.AppendSlot(slot, callNow);
    return slot;
}

void TNotified::Unsubscribe(TShared& shared)
{
    if (TSlot* slot = shared.FindSlot(this)) {
        // Unlinked before it is deleted, so the list is not left pointing at a freed slot.
        shared.RemoveSlot(slot);
        IBase::Delete(slot);
    }
}

void TShared::AppendSlot(TSlot* slot, bool callNow)
{
    mSlots.AddTail(slot);
    if (callNow)
        CallSlot(slot);
}

TNotified::TSlot* TShared::FindSlot(const TNotified* subscriber) const
{
    for (TLink* l = mSlots.Head(); l; l = l->Next()) {
        auto* slot = static_cast<TSlot*>(l);
        if (slot->Subscriber() == subscriber)
            return slot;
    }
    return nullptr;
}

void TShared::CallSlot(TSlot* slot)
{
    mCurrentSlot = slot;
    slot->Call(*this);
    mCurrentSlot = nullptr;
}

void TShared::NotifyOthers(const TNotified* changer)
{
    // The next link is read only after the callback returns, so the slot being called must still
    // exist then.
    for (TLink* l = mSlots.Head(); l; l = l->Next()) {
        auto* slot = static_cast<TSlot*>(l);
        if (slot->Subscriber() != changer)
            CallSlot(slot);
    }
}

void TShared::NotifyChosen(const std::function<bool(const TNotified*)>& tell)
{
    for (TLink* l = mSlots.Head(); l; l = l->Next()) {
        auto* slot = static_cast<TSlot*>(l);
        if (tell(slot->Subscriber()))
            CallSlot(slot);
    }
}

TStr TShared::SlotName(const TNotified* subscriber) const
{
    const TSlot* slot = FindSlot(subscriber);
    // A subscription made with an empty name counts as unnamed and falls through to the shared
    // object's own.
    if (slot && !slot->Name().IsEmpty())
        return slot->Name();
    return mName;
}

void TSharedReal::RangeMessage(const TNotified* subscriber, TMessage& message) const
{
    message = TMessage(TStr(kRangeMessageId));
    message.SetArg(1, SlotName(subscriber));
    message.SetArgNumber(2, mMinimum);
    message.SetArgNumber(3, mMaximum);
}

} // namespace qv
