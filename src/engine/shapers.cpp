// Waveshapers, clippers, switches and level converters: memoryless modules that bend, limit, fold
// or switch a signal sample by sample, and the audio forms of the dB-to-amplitude and
// pitch-to-frequency converters. Every kernel writes its outputs anew each sample and keeps no
// other state, so all run over whole groups of voices. Kernels run on the audio thread: no
// allocation, no locks.
#include "engine/kernels.h"
#include "engine/lanes.h"
#include "engine/shapers.h"
#include "engine/tables.h"

namespace qv {
namespace {

// Test Mod has no inputs and outputs a constant 0.
struct TTestMod {
  template <class L> static void Step(const L& l) { l.Set(0, typename L::F{}); }
};

constexpr TKernelEntry kShaperKernels[] = {
    VectorKernels<TSaturator>(types::kSaturator),     VectorKernels<TClipper>(types::kClipper),
    VectorKernels<TModClipper>(types::kModClipper),    VectorKernels<TMirror1>(types::kMirror1),
    VectorKernels<TMirror2>(types::kMirror2),       VectorKernels<TChopper>(types::kChopper),
    VectorKernels<TShaper1BP>(types::kShaper1),     VectorKernels<TShaper2BP>(types::kShaper2),
    VectorKernels<TShaper3BP>(types::kShaper3),     VectorKernels<TParabolShaper>(types::kParabolShp),
    VectorKernels<TCubicShaper>(types::kCubicShp),   VectorKernels<TRectifier>(types::kRectifier),
    VectorKernels<TRelay1>(types::kRelay1),        VectorKernels<TRelay2>(types::kRelay2),
    VectorKernels<TExpLevel<>>(types::kExpLevel),    VectorKernels<TExpPitch<>>(types::kExpPitch),
    VectorKernels<TTestMod>(types::kTestMod),
};

}  // namespace

std::span<const TKernelEntry> ShaperKernels() { return kShaperKernels; }

}  // namespace qv
