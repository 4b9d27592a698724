/*
 * Loads the SIMD kernel library, binds its exports and publishes its lookups to whoever asks
 * StartedKernelLibrary. The start functions all end in StartLocatedKernelLibrary, which detects
 * SSE, gets a path, loads the file, hands over the tables and only then sets gStarted. A failure
 * to load or bind goes through ProceedWithout. The returned object owns the library: destroying it
 * withdraws the lookups and unloads the code.
 */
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
// Read by drivers as they are made, on the UI thread.
const TKernelLibrary* gStarted = nullptr;

// Runs without the library: the program's own kernels, and one message per run.
void ProceedWithout(const TStr& path) {
  // Before the early return, so each failure switches SIMD off even when the message has already
  // been shown.
  SimdDisable();
  if (gReported.exchange(true)) return;
  TMessage message(MakeStr(FindResString(kLoadFailedText)));
  message.SetArg(1, path);
  ShowMessageOk(message);
}

template <class F> bool BindExport(void* handle, const char* name, F& fkt) {
  // The function type is deduced from the field being filled, so that field's declaration must
  // match what the library exports under the name.
  fkt = reinterpret_cast<F>(dlsym(handle, name));
  return fkt != nullptr;
}

}  // namespace

void ForgetKernelLibraryReport() { gReported.store(false); }

TKernelLibraryFile::~TKernelLibraryFile() {
  // Withdrawn before the code is unloaded, so that nobody is handed lookups into it. A library
  // that was loaded but never started leaves the pointer alone.
  if (gStarted == &mLookups) gStarted = nullptr;
  dlclose(mHandle);
}

std::unique_ptr<TKernelLibraryFile> TKernelLibraryFile::Load(const TStr& folder) {
  return LoadFile(folder + MakeStr("/") + MakeStr(kestrix::kLibraryFile));
}

std::unique_ptr<TKernelLibraryFile> TKernelLibraryFile::LoadFile(const TStr& path) {
  // An absolute path only: a bare name would let the loader search the system's folders.
  void* handle = path.CStr()[0] == '/' ? dlopen(path.CStr(), RTLD_NOW | RTLD_LOCAL) : nullptr;
  std::unique_ptr<TKernelLibraryFile> library;
  if (handle) {
    // From here the object owns the handle: if Bind fails, reset() runs the destructor, which
    // closes it.
    library.reset(new TKernelLibraryFile(handle));
    if (!library->Bind()) library.reset();
  }
  if (!library) ProceedWithout(path);
  return library;
}

bool TKernelLibraryFile::Bind() {
  using namespace kestrix;
  TKernelLibrary& l = mLookups;
  // Stops at the first missing export. The lookups may then be half filled, but LoadFile drops the
  // whole object.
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

std::unique_ptr<TKernelLibraryFile> StartKernelLibrary(const TStr& folder) {
  return StartKernelLibraryFile(folder + MakeStr("/") + MakeStr(kestrix::kLibraryFile));
}

std::unique_ptr<TKernelLibraryFile> StartKernelLibraryFile(const TStr& path) {
  return StartLocatedKernelLibrary([&] { return path; });
}

std::unique_ptr<TKernelLibraryFile> StartLocatedKernelLibrary(const std::function<TStr()>& locate) {
  // Without SSE the library is not looked for: there is nothing it could run.
  if (!SimdDetect()) return nullptr;
  const TStr path = locate();
  if (path.IsEmpty()) {
    // An empty path is a choice, not a failure, so SIMD goes off without ProceedWithout's message.
    SimdDisable();
    return nullptr;
  }
  std::unique_ptr<TKernelLibraryFile> library = TKernelLibraryFile::LoadFile(path);
  if (library) {
    library->HandOverTables();
    // Points into the heap object, so it stays good while the unique_ptr is moved, and until the
    // destructor clears it.
    gStarted = &library->Lookups();
  }
  return library;
}

const TKernelLibrary* StartedKernelLibrary() { return gStarted; }

}  // namespace qv
