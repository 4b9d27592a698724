// Resonant filters: 1-Pole, 2-Pole, 2-Pole Notch, 4-Pole and 4-Pole HP, each in two generations.
// The types with a linear cutoff input F keep P's frequency in Hz and scale P + F every sample,
// held below a ceiling that rises with the resonance; the others read f and q as their pitch and
// resonance handlers computed them from the two coefficient tables. Apart from the 1-pole types
// every filter is one or two state-variable sections (filters.h).
// Kernels run on the audio thread: no allocation, no locks.
#include "engine/filtersteps.h"

#include "engine/kernels.h"

namespace qv {
namespace {

constexpr TKernelEntry kKernels[] = {
    VectorKernels<TOnePole>(146),
    VectorKernels<TOnePoleF>(40),
    VectorKernels<TTwoPole<TTableCutoff>>(171),
    VectorKernels<TTwoPole<TLinearCutoff>>(42),
    VectorKernels<TNotch<TTableCutoff>>(172),
    VectorKernels<TNotch<TLinearCutoff>>(47),
    VectorKernels<TFourPole<TTableCutoff, false>>(137),
    VectorKernels<TFourPole<TLinearCutoff, false>>(43),
    VectorKernels<TFourPole<TTableCutoff, true>>(144),
    VectorKernels<TFourPole<TLinearCutoff, true>>(111),
};

}  // namespace

std::span<const TKernelEntry> FilterKernels() { return kKernels; }

}  // namespace qv
