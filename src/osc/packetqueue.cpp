/*
 * Passes packets from many producers to one consumer, each slot's sequence number telling whose
 * turn it is. Push takes a slot whose sequence equals its position and publishes it as position +
 * 1, the value Peek looks for. Pop then stores the position at which a producer will next meet
 * that slot, one lap later.
 */
#include "osc/packetqueue.h"

#include <cstring>

namespace qv {

static_assert((TOSCPacketQueue::kCapacity & (TOSCPacketQueue::kCapacity - 1)) == 0);

// A slot whose sequence equals a position is free for the producer of that
// position; position + 1 means its packet is published.
TOSCPacketQueue::TOSCPacketQueue()
{
    for (uint32_t i = 0; i < kCapacity; ++i)
        mSlots[i].sequence.store(i, std::memory_order_relaxed);
}

bool TOSCPacketQueue::Push(const uint8_t* data, int size, double clockOrigin)
{
    if (size <= 0 || size > kPacketBytes)
        return false;
    uint32_t position = mWrite.load(std::memory_order_relaxed);
    for (;;) {
        TSlot& slot = mSlots[position & (kCapacity - 1)];
        // The signed difference stays right when the 32-bit positions wrap. With slot 0 published
        // as 1 and not yet popped, position 1024 gives 1 - 1024 = -1023: full. A positive lag
        // means another producer has already claimed this position.
        const auto lag = int32_t(slot.sequence.load(std::memory_order_acquire) - position);
        if (lag == 0) {
            if (mWrite.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                break;
        } else if (lag < 0) {
            mDropped.fetch_add(1, std::memory_order_relaxed);
            return false; // the consumer has not freed this slot yet: full
        } else {
            position = mWrite.load(std::memory_order_relaxed);
        }
    }
    TSlot& slot = mSlots[position & (kCapacity - 1)];
    std::memcpy(slot.bytes, data, size_t(size));
    slot.size = size;
    slot.clockOrigin = clockOrigin;
    slot.sequence.store(position + 1, std::memory_order_release);
    return true;
}

bool TOSCPacketQueue::Peek(const uint8_t*& data, int& size, double& clockOrigin) const
{
    const TSlot& slot = mSlots[mRead & (kCapacity - 1)];
    if (slot.sequence.load(std::memory_order_acquire) != mRead + 1)
        return false;
    data = slot.bytes;
    size = slot.size;
    clockOrigin = slot.clockOrigin;
    return true;
}

void TOSCPacketQueue::Pop()
{
    TSlot& slot = mSlots[mRead & (kCapacity - 1)];
    // Call only after a Peek that succeeded: from this store on, a producer may overwrite the
    // bytes that Peek pointed to.
    slot.sequence.store(mRead + kCapacity, std::memory_order_release);
    ++mRead;
}

} // namespace qv
