/*
 * Decides whether vector code may work on four floats at a time and keeps the answer in three
 * atomics that readers on other threads can load without a lock. SimdDetect first falls back to
 * the scalar state, then asks CheckSseSupport, which needs both the cpuid feature bit and a trial
 * SSE instruction to succeed before the width becomes 4. SimdDisable clears the enabled flag, and
 * no function here sets it again, so SimdActive answers 0 from then on.
 */
#include "base/simd.h"

#include <atomic>
#include <iostream>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace qv {

namespace {

std::atomic<int> gSimdUsable{0};
std::atomic<int> gSimdWidth{1};
std::atomic<int> gSimdEnabled{1};

constexpr uint32_t kSseFeatureBit = 1u << 25; // cpuid leaf 1, EDX

void WriteDiagnostic(std::ostream& console, const char* text) { console << '\n' << text << '\n'; }

const char* Answer(int yes) { return yes ? "YES!!!" : "No."; }

#if defined(__x86_64__) || defined(__i386__)
TProbeOutcome MachineCpuid(uint32_t leaf, TCpuidRegisters& out)
{
    __cpuid(leaf, out.eax, out.ebx, out.ecx, out.edx);
    return TProbeOutcome::Completed;
}

TProbeOutcome MachineSseInstruction()
{
    // Only the fact that it runs matters. The clobber entry tells the compiler that xmm0 no longer
    // holds whatever it kept there.
    asm volatile("xorps %%xmm0, %%xmm0" ::: "xmm0");
    return TProbeOutcome::Completed;
}
#else
// Other processors have neither cpuid nor SSE: everything runs one voice at a time.
TProbeOutcome MachineCpuid(uint32_t, TCpuidRegisters&) { return TProbeOutcome::IllegalInstruction; }
TProbeOutcome MachineSseInstruction() { return TProbeOutcome::IllegalInstruction; }
#endif

} // namespace

const TProcessorProbe& MachineProbe()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const TProcessorProbe probe{MachineCpuid, MachineSseInstruction};
    return probe;
}

int CpuHasSse(const TProcessorProbe& probe, std::ostream& console)
{
    TCpuidRegisters regs;
    switch (probe.cpuid(0, regs)) {
    case TProbeOutcome::Completed:
        break;
    case TProbeOutcome::IllegalInstruction:
        WriteDiagnostic(console, "****CPUID is not enabled****");
        return 0;
    case TProbeOutcome::OtherFault:
        return 0;
    }
    // Leaf 0 answers the highest leaf there is; without leaf 1 there are no feature bits.
    if (regs.eax < 1)
        return 0;
    if (probe.cpuid(1, regs) != TProbeOutcome::Completed)
        return 0;
    return (regs.edx & kSseFeatureBit) ? 1 : 0;
}

int OsSupportsSse(const TProcessorProbe& probe, std::ostream& console)
{
    switch (probe.runSseInstruction()) {
    case TProbeOutcome::Completed:
        return 1;
    case TProbeOutcome::IllegalInstruction:
        WriteDiagnostic(console, "****OS does not support fxsave/fxrstor!****");
        return 0;
    case TProbeOutcome::OtherFault:
        WriteDiagnostic(console, "Something else is wrong!!!");
        return 0;
    }
    // Reached only by a value outside the three enumerators, which counts as no support.
    return 0;
}

int CheckSseSupport(const TProcessorProbe& probe, std::ostream& console)
{
    console << "Does your processor support Streaming SIMD Extensions? ";
    // The question is a statement of its own, so a diagnostic from CpuHasSse lands between the
    // question and its answer.
    console << Answer(CpuHasSse(probe, console)) << '\n';
    console << "Does the OS support Streaming SIMD Extensions? ";
    console << Answer(OsSupportsSse(probe, console)) << '\n';
    // Asks the probe a second time, so a test probe must answer alike on repeated calls. Here the
    // SSE instruction is tried only when the processor reports the feature.
    return CpuHasSse(probe, console) && OsSupportsSse(probe, console);
}

int SimdDetect() { return SimdDetect(MachineProbe(), std::cout); }

int SimdDetect(const TProcessorProbe& probe, std::ostream& console)
{
    // Resetting first means that a probe that throws leaves the scalar state behind, not the
    // result of an earlier detection.
    gSimdUsable.store(0, std::memory_order_relaxed);
    gSimdWidth.store(1, std::memory_order_relaxed);
    int supported = CheckSseSupport(probe, console);
    if (supported) {
        gSimdUsable.store(1, std::memory_order_relaxed);
        gSimdWidth.store(4, std::memory_order_relaxed);
    }
    return supported;
}

void SimdDisable()
{
    gSimdWidth.store(1, std::memory_order_relaxed);
    gSimdUsable.store(0, std::memory_order_relaxed);
    gSimdEnabled.store(0, std::memory_order_relaxed);
}

int SimdActive()
{
    return gSimdUsable.load(std::memory_order_relaxed) && gSimdEnabled.load(std::memory_order_relaxed);
}

int SimdWidth() { return gSimdWidth.load(std::memory_order_relaxed); }

int SimdWidthBytes() { return SimdWidth() * int(sizeof(float)); }

} // namespace qv
