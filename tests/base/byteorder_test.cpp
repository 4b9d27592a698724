/*
 * Checks that the byte-order helpers reverse values of two, four and eight bytes, and that the
 * conditional ones act on a flag of exactly 1.
 */
#include "base/byteorder.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qv;

TEST(ByteOrder, ReversesSingleValues)
{
    EXPECT_EQ(Swap16(0x1234), 0x3412);
    EXPECT_EQ(Swap32(0x12345678u), 0x78563412u);

    double one = 1.0;
    uint32_t words[2];
    std::memcpy(words, &one, 8);
    uint64_t swapped = SwapDouble(words[0], words[1]);
    unsigned char bytes[8];
    std::memcpy(bytes, &swapped, 8);
    // 1.0 is 0x3FF0000000000000, so after the swap a little-endian machine holds its highest byte
    // first.
    const unsigned char expected[8] = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);
}

TEST(ByteOrder, SwapsOnlyWhenFlagIsExactlyOne)
{
    uint32_t v = 0x12345678u;
    SwapIf32(&v, 2);
    EXPECT_EQ(v, 0x12345678u);
    SwapIf32(&v, 1);
    EXPECT_EQ(v, 0x78563412u);

    float f = 1.0f;
    SwapIfLong(&f, 1);
    SwapIfLong(&f, 1);
    EXPECT_EQ(f, 1.0f);

    uint16_t a[3] = {0x0102, 0x0304, 0x0506};
    SwapIf16Array(a, 0, 1);
    EXPECT_EQ(a[0], 0x0102);
    // The count of 2 covers a[0] and a[1]; a[2] keeps its bytes.
    SwapIf16Array(a, 2, 1);
    EXPECT_EQ(a[0], 0x0201);
    EXPECT_EQ(a[1], 0x0403);
    EXPECT_EQ(a[2], 0x0506);
}
