/*
 * Carries file writes out on one background thread. QueueFileWrite counts a request in its owner's
 * pending and puts it on a lock-free ring; the writer thread takes it off, writes it with
 * WriteFully and records bytes and error in the owner before lowering the count. WaitUntilAtMost
 * sleeps on that count, and a producer facing a full ring sleeps on mPopped.
 */
#include "base/filewritequeue.h"

#include <array>
#include <cerrno>
#include <semaphore>
#include <thread>
#include <unistd.h>

namespace qv {
namespace {

// A bounded multi-producer queue that needs no lock: each cell carries a
// sequence number that tells producers and the consumer whose turn it is.
class TWriteRing {
public:
    TWriteRing()
    {
        for (size_t i = 0; i < kCells; ++i)
            mCells[i].sequence.store(i, std::memory_order_relaxed);
    }

    bool Push(const TWriteRequest& request)
    {
        size_t pos = mTail.load(std::memory_order_relaxed);
        for (;;) {
            TCell& cell = mCells[pos & kMask];
            const size_t sequence = cell.sequence.load(std::memory_order_acquire);
            // Zero means the cell is free for this position, negative that it still holds an entry
            // from the previous round, positive that another producer took the position. At
            // position 1024, cell 0 with sequence 1 gives -1023: the ring is full.
            const auto lag = static_cast<intptr_t>(sequence) - static_cast<intptr_t>(pos);
            if (lag == 0 && mTail.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                cell.request = request;
                // The release publishes the request written just before; Pop's acquire pairs with
                // it.
                cell.sequence.store(pos + 1, std::memory_order_release);
                return true;
            }
            if (lag < 0)
                return false;
            if (lag > 0)
                pos = mTail.load(std::memory_order_relaxed);
        }
    }

    // Only the writer thread pops.
    bool Pop(TWriteRequest& request)
    {
        TCell& cell = mCells[mHead & kMask];
        if (cell.sequence.load(std::memory_order_acquire) != mHead + 1)
            return false;
        request = cell.request;
        // Frees the cell for the next round: position 5 leaves 1029, and 1029 & 1023 is cell 5
        // again.
        cell.sequence.store(mHead + kCells, std::memory_order_release);
        ++mHead;
        return true;
    }

private:
    // Must stay a power of two, or kMask would not wrap positions correctly.
    static constexpr size_t kCells = 1024;
    static constexpr size_t kMask = kCells - 1;
    struct TCell {
        std::atomic<size_t> sequence;
        TWriteRequest request;
    };
    std::array<TCell, kCells> mCells;
    std::atomic<size_t> mTail{0};
    size_t mHead = 0;
};

class TFileWriteQueue {
public:
    TFileWriteQueue() : mWriter([this] { Serve(); }) {}

    ~TFileWriteQueue()
    {
        mStop.store(true, std::memory_order_release);
        mWake.release();
        mWriter.join();
    }

    void Push(const TWriteRequest& request)
    {
        // Counted before the request is visible, so the writer cannot lower the count first.
        request.owner->pending.fetch_add(1, std::memory_order_acq_rel);
        for (;;) {
            // Read before trying the ring: if the writer pops in between, the value has changed
            // and the wait returns at once.
            const size_t popped = mPopped.load(std::memory_order_acquire);
            if (mRing.Push(request))
                break;
            mWake.release();   // full: the writer runs and makes room
            mPopped.wait(popped, std::memory_order_acquire);
        }
        mWake.release();
    }

private:
    void Serve()
    {
        while (!mStop.load(std::memory_order_acquire)) {
            mWake.acquire();
            TWriteRequest request;
            while (mRing.Pop(request)) {
                mPopped.fetch_add(1, std::memory_order_release);
                mPopped.notify_all();
                Perform(request);
            }
        }
    }

    static void Perform(const TWriteRequest& request)
    {
        TQueuedWrites& owner = *request.owner;
        // After an owner's first error its later writes are skipped but still counted as finished,
        // so waiters wake.
        if (owner.error.load(std::memory_order_relaxed) == 0) {
            int expected = 0;
            int64_t done = 0;
            const int error = WriteFully(request.fd, request.data, request.size, request.offset, &done);
            owner.written.fetch_add(done, std::memory_order_relaxed);
            if (error)
                owner.error.compare_exchange_strong(expected, error, std::memory_order_relaxed);
        }
        Finish(owner);
    }

    static void Finish(TQueuedWrites& owner)
    {
        owner.pending.fetch_sub(1, std::memory_order_acq_rel);
        owner.pending.notify_all();
    }

    TWriteRing mRing;
    std::counting_semaphore<> mWake{0};
    std::atomic<bool> mStop{false};
    std::atomic<size_t> mPopped{0};   // writes taken off the ring, for writers waiting for room
    // Declared last because the thread starts at once and uses the members above.
    std::thread mWriter;
};

} // namespace

void TQueuedWrites::WaitUntilAtMost(int count)
{
    // wait returns on a change, not at the target, so the count is tested again.
    for (int n = pending.load(std::memory_order_acquire); n > count; n = pending.load(std::memory_order_acquire))
        pending.wait(n, std::memory_order_acquire);
}

void QueueFileWrite(const TWriteRequest& request)
{
    static TFileWriteQueue queue;
    queue.Push(request);
}

int WriteFully(int fd, const void* data, int64_t size, int64_t offset, int64_t* done)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, bytes, size_t(size), offset);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 becomes EIO, as retrying could loop forever. After a partial write the
        // rest follows: 60 of 100 bytes at 4000 leaves 40 at 4060.
        if (n <= 0)
            return n < 0 ? errno : EIO;
        bytes += n;
        size -= n;
        offset += n;
        if (done)
            *done += n;
    }
    return 0;
}

} // namespace qv
