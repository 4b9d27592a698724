// Byte-order conversion: reverses the bytes of 16-bit, 32-bit and 8-byte
// values, singly or in arrays. The "SwapIf" forms swap only when their flag is
// exactly 1, which is how streams and file formats say "the other byte order".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qv {

constexpr uint16_t Swap16(uint16_t v) { return uint16_t((v << 8) | (v >> 8)); }

constexpr uint32_t Swap32(uint32_t v)
{
    return (uint32_t(Swap16(uint16_t(v))) << 16) | Swap16(uint16_t(v >> 16));
}

// An 8-byte value given as its low and high 32-bit words; all eight bytes reversed.
constexpr uint64_t SwapDouble(uint32_t low, uint32_t high)
{
    return (uint64_t(Swap32(low)) << 32) | Swap32(high);
}

template <typename T> inline void SwapBytesInPlace(T* p)
{
    static_assert(sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
    unsigned char b[sizeof(T)];
    std::memcpy(b, p, sizeof(T));
    for (size_t i = 0; i < sizeof(T) / 2; ++i) {
        unsigned char t = b[i];
        b[i] = b[sizeof(T) - 1 - i];
        b[sizeof(T) - 1 - i] = t;
    }
    std::memcpy(p, b, sizeof(T));
}

inline void Swap16InPlace(void* p) { SwapBytesInPlace(static_cast<uint16_t*>(p)); }
inline void Swap32InPlace(void* p) { SwapBytesInPlace(static_cast<uint32_t*>(p)); }
inline void Swap32InPlaceAlias(void* p) { Swap32InPlace(p); }
inline void SwapDoubleInPlace(void* p) { SwapBytesInPlace(static_cast<uint64_t*>(p)); }

inline void SwapIf16(void* p, int flag) { if (flag == 1) Swap16InPlace(p); }
inline void SwapIf32(void* p, int flag) { if (flag == 1) Swap32InPlace(p); }
inline void SwapIfLong(void* p, int flag) { SwapIf32(p, flag); }
inline void SwapIfDouble(void* p, int flag) { if (flag == 1) SwapDoubleInPlace(p); }

template <typename T> inline void SwapIfArray(T* p, size_t count, int flag)
{
    if (flag != 1)
        return;
    for (size_t i = 0; i < count; ++i)
        SwapBytesInPlace(p + i);
}

inline void SwapIf16Array(void* p, size_t count, int flag) { SwapIfArray(static_cast<uint16_t*>(p), count, flag); }
inline void SwapIf32Array(void* p, size_t count, int flag) { SwapIfArray(static_cast<uint32_t*>(p), count, flag); }
inline void SwapIfDoubleArray(void* p, size_t count, int flag) { SwapIfArray(static_cast<uint64_t*>(p), count, flag); }

} // namespace qv
