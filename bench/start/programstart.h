#pragma once
// The start-up step of a benchmark that stands for the program: the SIMD state, and on a machine
// with SSE the kernel library from the build, before any engine is built. Kept for the whole run.
#include "devices/kernellibrary.h"

namespace qv::bench {

inline void StartAsTheProgram()
{
    static const std::unique_ptr<TKernelLibraryFile> library = StartKernelLibrary(MakeStr(QV_KESTRIX_DIR));
}

} // namespace qv::bench
