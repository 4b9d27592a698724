// Sample words in memory: integer truncation and rounding that never
// overflow, and the packed three-byte form of 24-bit samples (little-endian, as in memory).
#pragma once

#include <cmath>
#include <cstdint>

namespace qv {

// x truncated toward zero; values beyond the 32-bit range saturate and NaN
// gives 0, where a plain conversion would be undefined.
inline int32_t TruncateToInt32(double x)
{
    if (!(x > -2147483648.0))
        return std::isnan(x) ? 0 : INT32_MIN;
    if (x >= 2147483647.0)
        return INT32_MAX;
    return int32_t(x);
}

// x rounded to the nearest integer (halves away from zero) and held to the
// range of a signed sample of `bits` bits (8 .. 32); NaN gives 0.
inline int32_t RoundToSampleWidth(double x, int bits)
{
    const double top = std::ldexp(1.0, bits - 1);
    if (std::isnan(x))
        return 0;
    if (x >= top - 0.5)
        return int32_t(top - 1.0);
    if (x <= -top)
        return int32_t(-top);
    return int32_t(std::lround(x));
}

inline int32_t LoadInt24(const unsigned char* p)
{
    const uint32_t u = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    return int32_t(u << 8) >> 8;
}

inline void StoreInt24(unsigned char* p, int32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
}

} // namespace qv
