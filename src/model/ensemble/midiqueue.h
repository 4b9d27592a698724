// Fixed queues without locks: one for a single producer and a single consumer,
// one for many producers and a single consumer, and the queue of short MIDI
// messages made of the second.
//
// MIDI that arrives on a thread which may not touch the instruments (a device
// thread, the UI thread while the audio thread runs the engine, or any thread
// of a plug-in's host) is pushed here and delivered by the thread that owns
// the engine, at the start of its next audio block. Neither side waits, locks
// or allocates. In the single-producer queue the producer owns the write
// index, the consumer the read index, each published with release order and
// read with acquire order. In the many-producer queue a producer claims its
// places by moving the shared write index with a compare-and-swap, and
// publishes each place through its own turn word, which the consumer reads
// with acquire order; the consumer hands a place back the same way. A full
// queue drops the message and counts it. The consumer may pass to another
// thread only through a hand-over that orders them (the driver's stop and
// start).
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

template <typename T, uint32_t Capacity> class TMpscQueue {
    static_assert((Capacity & (Capacity - 1)) == 0, "the capacity must be a power of two");

public:
    static constexpr uint32_t kCapacity = Capacity;

    TMpscQueue()
    {
        for (uint32_t i = 0; i < kCapacity; ++i)
            mCells[i].turn.store(i, std::memory_order_relaxed);
    }

    // Any thread; one thread's messages stay in its order.
    bool Push(const T& message) { return PushAll(&message, 1); }

    // Any thread: all `count` messages, in consecutive places, published so
    // that the consumer sees all of them or none; none when they do not all
    // fit.
    bool PushAll(const T* messages, uint32_t count)
    {
        if (count == 0)
            return true;
        uint32_t first = mWrite.load(std::memory_order_relaxed);
        for (;;) {
            const int32_t firstLag = count <= kCapacity ? Lag(first) : -1;
            const int32_t lastLag = firstLag == 0 ? Lag(first + count - 1) : firstLag;
            if (lastLag < 0) {
                mDropped.fetch_add(count, std::memory_order_relaxed);
                return false;
            }
            if (lastLag > 0) // another producer took the places
                first = mWrite.load(std::memory_order_relaxed);
            else if (mWrite.compare_exchange_weak(first, first + count, std::memory_order_relaxed))
                break;
        }
        for (uint32_t i = 0; i < count; ++i)
            Cell(first + i).message = messages[i];
        // The first place last: the consumer, which stops at it, then finds the rest published.
        for (uint32_t i = count; i-- > 0;)
            Cell(first + i).turn.store(first + i + 1, std::memory_order_release);
        return true;
    }

    // Consumer thread only: false when empty.
    bool Pop(T& message)
    {
        TCell& cell = Cell(mRead);
        if (cell.turn.load(std::memory_order_acquire) != mRead + 1)
            return false;
        message = cell.message;
        cell.turn.store(mRead + kCapacity, std::memory_order_release);
        ++mRead;
        return true;
    }

    // Any thread.
    uint32_t DroppedCount() const { return mDropped.load(std::memory_order_relaxed); }

private:
    struct TCell {
        std::atomic<uint32_t> turn;
        T message{};
    };

    TCell& Cell(uint32_t ticket) { return mCells[ticket & (kCapacity - 1)]; }
    // How far the turn of the place of `ticket` is past that ticket: 0 while the place is free for
    // it, above 0 once another producer took it, below 0 while it still holds a message the
    // consumer has not taken (the queue is full). The consumer frees places in order, so the last
    // place of a run being free means the whole run is.
    int32_t Lag(uint32_t ticket) { return int32_t(Cell(ticket).turn.load(std::memory_order_acquire) - ticket); }

    std::array<TCell, kCapacity> mCells;
    alignas(64) std::atomic<uint32_t> mWrite{0};
    alignas(64) uint32_t mRead = 0;
    std::atomic<uint32_t> mDropped{0};
};

// Any thread may post MIDI to the ensemble: its device threads, its UI thread,
// and a plug-in host's threads, two at once among them.
using TMidiQueue = TMpscQueue<TMidiMessage, 1024>;

} // namespace qv
