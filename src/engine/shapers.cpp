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

constexpr TKernelEntry kKernels[] = {
    VectorKernels<TSaturator>(61),     VectorKernels<TClipper>(57),
    VectorKernels<TModClipper>(58),    VectorKernels<TMirror1>(59),
    VectorKernels<TMirror2>(60),       VectorKernels<TChopper>(56),
    VectorKernels<TShaper1BP>(62),     VectorKernels<TShaper2BP>(63),
    VectorKernels<TShaper3BP>(64),     VectorKernels<TParabolShaper>(66),
    VectorKernels<TCubicShaper>(67),   VectorKernels<TRectifier>(119),
    VectorKernels<TRelay1>(76),        VectorKernels<TRelay2>(77),
    VectorKernels<TExpLevel<>>(75),    VectorKernels<TExpPitch<>>(103),
    VectorKernels<TTestMod>(129),
};

}  // namespace

std::span<const TKernelEntry> ShaperKernels() { return kKernels; }

}  // namespace qv
