// Sample conversions between the low-latency driver's sample types and the
// engine's floats. The big- and little-endian variants of a type are read
// alike, in the processor's byte order. Outputs truncate towards zero after
// scaling; a type not in the table has no size and is never converted.
#pragma once

#include <cstdint>

namespace qv {

enum TAsioSampleType : int32_t {
    kAsioInt16 = 0,
    kAsioInt24 = 1,
    kAsioInt32 = 2,
    kAsioFloat32 = 3,
    kAsioFloat64 = 4,
    kAsioInt32Bits16 = 8,
    kAsioInt32Bits18 = 9,
    kAsioInt32Bits20 = 10,
    kAsioInt32Bits24 = 11,
    kAsioBigEndianOffset = 16,
};

// Bytes per sample; 0 for a type outside the table.
int AsioBytesPerSample(int32_t type);
// Audio thread: `frames` samples of the type into floats, and back.
void AsioToFloat(int32_t type, const void* from, float* to, int frames);
void AsioFromFloat(int32_t type, const float* from, void* to, int frames);

} // namespace qv
