#pragma once
// The kernel library as the program loads it, for the tests: loaded once from its build folder,
// with the engine's tables handed over.
#include "devices/kernellibrary.h"

namespace qv::test {

inline const TKernelLibraryFile& Kestrix() {
  static const std::unique_ptr<TKernelLibraryFile> library = [] {
    auto l = TKernelLibraryFile::Load(MakeStr(QV_KESTRIX_DIR));
    if (l) l->HandOverTables();
    return l;
  }();
  return *library;
}

}  // namespace qv::test
