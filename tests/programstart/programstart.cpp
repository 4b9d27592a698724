// Every test program but the base library's stands for the program: before its first test the SIMD
// state is detected and the kernel library loaded from the build, as the program's start-up does,
// so that poly voices run at the width and on the kernels the program would choose. QV_SIMD=off in
// the environment runs the program's tests as on a machine without SSE instead: width 1, no library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string_view>

#include "base/simd.h"
#include "devices/kernellibrary.h"

namespace {

// Kept to the process's end: drivers that tests keep in statics may still hold its kernels.
std::unique_ptr<qv::TKernelLibraryFile> gKernels;

bool SimdSwitchedOff()
{
    const char* simd = std::getenv("QV_SIMD");
    return simd && std::string_view(simd) == "off";
}

class TProgramStart : public testing::Environment {
public:
    void SetUp() override
    {
        if (!SimdSwitchedOff()) {
            gKernels = qv::StartKernelLibrary(qv::MakeStr(QV_KESTRIX_DIR));
            return;
        }
        qv::TProcessorProbe withoutSse = qv::MachineProbe();
        withoutSse.runSseInstruction = [] { return qv::TProbeOutcome::IllegalInstruction; };
        std::ostringstream console;
        qv::SimdDetect(withoutSse, console);
    }
};

[[maybe_unused]] testing::Environment* const gProgramStart = testing::AddGlobalTestEnvironment(new TProgramStart);

} // namespace
