// The exports: the hand-over of the shared tables and the null signal, flush-to-zero, and the
// look-up of a kernel in the four family tables, and of a sample-reading kernel in its rows.
#include <xmmintrin.h>

#include <array>

#include "kestrix/exports.h"
#include "kestrix/kestrix.h"

#define QV_EXPORT extern "C" __attribute__((visibility("default")))

namespace qv::kestrix {

TTables gTables;

namespace {

// A slot for every category-0 number of the type table; Row admits no other type.
constexpr int kTypes = HighestTypeNumber(kCategoryModule) + 1;
constexpr unsigned kFlushToZero = 0x8000u;

using TRows = std::span<const TRow> (*)();
constexpr TRows kRowGroups[] = {ArithmeticRows, ShaperRows,   OscillatorRows,
                                FilterRows,     EnvelopeRows, ClockedRows};

// The four family tables, indexed by type; filled once when the library is loaded.
struct TFamilyTables {
  std::array<TAudioFkt, kTypes> anyCount{}, upTo4{}, upTo8{}, measuring{};

  TFamilyTables() {
    for (TRows rows : kRowGroups)
      for (const TRow& r : rows()) {
        const size_t n = size_t(r.type.number);
        anyCount[n] = r.anyCount;
        upTo4[n] = r.upTo4;
        upTo8[n] = r.upTo8;
        measuring[n] = r.measuring;
      }
  }
};

const TFamilyTables gFamilies;

// Any thread: the tables are complete before the library's exports can be reached.
TAudioFkt Lookup(const std::array<TAudioFkt, kTypes>& table, std::int32_t category, std::int32_t type) {
  if (category != kCategoryModule || std::uint32_t(type) >= std::uint32_t(kTypes)) return nullptr;
  return table[size_t(type)];
}

// The sample-reading kernel of a family for (category, type, quality, stereo
// flag), or null: only category 0 has them, any stereo flag but 0 counts as
// stereo, and a quality outside the rows (3 while sample data is replaced)
// has none. Any thread.
TAudioFkt LookupSamp(TAudioFkt TRow::*family, std::int32_t category, std::int32_t type, std::int32_t quality,
                     std::int32_t stereo) {
  if (category != kCategoryModule) return nullptr;
  const int flag = stereo != 0 ? 1 : 0;
  for (const TSampRow& r : SampleRows())
    if (r.kernels.type.number == type && r.quality == quality && (r.stereo == kAnyStereo || r.stereo == flag))
      return r.kernels.*family;
  return nullptr;
}

}  // namespace
}  // namespace qv::kestrix

using namespace qv::kestrix;
using qv::TAudioFkt;

QV_EXPORT const float* OptDLL_Get_gpNullSignal(const float* signal) {
  gTables.null = signal;
  return signal;
}

// Flush-to-zero only: denormals-are-zero and the exception masks stay as the caller set them.
QV_EXPORT void OptDLL_MASK_PIII_Exceptions() { _mm_setcsr(_mm_getcsr() | kFlushToZero); }

QV_EXPORT void OptDLL_GlobalsSinExpInit(const float* expTable, const float* expSlopes, const float* sineTable,
                                        const float* sineSlopes) {
  gTables.exp = expTable;
  gTables.expSlopes = expSlopes;
  gTables.sine = sineTable;
  gTables.sineSlopes = sineSlopes;
  for (int i = 0; i < qv::kSineEntries; ++i) {
    gTables.sinePairs[2 * i] = sineTable[i];
    gTables.sinePairs[2 * i + 1] = sineSlopes[i];
  }
}

QV_EXPORT TAudioFkt OptDLL_GetOptPolyAudioFkt(std::int32_t category, std::int32_t type) {
  return Lookup(gFamilies.anyCount, category, type);
}

QV_EXPORT TAudioFkt OptDLL_GetOptPoly2thru4AudioFkt(std::int32_t category, std::int32_t type) {
  return Lookup(gFamilies.upTo4, category, type);
}

QV_EXPORT TAudioFkt OptDLL_GetOptPoly5thru8AudioFkt(std::int32_t category, std::int32_t type) {
  return Lookup(gFamilies.upTo8, category, type);
}

QV_EXPORT TAudioFkt OptDLL_GetOptPolyAudioCalcFkt(std::int32_t category, std::int32_t type) {
  return Lookup(gFamilies.measuring, category, type);
}

QV_EXPORT TAudioFkt OptDLL_GetOptPolySampAudioFkt(std::int32_t category, std::int32_t type, std::int32_t quality,
                                                  std::int32_t stereo) {
  return LookupSamp(&TRow::anyCount, category, type, quality, stereo);
}

QV_EXPORT TAudioFkt OptDLL_GetOptPolySamp2thru4AudioFkt(std::int32_t category, std::int32_t type,
                                                        std::int32_t quality, std::int32_t stereo) {
  return LookupSamp(&TRow::upTo4, category, type, quality, stereo);
}

QV_EXPORT TAudioFkt OptDLL_GetOptPolySamp5thru8AudioFkt(std::int32_t category, std::int32_t type,
                                                        std::int32_t quality, std::int32_t stereo) {
  return LookupSamp(&TRow::upTo8, category, type, quality, stereo);
}

QV_EXPORT TAudioFkt OptDLL_GetOptPolySampAudioCalcFkt(std::int32_t category, std::int32_t type,
                                                      std::int32_t quality, std::int32_t stereo) {
  return LookupSamp(&TRow::measuring, category, type, quality, stereo);
}
