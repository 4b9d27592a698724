// SIMD state and the processor test. At start-up SimdDetect asks whether the
// processor and the operating system support SSE; when both do, poly voices
// run four at a time (width 4), else one at a time (width 1). When the kernel
// library cannot be used, SimdDisable switches SIMD off for good. After
// start-up the state does not change, so any thread (the audio thread too) may
// read it.
//
// The test asks the machine through a TProcessorProbe: the real one runs cpuid
// and one SSE instruction; tests hand in a machine of their own. On x86-64 the
// real machine always has SSE. The test writes its answers to a console
// stream as diagnostics; nothing depends on them.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>

namespace qv {

struct TCpuidRegisters {
    uint32_t eax = 0;
    uint32_t ebx = 0;
    uint32_t ecx = 0;
    uint32_t edx = 0;
};

// How an instruction run by the probe ended.
enum class TProbeOutcome { Completed, IllegalInstruction, OtherFault };

struct TProcessorProbe {
    // Runs cpuid with the leaf into the registers.
    std::function<TProbeOutcome(uint32_t leaf, TCpuidRegisters& out)> cpuid;
    // Runs one SSE instruction (clearing an XMM register with itself).
    std::function<TProbeOutcome()> runSseInstruction;
};

// The machine the program runs on.
const TProcessorProbe& MachineProbe();

// Runs CheckSseSupport and sets the state: width 4 when it answers 1, else 1.
int SimdDetect();
int SimdDetect(const TProcessorProbe& probe, std::ostream& console);
// Width 1, not usable, disabled; for when the kernel library cannot be used.
void SimdDisable();
// SSE is usable and not disabled.
int SimdActive();
// The vector width in floats: 4 or 1.
int SimdWidth();
// The vector width in bytes (16 or 4): the alignment of aligned heap blocks.
int SimdWidthBytes();

// Writes both questions with their answers, then answers 1 when the
// processor and the operating system both support SSE.
int CheckSseSupport(const TProcessorProbe& probe, std::ostream& console);
// The processor's SSE feature bit, whatever its vendor.
int CpuHasSse(const TProcessorProbe& probe, std::ostream& console);
// Whether an SSE instruction runs.
int OsSupportsSse(const TProcessorProbe& probe, std::ostream& console);

} // namespace qv
