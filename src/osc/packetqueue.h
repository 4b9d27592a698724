// The queue of outgoing OSC packets between the threads that send MIDI (the
// audio thread among them) and the send socket's thread.
//
// A fixed ring of packet slots in the manner of a bounded multi-producer
// queue: a producer claims a slot by advancing the write position with a
// compare-and-swap, copies its packet in and publishes the slot's sequence
// with release order; the one consumer reads slots in order with acquire
// loads. Neither side locks, waits or allocates; a full ring drops the new
// packet and counts it. Each packet carries the wall-clock origin of the send
// clock in force when it was queued, so that a reset queued after it, which
// moves the origin, never moves the time tags of packets before it.
#pragma once

#include "osc/oscwire.h"

#include <atomic>
#include <cstdint>

namespace qv {

class TOSCPacketQueue {
public:
    static constexpr uint32_t kCapacity = 1024;
    static constexpr int kPacketBytes = TOSCPacketBuilder::kCapacity;

    TOSCPacketQueue();
    TOSCPacketQueue(const TOSCPacketQueue&) = delete;
    TOSCPacketQueue& operator=(const TOSCPacketQueue&) = delete;

    // Any thread: false when the packet is empty, too large or the ring full.
    bool Push(const uint8_t* data, int size, double clockOrigin);
    // The consumer: the oldest packet, or false when none; it stays until Pop.
    bool Peek(const uint8_t*& data, int& size, double& clockOrigin) const;
    void Pop();
    uint32_t DroppedCount() const { return mDropped.load(std::memory_order_relaxed); }

private:
    struct TSlot {
        std::atomic<uint32_t> sequence{0};
        int size = 0;
        double clockOrigin = 0.0;
        uint8_t bytes[kPacketBytes] = {};
    };

    TSlot mSlots[kCapacity];
    alignas(64) std::atomic<uint32_t> mWrite{0};
    alignas(64) uint32_t mRead = 0;
    std::atomic<uint32_t> mDropped{0};
};

} // namespace qv
