/*
 * Hands out malloc blocks under one mutex and records them by address, so that a release finds the
 * size to give back and the destructor can free what is left. Both allocation routes run Take,
 * which checks the limit and counts the bytes, then Enter, which records the block or undoes the
 * Take. Both releases look the address up, call Give and erase the entry. Take, Give and Enter
 * rely on the caller holding mLock.
 */
#include "base/heap.h"

#include "base/message.h"
#include "base/shortagemessage.h"
#include "base/simd.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>

namespace qv {

namespace {

void ReportHeapFailure(const TStr& text, int line) { ReportAssertion(TStr(), text, MakeStr(__FILE__), line); }

class THeap : public TBase, public virtual IHeap {
public:
    THeap(size_t maximumBytes, bool reportsShortage) : mMaximumBytes(maximumBytes), mReportsShortage(reportsShortage) {}
    ~THeap() override;

    void* Alloc(size_t bytes) override;
    void Free(void* block) override;
    void* AllocAligned(size_t bytes) override;
    void FreeAligned(void* block) override;

private:
    struct TAlignedBlock {
        // The address malloc returned, which std::free needs; the aligned one may lie past it.
        void* raw;
        size_t bytes;
    };

    // A raw block counted against the maximum; null when there is no room.
    void* Take(size_t bytes);
    void Give(void* raw, size_t bytes);
    // Enters a taken block in its record; without memory for the entry the
    // block goes back and the answer is false.
    template <typename TRecord, typename TValue> bool Enter(TRecord& record, void* key, TValue value, void* raw, size_t bytes);
    void ReportShortage(const char* text, int line);

    const size_t mMaximumBytes;
    const bool mReportsShortage;
    std::mutex mLock;
    // The sum of the sizes in both records, the padding of aligned blocks included, so padding
    // counts against the maximum too.
    size_t mBytesInUse = 0;
    std::unordered_map<void*, size_t> mBlocks;          // plain block -> its size
    std::unordered_map<void*, TAlignedBlock> mAligned; // aligned address -> its raw block
};

// Takes no lock: no other thread may still be using the heap.
THeap::~THeap()
{
    for (auto& [block, bytes] : mBlocks)
        std::free(block);
    for (auto& [aligned, block] : mAligned)
        std::free(block.raw);
}

void* THeap::Take(size_t bytes)
{
    // The first test keeps the subtraction from wrapping, and subtracting avoids a sum that could
    // overflow. With a maximum of 100 and 60 in use, 40 more bytes pass and 41 do not.
    if (mMaximumBytes != 0 && (bytes > mMaximumBytes || mBytesInUse > mMaximumBytes - bytes))
        return nullptr;
    // malloc(0) may answer null, which would pass for a shortage.
    void* raw = std::malloc(bytes == 0 ? 1 : bytes);
    if (raw)
        mBytesInUse += bytes;
    return raw;
}

void THeap::Give(void* raw, size_t bytes)
{
    std::free(raw);
    mBytesInUse -= bytes;
}

template <typename TRecord, typename TValue>
bool THeap::Enter(TRecord& record, void* key, TValue value, void* raw, size_t bytes)
{
    try {
        record.emplace(key, value);
        return true;
    } catch (const std::bad_alloc&) {
        Give(raw, bytes);
        return false;
    }
}

// Inside an edit the user asked for, the edit's one out-of-memory message
// tells of it.
void THeap::ReportShortage(const char* text, int line)
{
    // HoldsShortageReport also counts the shortage for the edit's guard, so it is asked only on a
    // real failure, and not at all by a quiet heap.
    if (mReportsShortage && !HoldsShortageReport())
        ReportHeapFailure(MakeStr(text), line);
}

void* THeap::Alloc(size_t bytes)
{
    std::lock_guard lock(mLock);
    void* block = Take(bytes);
    if (!block || !Enter(mBlocks, block, bytes, block, bytes)) {
        ReportShortage("THeap::Alloc Error: HeapAlloc returned NULL!", __LINE__);
        return nullptr;
    }
    return block;
}

void THeap::Free(void* block)
{
    if (!block)
        return;
    std::lock_guard lock(mLock);
    auto it = mBlocks.find(block);
    if (it == mBlocks.end()) {
        ReportHeapFailure(FormatStr("THeap::Free Error: HeapFree returned Zero, ErrorCode is %d", EINVAL), __LINE__);
        return;
    }
    // Give reads the size from the entry, so the erase comes after it.
    Give(block, it->second);
    mBlocks.erase(it);
}

void* THeap::AllocAligned(size_t bytes)
{
    const size_t width = size_t(SimdWidthBytes());
    std::lock_guard lock(mLock);
    // The extra width leaves room for rounding up; a size whose sum would wrap counts as a
    // shortage.
    void* raw = bytes <= SIZE_MAX - width ? Take(bytes + width) : nullptr;
    auto address = reinterpret_cast<uintptr_t>(raw);
    // Rounds up to a multiple of width: with width 16, 1000 becomes 1015 / 16 * 16 = 1008. A null
    // raw stays null and is caught by the next test.
    void* aligned = reinterpret_cast<void*>((address + width - 1) / width * width);
    if (!raw || !Enter(mAligned, aligned, TAlignedBlock{raw, bytes + width}, raw, bytes + width)) {
        ReportShortage("THeap::AllocAligned Error: HeapAlloc returned NULL!", __LINE__);
        return nullptr;
    }
    return aligned;
}

void THeap::FreeAligned(void* block)
{
    std::lock_guard lock(mLock);
    auto it = mAligned.find(block);
    if (it == mAligned.end())
        return;
    Give(it->second.raw, it->second.bytes);
    mAligned.erase(it);
}

} // namespace

IHeap* NewHeap(size_t maximumBytes) { return new THeap(maximumBytes, true); }

IHeap* NewDefaultHeap() { return NewObject<THeap>(0, true); }

IHeap* NewQuietHeap() { return new THeap(0, false); }

} // namespace qv
