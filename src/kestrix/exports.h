#pragma once
// The exports of the SIMD kernel library, as the library defines them and the program binds them
// by name after loading libkestrix.so. All have C linkage and the platform's ordinary calling
// convention; a kernel is an ordinary TAudioFkt. This header is all the program needs of the
// library.
#include <cstdint>

#include "model/modules/mem.h"

namespace qv::kestrix {

// Stores the null signal (kNullSignalFloats zeros, 16-byte aligned) and answers it.
using TNullSignalExport = const float* (*)(const float* signal);
// Sets flush-to-zero in MXCSR of the calling thread, leaving every other bit.
using TFlushToZeroExport = void (*)();
// Stores the shared tables: powers of two with slopes, sine with slopes.
using TTablesExport = void (*)(const float* expTable, const float* expSlopes, const float* sineTable,
                               const float* sineSlopes);
// A kernel for (category, module type), or null: any count, 2 to 4, 5 to 8 voices, measuring.
using TPolyExport = TAudioFkt (*)(std::int32_t category, std::int32_t type);
// A sample-reading kernel for (category, module type, quality, stereo), or null.
using TSampExport = TAudioFkt (*)(std::int32_t category, std::int32_t type, std::int32_t quality,
                                  std::int32_t stereo);

inline constexpr const char* kLibraryFile = "libkestrix.so";

inline constexpr const char* kNullSignalName = "OptDLL_Get_gpNullSignal";
inline constexpr const char* kFlushToZeroName = "OptDLL_MASK_PIII_Exceptions";
inline constexpr const char* kTablesName = "OptDLL_GlobalsSinExpInit";
inline constexpr const char* kPolyName = "OptDLL_GetOptPolyAudioFkt";
inline constexpr const char* kPoly2to4Name = "OptDLL_GetOptPoly2thru4AudioFkt";
inline constexpr const char* kPoly5to8Name = "OptDLL_GetOptPoly5thru8AudioFkt";
inline constexpr const char* kPolyCalcName = "OptDLL_GetOptPolyAudioCalcFkt";
inline constexpr const char* kSampName = "OptDLL_GetOptPolySampAudioFkt";
inline constexpr const char* kSamp2to4Name = "OptDLL_GetOptPolySamp2thru4AudioFkt";
inline constexpr const char* kSamp5to8Name = "OptDLL_GetOptPolySamp5thru8AudioFkt";
inline constexpr const char* kSampCalcName = "OptDLL_GetOptPolySampAudioCalcFkt";

}  // namespace qv::kestrix
