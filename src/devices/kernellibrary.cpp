#include "devices/kernellibrary.h"

#include <dlfcn.h>

#include <atomic>

#include "base/filename.h"
#include "base/message.h"
#include "base/simd.h"
#include "base/stringtable.h"
#include "engine/tables.h"

namespace qv {
namespace {

constexpr int kLoadFailedText = 20181;

std::atomic<bool> gReported{false};

// Runs without the library: the program's own kernels, and one message per run.
void ProceedWithout(const TStr& path) {
  SimdDisable();
  if (gReported.exchange(true)) return;
  TMessage message(MakeStr(FindResString(kLoadFailedText)));
  message.SetArg(1, path);
  ShowMessageOk(message);
}

template <class F> bool BindExport(void* handle, const char* name, F& fkt) {
  fkt = reinterpret_cast<F>(dlsym(handle, name));
  return fkt != nullptr;
}

}  // namespace

void ForgetKernelLibraryReport() { gReported.store(false); }

TKernelLibraryFile::~TKernelLibraryFile() { dlclose(mHandle); }

std::unique_ptr<TKernelLibraryFile> TKernelLibraryFile::Load(const TStr& folder) {
  const TStr path = folder + MakeStr("/") + MakeStr(kestrix::kLibraryFile);
  // An absolute path only: a bare name would let the loader search the system's folders.
  void* handle = path.CStr()[0] == '/' ? dlopen(path.CStr(), RTLD_NOW | RTLD_LOCAL) : nullptr;
  std::unique_ptr<TKernelLibraryFile> library;
  if (handle) {
    library.reset(new TKernelLibraryFile(handle));
    if (!library->Bind()) library.reset();
  }
  if (!library) ProceedWithout(path);
  return library;
}

std::unique_ptr<TKernelLibraryFile> TKernelLibraryFile::LoadBesideProgram() {
  IFileName* folder = ProgramFolder();
  return Load(folder ? folder->GetFolder() : TStr());
}

bool TKernelLibraryFile::Bind() {
  using namespace kestrix;
  TKernelLibrary& l = mLookups;
  return BindExport(mHandle, kNullSignalName, mNullSignal) && BindExport(mHandle, kFlushToZeroName, mFlushToZero) &&
         BindExport(mHandle, kTablesName, mTables) && BindExport(mHandle, kPolyName, l.poly) &&
         BindExport(mHandle, kPoly2to4Name, l.poly2to4) && BindExport(mHandle, kPoly5to8Name, l.poly5to8) &&
         BindExport(mHandle, kPolyCalcName, l.polyCalc) && BindExport(mHandle, kSampName, l.samp) &&
         BindExport(mHandle, kSamp2to4Name, l.samp2to4) && BindExport(mHandle, kSamp5to8Name, l.samp5to8) &&
         BindExport(mHandle, kSampCalcName, l.sampCalc);
}

void TKernelLibraryFile::HandOverTables() const {
  const TSharedTables& t = gSharedTables;
  mTables(t.pitch, t.pitchSlopes, t.sine, t.sineSlopes);
  mNullSignal(NullSignal());
}

}  // namespace qv
