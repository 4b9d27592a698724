/*
 * Builds the texts about the operating system and the processor from raw system answers. The
 * TSystemInfo methods ask the machine (uname, os-release, affinity, cpuid) and pass the answers to
 * the ...From functions, which do the parsing and formatting and depend only on their arguments. A
 * source that gives no answer shortens the text or leaves it empty; it is not reported as an
 * error.
 */
#include "base/sysinfo.h"

#include "base/simd.h"

#include <array>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace qv {

namespace {

constexpr uint32_t kHighestExtendedLeaf = 0x80000000;
constexpr uint32_t kFirstBrandLeaf = 0x80000002;
constexpr uint32_t kLastBrandLeaf = 0x80000004;
// An os-release file is a few hundred bytes; read no more than this of it.
constexpr std::streamsize kMaxOsReleaseBytes = 64 * 1024;

std::string_view Trim(std::string_view text)
{
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// An os-release value: quoted with ' or ", where a backslash takes the next
// character as it is, or bare.
std::string Unquote(std::string_view value)
{
    if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') || value.back() != value.front())
        return std::string(value);
    std::string text;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
        // A backslash right before the closing quote has nothing left to escape and is kept. The
        // bound i + 2 stops the closing quote itself from being taken into the text.
        if (value[i] == '\\' && i + 2 < value.size())
            ++i;
        text += value[i];
    }
    return text;
}

std::string OsReleaseValue(std::string_view text, std::string_view key)
{
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Asking for '=' right after the key keeps VERSION from matching a VERSION_ID line.
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=')
            return Unquote(line.substr(key.size() + 1));
    }
    return "";
}

std::string DistributionName(std::string_view osRelease)
{
    std::string pretty = OsReleaseValue(osRelease, "PRETTY_NAME");
    if (!pretty.empty())
        return pretty;
    std::string name = OsReleaseValue(osRelease, "NAME");
    std::string version = OsReleaseValue(osRelease, "VERSION");
    return version.empty() ? name : name + " " + version;
}

std::string ReadOsRelease()
{
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            continue;
        std::string text(size_t(kMaxOsReleaseBytes), '\0');
        in.read(text.data(), kMaxOsReleaseBytes);
        // A file shorter than the limit ends the read early and sets the stream's fail state; that
        // is the normal case, so only gcount decides how much text there is.
        text.resize(size_t(in.gcount()));
        return text;
    }
    return "";
}

bool Cpuid(const TProcessorProbe& probe, uint32_t leaf, TCpuidRegisters& regs)
{
    return probe.cpuid(leaf, regs) == TProbeOutcome::Completed;
}

// Zero means that the system gave no answer or that none of the first 32 processors is allowed.
// With processor 31 allowed the int is negative, so test single bits and not the sign.
int ActiveProcessorMask()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    uint32_t mask = 0;
    for (int cpu = 0; cpu < 32; ++cpu)
        if (CPU_ISSET(cpu, &set))
            mask |= 1u << cpu;
    return int(mask);
}

} // namespace

TStr OsTextFrom(std::string_view osRelease, const TKernelRelease& kernel)
{
    std::string kernelText;
    for (const std::string* part : {&kernel.sysname, &kernel.release, &kernel.machine})
        if (!part->empty())
            kernelText += (kernelText.empty() ? "" : " ") + *part;
    std::string text = DistributionName(osRelease);
    if (!text.empty() && !kernelText.empty())
        text += ", ";
    return MakeStr((text + kernelText).c_str());
}

TStr ProcessorNameFrom(const TProcessorProbe& probe)
{
    TCpuidRegisters regs;
    // The first extended leaf reports the highest one in eax, so the brand leaves are read only
    // where they exist; otherwise the vendor name below is used.
    if (Cpuid(probe, kHighestExtendedLeaf, regs) && regs.eax >= kLastBrandLeaf) {
        // Three leaves of 16 bytes each, plus a zero that ends the text even when the brand fills
        // all 48.
        std::array<char, 49> brand{};
        for (uint32_t leaf = kFirstBrandLeaf; leaf <= kLastBrandLeaf; ++leaf) {
            if (!Cpuid(probe, leaf, regs))
                return TStr();
            const uint32_t words[4] = {regs.eax, regs.ebx, regs.ecx, regs.edx};
            std::memcpy(brand.data() + 16 * (leaf - kFirstBrandLeaf), words, 16);
        }
        return MakeStr(std::string(Trim(brand.data())).c_str());
    }
    if (!Cpuid(probe, 0, regs))
        return TStr();
    char vendor[13] = {};
    // The twelve vendor letters lie in the order ebx, edx, ecx, not in register order; the
    // thirteenth byte stays zero and ends the string.
    std::memcpy(vendor, &regs.ebx, 4);
    std::memcpy(vendor + 4, &regs.edx, 4);
    std::memcpy(vendor + 8, &regs.ecx, 4);
    return MakeStr(vendor);
}

TStr ProcessorDetailsFrom(const TProcessorProbe& probe)
{
    TCpuidRegisters regs;
    if (!Cpuid(probe, 0, regs) || regs.eax < 1 || !Cpuid(probe, 1, regs))
        return TStr();
    uint32_t family = (regs.eax >> 8) & 0xF;
    uint32_t model = (regs.eax >> 4) & 0xF;
    if (family == 6 || family == 15) // these families carry the model's high digit apart
        model |= ((regs.eax >> 16) & 0xF) << 4;
    // For eax 0x000906EA the family is 6, the model 0xE with the high digit 9, so 0x9E or 158, and
    // the stepping 10.
    return FormatStr(" model: %u, stepping: %u", model, regs.eax & 0xF);
}

TStr TSystemInfo::GetOSText()
{
    utsname names{};
    TKernelRelease kernel;
    if (uname(&names) == 0)
        kernel = {names.sysname, names.release, names.machine};
    return OsTextFrom(ReadOsRelease(), kernel);
}

void TSystemInfo::GetProcessorText(TProcessorRecord& record)
{
    record.numProcessors = int(sysconf(_SC_NPROCESSORS_ONLN));
    record.activeProcessorMask = ActiveProcessorMask();
    record.name = ProcessorNameFrom(MachineProbe());
    record.details = ProcessorDetailsFrom(MachineProbe());
}

} // namespace qv
