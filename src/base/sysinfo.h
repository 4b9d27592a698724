// Texts that describe the machine for the about box and the processor-usage
// page: the operating system (the distribution named by os-release and the
// kernel named by uname) and the processor (its name and model from cpuid, the
// number of processors, and the mask of those this process may run on).
// The pieces are built from what the system answers, so tests hand in answers
// of their own.
#pragma once

#include "base/str.h"

#include <string>
#include <string_view>

namespace qv {

struct TProcessorProbe;

struct TProcessorRecord {
    int numProcessors = 0;
    // Bit n set: the program may run on processor n (the first 32 only).
    int activeProcessorMask = 0;
    TStr name;
    TStr details;
};

class TSystemInfo {
public:
    virtual ~TSystemInfo() = default;
    // "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64 x86_64"
    virtual TStr GetOSText();
    virtual void GetProcessorText(TProcessorRecord& record);
};

struct TKernelRelease {
    std::string sysname; // "Linux"
    std::string release; // "6.1.0-18-amd64"
    std::string machine; // "x86_64"
};

// The distribution's name from the text of an os-release file (empty text:
// none), followed by the kernel.
TStr OsTextFrom(std::string_view osRelease, const TKernelRelease& kernel);
// The processor's brand name, else its vendor; empty without cpuid.
TStr ProcessorNameFrom(const TProcessorProbe& probe);
// " model: %d, stepping: %d"; empty without cpuid leaf 1.
TStr ProcessorDetailsFrom(const TProcessorProbe& probe);

} // namespace qv
