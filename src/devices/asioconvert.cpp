/*
 * Converts blocks of samples between the driver's raw formats and floats, with one type for the
 * whole block. Both directions first ask AsioBytesPerSample for the stride, which also decides
 * whether the type is known, and then strip the byte-order offset to pick a case for the samples.
 * Integer outputs pass through Whole, which clamps before it scales. No state is kept between
 * calls.
 */
#include "devices/asioconvert.h"

#include <algorithm>
#include <cstring>

namespace qv {
namespace {

// The type with its byte order folded away.
int32_t BaseType(int32_t type) { return type >= kAsioBigEndianOffset ? type - kAsioBigEndianOffset : type; }

// Copies the bytes because p is a plain byte position that need not be aligned for T.
template <typename T> T Load(const uint8_t* p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <typename T> void Store(uint8_t* p, T value) { std::memcpy(p, &value, sizeof value); }

// The three bytes go to the top of the word so that the shift back by 8 carries the sign down: 00
// 00 80 becomes 0x80000000 and then -8388608.
int32_t LoadInt24(const uint8_t* p) { return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8; }

// The whole part of x times full scale; x beyond full scale is held there,
// so that no product leaves the integer's range.
int32_t Whole(float x, double fullScale) { return int32_t(std::clamp(double(x), -1.0, 1.0) * fullScale); }

// Integers held in 32 bits whose valid bits lie low: the scale for input and
// output by type.
struct TIntScale {
    // Input divides by a power of two and output multiplies by one less, so that 1.0 still fits:
    // 16-bit -32768 reads as -1.0, but -1.0 is written as -32767.
    double in;
    double out;
};

TIntScale Int32Scale(int32_t base)
{
    switch (base) {
    case kAsioInt32Bits16: return {1.0 / 32768.0, 32767.0};
    case kAsioInt32Bits18: return {1.0 / 131072.0, 131071.0};
    case kAsioInt32Bits20: return {1.0 / 524288.0, 524287.0};
    case kAsioInt32Bits24: return {1.0 / 8388608.0, 8388607.0};
    default: return {1.0 / 2147483648.0, 2147483647.0};
    }
}

} // namespace

int AsioBytesPerSample(int32_t type)
{
    if (type < 0 || type > kAsioBigEndianOffset + kAsioInt32Bits24)
        return 0;
    switch (BaseType(type)) {
    case kAsioInt16: return 2;
    case kAsioInt24: return 3;
    case kAsioInt32:
    case kAsioFloat32:
    case kAsioInt32Bits16:
    case kAsioInt32Bits18:
    case kAsioInt32Bits20:
    case kAsioInt32Bits24: return 4;
    case kAsioFloat64: return 8;
    default: return 0;
    }
}

void AsioToFloat(int32_t type, const void* from, float* to, int frames)
{
    const int size = AsioBytesPerSample(type);
    const auto* p = static_cast<const uint8_t*>(from);
    const int32_t base = BaseType(type);
    if (size == 0)
        return;
    for (int i = 0; i < frames; ++i, p += size)
        switch (base) {
        case kAsioInt16: to[i] = float(Load<int16_t>(p) * (1.0 / 32768.0)); break;
        case kAsioInt24: to[i] = float(LoadInt24(p) * (1.0 / 8388608.0)); break;
        case kAsioFloat32: to[i] = Load<float>(p); break;
        case kAsioFloat64: to[i] = float(Load<double>(p)); break;
        // Just the 32-bit integers are left here, as types without a size have returned above.
        default: to[i] = float(Load<int32_t>(p) * Int32Scale(base).in); break;
        }
}

void AsioFromFloat(int32_t type, const float* from, void* to, int frames)
{
    const int size = AsioBytesPerSample(type);
    auto* p = static_cast<uint8_t*>(to);
    const int32_t base = BaseType(type);
    if (size == 0)
        return;
    for (int i = 0; i < frames; ++i, p += size)
        switch (base) {
        case kAsioInt16: Store(p, int16_t(Whole(from[i], 32767.0))); break;
        case kAsioInt24: {
            const int32_t v = Whole(from[i], 8388607.0);
            p[0] = uint8_t(v);
            p[1] = uint8_t(v >> 8);
            p[2] = uint8_t(v >> 16);
            break;
        }
        // Floats go out as they are: values beyond 1.0 are not clamped.
        case kAsioFloat32: Store(p, from[i]); break;
        case kAsioFloat64: Store(p, double(from[i])); break;
        default: Store(p, Whole(from[i], Int32Scale(base).out)); break;
        }
}

} // namespace qv
