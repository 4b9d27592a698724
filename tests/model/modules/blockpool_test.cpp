/*
 * Checks a pool that hands out small pieces of memory by size. Requests are rounded up to a
 * multiple of 16, pieces of one rounded size lie next to each other, and a freed piece is reused
 * for that size alone. Free answers whether the address was the start of a piece in use.
 */
#include "model/modules/blockpool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

using namespace qv;

namespace {

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

} // namespace

TEST(BlockPool, PiecesOfOneSizeFollowEachOtherInTheOrderAsked)
{
    TBlockPool pool;
    // The stride is the request rounded up to 16: 17 bytes take 32, and 136 take 144, so the
    // fourth piece of 17 bytes starts 96 bytes after the first.
    struct Case {
        size_t bytes, stride;
    } cases[] = {{1, 16}, {12, 16}, {16, 16}, {17, 32}, {136, 144}, {192, 192}, {256, 256}};
    for (const Case& c : cases) {
        char* first = static_cast<char*>(pool.Alloc(c.bytes));
        ASSERT_NE(first, nullptr) << c.bytes;
        EXPECT_EQ(Address(first) % TBlockPool::kGranule, 0u);
        for (size_t i = 1; i < 20; ++i)
            EXPECT_EQ(pool.Alloc(c.bytes), first + i * c.stride) << c.bytes << " piece " << i;
    }
}

TEST(BlockPool, RefusesSizesOutsideItsRange)
{
    TBlockPool pool;
    EXPECT_EQ(pool.Alloc(0), nullptr);
    EXPECT_EQ(pool.Alloc(TBlockPool::kLargest + 1), nullptr);
}

TEST(BlockPool, AFreedPieceServesTheNextOfItsSizeOnly)
{
    TBlockPool pool;
    void* a = pool.Alloc(40);
    void* b = pool.Alloc(40);
    void* other = pool.Alloc(20);
    EXPECT_TRUE(pool.Free(a));
    // 40 and 48 bytes share the 48-byte size, but 20 rounds up to 32, so this request must not
    // receive a.
    EXPECT_NE(pool.Alloc(20), a);
    EXPECT_EQ(pool.Alloc(48), a);
    EXPECT_TRUE(pool.Free(b));
    EXPECT_TRUE(pool.Free(other));
}

TEST(BlockPool, LeavesAddressesItDidNotHandOut)
{
    TBlockPool pool;
    char* piece = static_cast<char*>(pool.Alloc(32));
    int onStack = 0;
    std::vector<char> onHeap(64);
    EXPECT_FALSE(pool.Free(nullptr));
    EXPECT_FALSE(pool.Free(&onStack));
    EXPECT_FALSE(pool.Free(onHeap.data()));
    EXPECT_FALSE(pool.Free(piece + 8)) << "inside a piece";
    EXPECT_TRUE(pool.Free(piece));
}

TEST(BlockPool, GrowsByChunksWithoutOverlap)
{
    TBlockPool pool;
    constexpr size_t kBytes = 144;
    const size_t count = 3 * TBlockPool::kChunkBytes / kBytes;
    std::set<uintptr_t> pieces;
    for (size_t i = 0; i < count; ++i) {
        void* p = pool.Alloc(kBytes);
        ASSERT_NE(p, nullptr);
        std::memset(p, 0xAB, kBytes);
        pieces.insert(Address(p));
    }
    // A set drops repeated addresses, so a full count means no piece was given out twice.
    ASSERT_EQ(pieces.size(), count);
    for (auto it = std::next(pieces.begin()); it != pieces.end(); ++it)
        EXPECT_GE(*it - *std::prev(it), kBytes);
}
