/*
 * Alloc reuses the last piece freed in its size, then cuts from the newest chunk, then opens
 * another. Free finds a piece's size from its address through the ordered chunk map. Both hold the
 * lock throughout.
 */
#include "model/modules/blockpool.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

namespace qv {

namespace {

// Chunks start on a cache line, so pieces of a line's size never straddle two.
constexpr size_t kChunkAlignment = 64;

} // namespace

TBlockPool::~TBlockPool()
{
    for (auto& [chunk, size] : mChunks)
        std::free(const_cast<char*>(chunk));
}

void* TBlockPool::Alloc(size_t bytes)
{
    if (bytes == 0 || bytes > kLargest)
        return nullptr;
    // Rounds up: 16 bytes give index 0, 17 give index 1 and a 32-byte piece.
    const size_t index = (bytes - 1) / kGranule;
    const size_t pieceBytes = (index + 1) * kGranule;
    std::lock_guard lock(mLock);
    TSize& size = mSizes[index];
    if (void* piece = size.freed) {
        std::memcpy(&size.freed, piece, sizeof(void*));
        return piece;
    }
    if (size_t(size.end - size.next) < pieceBytes) {
        auto chunk = static_cast<char*>(std::aligned_alloc(kChunkAlignment, kChunkBytes));
        // The chunk must be recorded before any piece goes out, since Free and the destructor find
        // chunks only through the map.
        if (!chunk || !EnterChunk(chunk, index))
            return nullptr;
        size.next = chunk;
        // Ends on a whole piece: 48-byte pieces stop at 65520, leaving 16 bytes unused.
        size.end = chunk + kChunkBytes / pieceBytes * pieceBytes;
    }
    void* piece = size.next;
    size.next += pieceBytes;
    return piece;
}

bool TBlockPool::EnterChunk(char* chunk, size_t index)
{
    try {
        mChunks.emplace(chunk, index);
        return true;
    } catch (const std::bad_alloc&) {
        std::free(chunk);
        return false;
    }
}

bool TBlockPool::Free(void* piece)
{
    const auto* p = static_cast<const char*>(piece);
    std::lock_guard lock(mLock);
    auto after = mChunks.upper_bound(p);
    if (!p || after == mChunks.begin())
        return false;
    // The last chunk starting at or below the address is the only one that can hold it.
    const auto& [chunk, index] = *std::prev(after);
    const size_t offset = size_t(p - chunk), pieceBytes = (index + 1) * kGranule;
    if (offset + pieceBytes > kChunkBytes || offset % pieceBytes != 0)
        return false;
    TSize& size = mSizes[index];
    std::memcpy(piece, &size.freed, sizeof(void*));
    size.freed = piece;
    return true;
}

} // namespace qv
