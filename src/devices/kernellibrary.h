#pragma once
// The SIMD kernel library as the program binds it: libkestrix.so, looked for in the program's
// folder by its absolute path, loaded with dlopen and bound by its eleven export names. The
// library is used only when it loads and has every export: otherwise SIMD is switched off
// (SimdDisable), the program runs on its own poly kernels and the user is told once per run.
// Once bound, the program hands the library its shared tables and the null signal, and the
// driver's kernel choice asks it through Lookups() (kernelbinding.h).
// Everything here runs on the UI thread at start-up and exit; the lookups it hands out may be
// called on any thread.
#include <memory>

#include "base/str.h"
#include "devices/kernelbinding.h"
#include "kestrix/exports.h"

namespace qv {

class TKernelLibraryFile {
 public:
  ~TKernelLibraryFile();  // unloads: only after processing has stopped

  // Loads folder/libkestrix.so and binds its exports; on any failure switches SIMD off, says so
  // the first time in this run, and answers null.
  static std::unique_ptr<TKernelLibraryFile> Load(const TStr& folder);
  // The same from the program's folder.
  static std::unique_ptr<TKernelLibraryFile> LoadBesideProgram();

  // Hands over the engine's shared tables and the null signal; before any kernel runs.
  void HandOverTables() const;
  // Flush-to-zero on the calling thread, through the library.
  void FlushToZero() const { mFlushToZero(); }
  const TKernelLibrary& Lookups() const { return mLookups; }

 private:
  explicit TKernelLibraryFile(void* handle) : mHandle(handle) {}
  bool Bind();

  void* mHandle;
  kestrix::TNullSignalExport mNullSignal = nullptr;
  kestrix::TFlushToZeroExport mFlushToZero = nullptr;
  kestrix::TTablesExport mTables = nullptr;
  TKernelLibrary mLookups;
};

// Whether a failure to use the kernel library was already reported in this run; tests reset it.
void ForgetKernelLibraryReport();

}  // namespace qv
