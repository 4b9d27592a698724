// The process-wide queue of deferred file writes. Files hand a write to it and
// return at once unless the queue is full; one writer thread performs the
// writes strictly in the order in which they were queued, whatever file they
// belong to. Handing a write over takes no lock and allocates nothing (after
// the writer thread has started); a full queue makes the caller wait for the
// writer to make room, so the audio thread does not use it. Each file keeps a TQueuedWrites
// record: the number of its writes still outstanding, and the first error a
// queued write of it met, which the writer thread leaves there for the owner.
#pragma once

#include <atomic>
#include <cstdint>

namespace qv {

struct TQueuedWrites {
    std::atomic<int> pending{0};
    std::atomic<int> error{0}; // errno of the first failed queued write, 0 when none
    std::atomic<int64_t> written{0}; // bytes the writes put into the file, a failed one's part too

    // Blocks until every queued write of this record has been performed.
    void WaitUntilDone() { WaitUntilAtMost(0); }
    // Blocks until at most `count` queued writes of this record are left.
    void WaitUntilAtMost(int count);
};

struct TWriteRequest {
    int fd;
    const void* data;
    int64_t size;
    int64_t offset;
    TQueuedWrites* owner;
};

// Any thread but the audio thread: queues the write and counts it as pending
// in its owner, waiting for room while the queue is full, so that a full
// queue never fails a file. The first call starts the writer thread and may
// throw std::system_error when it cannot.
void QueueFileWrite(const TWriteRequest& request);

// Writes the whole run at the offset, resuming after interruptions and short
// writes; answers 0 or the errno of the failure, and adds the bytes that
// reached the file to `done` when given.
int WriteFully(int fd, const void* data, int64_t size, int64_t offset, int64_t* done = nullptr);

} // namespace qv
