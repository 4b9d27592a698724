#pragma once
// The kernel library as the program loads it, for the tests: loaded once from its build folder,
// with the engine's tables handed over.
#include <gtest/gtest.h>

#include "devices/kernellibrary.h"
#include "model/modules/smodul.h"

namespace qv::test {

inline const TKernelLibraryFile& Kestrix() {
  static const std::unique_ptr<TKernelLibraryFile> library = [] {
    auto l = TKernelLibraryFile::Load(MakeStr(QV_KESTRIX_DIR));
    if (l) l->HandOverTables();
    return l;
  }();
  return *library;
}

// A poly block of a module type, whose module is there and active (handlers look at its type);
// its inputs stay open until the test points them at signals of its own.
struct TKernelBlock {
  TKernelBlock(TModuleType type, int inputs, int values, int voices, float rate, int eventOuts = 0) {
    module.mFlags &= ~ModFlag::Inactive;
    module.mCategory = type.category;
    module.mNumber = type.number;
    mem.Init(&module, inputs, values, eventOuts, voices);
    EXPECT_TRUE(mem.AllocateVoiceData());
    mem.mRateFactor = rate;
    for (int k = 0; k < kGroupVoices; ++k) mem.mpRateFactorVec[k] = rate;
  }
  ~TKernelBlock() { mem.FreeAll(); }
  TKernelBlock(const TKernelBlock&) = delete;
  TKernelBlock& operator=(const TKernelBlock&) = delete;

  TSModul module{nullptr, nullptr};
  TMem mem{};
};

// One input signal of a block, as long as the longest poly run.
struct alignas(16) TSignal {
  float v[kNullSignalFloats] = {};
};

}  // namespace qv::test
