#include "base/simd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

using namespace qv;

namespace {

// A processor of the given vendor whose leaf 1 reports the given EDX, under
// an operating system whose SSE instruction ends as given.
TProcessorProbe FakeMachine(const char* vendor, uint32_t featureEdx,
                            TProbeOutcome sse = TProbeOutcome::Completed,
                            TProbeOutcome cpuid = TProbeOutcome::Completed)
{
    TProcessorProbe probe;
    probe.cpuid = [=](uint32_t leaf, TCpuidRegisters& out) {
        out = {};
        if (leaf == 0) {
            out.eax = 1;
            std::memcpy(&out.ebx, vendor, 4);
            std::memcpy(&out.edx, vendor + 4, 4);
            std::memcpy(&out.ecx, vendor + 8, 4);
        } else if (leaf == 1) {
            out.edx = featureEdx;
        }
        return cpuid;
    };
    probe.runSseInstruction = [=] { return sse; };
    return probe;
}

constexpr uint32_t kSse = 1u << 25;

} // namespace

TEST(Simd, StartsAtWidthOneUntilDetected)
{
    // In a freshly started copy of the test program, whatever ran before here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(SimdWidth() == 1 && SimdWidthBytes() == 4 && SimdActive() == 0 ? 0 : 1),
                testing::ExitedWithCode(0), "");
}

TEST(Simd, ThisMachineHasSse)
{
    std::ostringstream console;
    EXPECT_EQ(SimdDetect(MachineProbe(), console), 1);
    EXPECT_EQ(SimdWidth(), 4);
    EXPECT_EQ(SimdWidthBytes(), 16);
    EXPECT_EQ(SimdActive(), 1);
    EXPECT_EQ(console.str(), "Does your processor support Streaming SIMD Extensions? YES!!!\n"
                             "Does the OS support Streaming SIMD Extensions? YES!!!\n");
}

TEST(Simd, TestsTheFeatureBitWhateverTheVendor)
{
    std::ostringstream console;
    for (const char* vendor : {"GenuineIntel", "AuthenticAMD", "CentaurHauls", "HygonGenuine"}) {
        EXPECT_EQ(CpuHasSse(FakeMachine(vendor, kSse), console), 1) << vendor;
        EXPECT_EQ(CpuHasSse(FakeMachine(vendor, ~kSse), console), 0) << vendor;
    }
    EXPECT_EQ(console.str(), "");
}

TEST(Simd, ProcessorWithoutSseRunsAtWidthOne)
{
    std::ostringstream console;
    EXPECT_EQ(SimdDetect(FakeMachine("AuthenticAMD", 0), console), 0);
    EXPECT_EQ(SimdWidth(), 1);
    EXPECT_EQ(SimdActive(), 0);
    EXPECT_EQ(console.str(), "Does your processor support Streaming SIMD Extensions? No.\n"
                             "Does the OS support Streaming SIMD Extensions? YES!!!\n");
}

TEST(Simd, OperatingSystemWithoutSseRunsAtWidthOne)
{
    std::ostringstream console;
    EXPECT_EQ(SimdDetect(FakeMachine("GenuineIntel", kSse, TProbeOutcome::IllegalInstruction), console), 0);
    EXPECT_EQ(SimdWidth(), 1);
    const std::string notSaved = "\n****OS does not support fxsave/fxrstor!****\n";
    EXPECT_EQ(console.str(), "Does your processor support Streaming SIMD Extensions? YES!!!\n"
                             "Does the OS support Streaming SIMD Extensions? " +
                                 notSaved + "No.\n" + notSaved);
}

TEST(Simd, FaultsAnswerNoWithTheirDiagnostics)
{
    std::ostringstream console;
    EXPECT_EQ(CpuHasSse(FakeMachine("GenuineIntel", kSse, TProbeOutcome::Completed,
                                    TProbeOutcome::IllegalInstruction),
                        console),
              0);
    EXPECT_EQ(console.str(), "\n****CPUID is not enabled****\n");

    console.str("");
    EXPECT_EQ(OsSupportsSse(FakeMachine("GenuineIntel", kSse, TProbeOutcome::OtherFault), console), 0);
    EXPECT_EQ(console.str(), "\nSomething else is wrong!!!\n");
}

TEST(Simd, DisableSwitchesSimdOffWhateverTheTestFound)
{
    // In a child process: switching SIMD off is for good. The child is a
    // fork, so it ends without the destructors of what earlier tests left:
    // a static that joins its thread would wait for one the fork lacks.
    EXPECT_EXIT(
        {
            std::ostringstream console;
            SimdDetect(MachineProbe(), console);
            SimdDisable();
            std::_Exit(SimdActive() == 0 && SimdWidthBytes() == 4 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
