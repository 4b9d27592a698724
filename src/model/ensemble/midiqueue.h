// A fixed single-producer single-consumer queue, and the queue of short MIDI
// messages made of it.
//
// MIDI that arrives on a thread which may not touch the instruments (a device
// thread, or the UI thread while the audio thread runs the engine) is pushed
// here and delivered by the thread that owns the engine, at the start of its
// next audio block. Neither side waits, locks or allocates: the producer owns
// the write index, the consumer the read index, each published with release
// order and read with acquire order. A full queue drops the message and counts
// it. Either side may pass to another thread only through a hand-over that
// orders them (the driver's stop and start).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace qv {

struct TMidiMessage {
    uint8_t kind;
    uint8_t channel;
    uint8_t data1;
    uint8_t data2;
};

// A message at its frame within a device block.
struct TTimedMidi {
    uint32_t frame;
    TMidiMessage message;
};

template <typename T, uint32_t Capacity> class TSpscQueue {
    static_assert((Capacity & (Capacity - 1)) == 0, "the capacity must be a power of two");

public:
    static constexpr uint32_t kCapacity = Capacity;

    // Producer thread only.
    bool Push(const T& message)
    {
        uint32_t write = mWrite.load(std::memory_order_relaxed);
        if (write - mRead.load(std::memory_order_acquire) == kCapacity) {
            mDropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        mSlots[write & (kCapacity - 1)] = message;
        mWrite.store(write + 1, std::memory_order_release);
        return true;
    }

    // Producer thread only: all `count` messages, published together so that
    // the consumer sees all of them or none; none when they do not all fit.
    bool PushAll(const T* messages, uint32_t count)
    {
        uint32_t write = mWrite.load(std::memory_order_relaxed);
        if (kCapacity - (write - mRead.load(std::memory_order_acquire)) < count) {
            mDropped.fetch_add(count, std::memory_order_relaxed);
            return false;
        }
        for (uint32_t i = 0; i < count; ++i)
            mSlots[(write + i) & (kCapacity - 1)] = messages[i];
        mWrite.store(write + count, std::memory_order_release);
        return true;
    }

    // Consumer thread only: false when empty.
    bool Pop(T& message)
    {
        uint32_t read = mRead.load(std::memory_order_relaxed);
        if (read == mWrite.load(std::memory_order_acquire))
            return false;
        message = mSlots[read & (kCapacity - 1)];
        mRead.store(read + 1, std::memory_order_release);
        return true;
    }

    // Any thread.
    uint32_t DroppedCount() const { return mDropped.load(std::memory_order_relaxed); }

private:
    std::array<T, kCapacity> mSlots{};
    alignas(64) std::atomic<uint32_t> mWrite{0};
    alignas(64) std::atomic<uint32_t> mRead{0};
    std::atomic<uint32_t> mDropped{0};
};

using TMidiQueue = TSpscQueue<TMidiMessage, 1024>;

} // namespace qv
