// Noise and Random draw on a 32-bit shift register kept in the block's `mPosition` word; in a poly
// block all voices share the one register and draw from it in voice order, so both kernels run
// voice by voice. Kernels run on the audio thread: no allocation, no locks.
#include "engine/kernels.h"
#include "engine/lanes.h"
#include "engine/noisesteps.h"

namespace qv {
namespace {

constexpr TKernelEntry kNoiseKernels[] = {SerialKernels<TNoise>(types::kNoise), SerialKernels<TRandom>(types::kRandom)};

}  // namespace

std::span<const TKernelEntry> NoiseKernels() { return kNoiseKernels; }

}  // namespace qv
