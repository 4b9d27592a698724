// Small engine blocks side by side.
//
// Every sample tick reads each listed module's block, inputs and value slots.
// Taken one at a time from the general heap, those pieces lie wherever the
// heap put them, between the model's own objects and the heap's bookkeeping,
// and a tick of a few hundred small modules walks several times the cache
// lines it needs. The pool hands out pieces of up to kLargest bytes from
// chunks of its own, one run of chunks per size (a multiple of kGranule), in
// the order they are asked for: the blocks of modules made one after another
// lie one after another, and so do their inputs and slots. A freed piece goes
// back to the free list of its size for the next piece of that size; chunks
// stay with the pool until it ends. Any thread but the audio thread, under the
// pool's lock.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>

namespace qv {

class TBlockPool {
public:
    static constexpr size_t kGranule = 16;
    static constexpr size_t kLargest = 256;
    static constexpr size_t kChunkBytes = size_t(64) * 1024;

    TBlockPool() = default;
    ~TBlockPool();
    TBlockPool(const TBlockPool&) = delete;
    TBlockPool& operator=(const TBlockPool&) = delete;

    // A piece of at least `bytes` bytes, kGranule-aligned, its contents
    // undefined; null for 0 or more than kLargest bytes, or when memory is short.
    void* Alloc(size_t bytes);
    // Takes a piece back; false, doing nothing, for an address that is not a
    // piece of this pool.
    bool Free(void* piece);

private:
    struct TSize {
        char* next = nullptr;   // the rest of the newest chunk of this size
        char* end = nullptr;
        void* freed = nullptr;  // freed pieces, each holding the address of the next
    };
    static constexpr size_t kSizes = kLargest / kGranule;

    // Records a fresh chunk; false, with the chunk freed, when the record
    // cannot grow.
    bool EnterChunk(char* chunk, size_t index);

    std::mutex mLock;
    TSize mSizes[kSizes];
    std::map<const char*, size_t> mChunks;   // chunk start -> index of its size
};

} // namespace qv
