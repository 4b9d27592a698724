/*
 * Checks the text that describes the operating system and the processor, feeding the parsers
 * made-up input so that the results do not depend on the machine. FakeProcessor swaps the probe's
 * cpuid call for a table, which VendorLeaf and BrandLeaf fill with characters packed as registers,
 * and the name and details functions then read that probe. The last test goes through TSystemInfo
 * on the real machine, so it compares with uname and checks bounds instead of fixed strings.
 */
#include "base/simd.h"
#include "base/sysinfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sys/utsname.h>

using namespace qv;

namespace {

const TKernelRelease kKernel{"Linux", "6.1.0-18-amd64", "x86_64"};

// A processor answering the given cpuid leaves; other leaves answer zeros.
TProcessorProbe FakeProcessor(std::map<uint32_t, TCpuidRegisters> leaves)
{
    TProcessorProbe probe = MachineProbe();
    probe.cpuid = [leaves](uint32_t leaf, TCpuidRegisters& out) {
        auto it = leaves.find(leaf);
        // An absent leaf reads as zeros, so a missing 0x80000000 reports no extended leaves at
        // all.
        out = it == leaves.end() ? TCpuidRegisters{} : it->second;
        return TProbeOutcome::Completed;
    };
    return probe;
}

// The twelve characters as cpuid leaf 0 gives them, in EBX, EDX, ECX.
TCpuidRegisters VendorLeaf(const char* vendor, uint32_t highestLeaf)
{
    TCpuidRegisters regs;
    regs.eax = highestLeaf;
    // Register order differs from text order: "GenuineIntel" puts "Genu" in EBX, "ineI" in EDX and
    // "ntel" in ECX.
    std::memcpy(&regs.ebx, vendor, 4);
    std::memcpy(&regs.edx, vendor + 4, 4);
    std::memcpy(&regs.ecx, vendor + 8, 4);
    return regs;
}

// 16 characters of the brand string as one of the three brand leaves gives them.
TCpuidRegisters BrandLeaf(const char* sixteen)
{
    TCpuidRegisters regs;
    // Fills all four registers in one copy, so it relies on their being declared in the order EAX,
    // EBX, ECX, EDX. The argument must have 16 readable bytes.
    std::memcpy(&regs, sixteen, 16);
    return regs;
}

} // namespace

TEST(SystemInfo, OsTextNamesTheDistributionAndTheKernel)
{
    struct Case {
        const char* osRelease;
        const char* text;
    };
    // In turn: PRETTY_NAME wins over NAME; NAME and VERSION are joined without it, with quotes and
    // escapes removed; a key must match whole; an empty text leaves the kernel alone.
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64 x86_64"},
        {"# comment\nNAME=Fedora\nVERSION='39 (Workstation \\'Edition\\')'\n",
         "Fedora 39 (Workstation 'Edition'), Linux 6.1.0-18-amd64 x86_64"},
        {"PRETTY_NAME_EXTRA=x\nNAME=Alpine\n", "Alpine, Linux 6.1.0-18-amd64 x86_64"},
        {"", "Linux 6.1.0-18-amd64 x86_64"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OsTextFrom(c.osRelease, kKernel).Std(), c.text);
}

TEST(SystemInfo, ProcessorNameIsTheBrandElseTheVendor)
{
    auto branded = FakeProcessor({{0, VendorLeaf("GenuineIntel", 1)},
                                  {0x80000000, {0x80000004, 0, 0, 0}},
                                  {0x80000002, BrandLeaf("      Intel(R) X")},
                                  {0x80000003, BrandLeaf("eon(R) CPU @ 2.2")},
                                  {0x80000004, BrandLeaf(std::string("0GHz\0\0\0\0\0\0\0\0\0\0\0\0", 16).c_str())}});
    EXPECT_EQ(ProcessorNameFrom(branded).Std(), "Intel(R) Xeon(R) CPU @ 2.20GHz");

    auto plain = FakeProcessor({{0, VendorLeaf("AuthenticAMD", 1)}});
    EXPECT_EQ(ProcessorNameFrom(plain).Std(), "AuthenticAMD");
}

TEST(SystemInfo, ProcessorDetailsGiveModelAndStepping)
{
    auto pentiumPro = FakeProcessor({{0, VendorLeaf("GenuineIntel", 1)}, {1, {0x683, 0, 0, 0}}});
    EXPECT_EQ(ProcessorDetailsFrom(pentiumPro).Std(), " model: 8, stepping: 3");

    // In 0x906EA the stepping is 0xA, the model 0xE and the extended model 9, so the model shown
    // is 9 * 16 + 14 = 158.
    auto modern = FakeProcessor({{0, VendorLeaf("GenuineIntel", 0x16)}, {1, {0x906EA, 0, 0, 0}}});
    EXPECT_EQ(ProcessorDetailsFrom(modern).Std(), " model: 158, stepping: 10");

    // The highest leaf is 0, so leaf 1 may not be asked and there are no details.
    auto noLeafOne = FakeProcessor({{0, VendorLeaf("GenuineIntel", 0)}});
    EXPECT_TRUE(ProcessorDetailsFrom(noLeafOne).IsEmpty());
}

TEST(SystemInfo, DescribesThisMachine)
{
    TSystemInfo info;
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    EXPECT_NE(info.GetOSText().Std().find(names.release), std::string::npos);

    TProcessorRecord record;
    info.GetProcessorText(record);
    EXPECT_GE(record.numProcessors, 1);
    EXPECT_NE(record.activeProcessorMask, 0);
    EXPECT_FALSE(record.name.IsEmpty());
    EXPECT_EQ(record.details.Std().rfind(" model: ", 0), 0u);
}
