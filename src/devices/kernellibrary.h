#pragma once
// The SIMD kernel library as the program binds it: libkestrix.so, looked for by its absolute path
// (the program asks for it in the folder of the setting "DllDir", else its own), loaded with dlopen and bound by its eleven export names. The
// library is used only when it loads and has every export: otherwise SIMD is switched off
// (SimdDisable), the program runs on its own poly kernels and the user is told once per run.
// Once bound, the program hands the library its shared tables and the null signal, and the
// driver's kernel choice asks it through Lookups() (kernelbinding.h).
// StartKernelLibrary is the start-up step of everything that runs the engine as the program does
// (the program, the plug-in's engine library, the benchmarks and test programs): the SIMD state
// first, then the library, which every driver made afterwards computes with.
// Everything here runs on the UI thread at start-up and exit; the lookups it hands out may be
// called on any thread.
#include <functional>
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
  // The same for a library file at an absolute path.
  static std::unique_ptr<TKernelLibraryFile> LoadFile(const TStr& path);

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

// Runs SimdDetect and, when the machine has SSE, loads the folder's libkestrix.so (or the
// library file at the path) and hands it the tables; without SSE nothing is
// loaded, and a library that cannot be used switches SIMD off (Load). Answers the library, which
// from then until it is unloaded is the one every driver made computes with
// (StartedKernelLibrary). Once at start-up, before any engine is built; UI thread.
std::unique_ptr<TKernelLibraryFile> StartKernelLibrary(const TStr& folder);
std::unique_ptr<TKernelLibraryFile> StartKernelLibraryFile(const TStr& path);
// The same with the path asked of `locate` once the machine has SSE (it may ask the user): an
// empty answer, the user going on without the library, switches SIMD off and answers null.
std::unique_ptr<TKernelLibraryFile> StartLocatedKernelLibrary(const std::function<TStr()>& locate);

// Whether a failure to use the kernel library was already reported in this run; tests reset it.
void ForgetKernelLibraryReport();

}  // namespace qv
