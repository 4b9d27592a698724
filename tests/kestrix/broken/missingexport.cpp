// A kernel library that lacks one export (the flush-to-zero one): the program must refuse it.
#include <cstdint>

// C linkage leaves the names unmangled, so a lookup by plain name finds them, and default
// visibility keeps them exported even when the build hides symbols.
#define QV_EXPORT extern "C" __attribute__((visibility("default")))

using TKernel = void (*)(void*);

// Hands back the pointer it was given, so a caller that reads the signal through this export still
// gets its own.
QV_EXPORT const float* OptDLL_Get_gpNullSignal(const float* signal) { return signal; }
QV_EXPORT void OptDLL_GlobalsSinExpInit(const float*, const float*, const float*, const float*) {}
// Like each kernel lookup below, it ignores its selectors and answers null: the names resolve, but
// no kernel can come from here.
QV_EXPORT TKernel OptDLL_GetOptPolyAudioFkt(std::int32_t, std::int32_t) { return nullptr; }
QV_EXPORT TKernel OptDLL_GetOptPoly2thru4AudioFkt(std::int32_t, std::int32_t) { return nullptr; }
QV_EXPORT TKernel OptDLL_GetOptPoly5thru8AudioFkt(std::int32_t, std::int32_t) { return nullptr; }
QV_EXPORT TKernel OptDLL_GetOptPolyAudioCalcFkt(std::int32_t, std::int32_t) { return nullptr; }
QV_EXPORT TKernel OptDLL_GetOptPolySampAudioFkt(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
  return nullptr;
}
QV_EXPORT TKernel OptDLL_GetOptPolySamp2thru4AudioFkt(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
  return nullptr;
}
QV_EXPORT TKernel OptDLL_GetOptPolySamp5thru8AudioFkt(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
  return nullptr;
}
QV_EXPORT TKernel OptDLL_GetOptPolySampAudioCalcFkt(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
  return nullptr;
}
