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

constexpr TKernelEntry kFilterKernels[] = {
    VectorKernels<TOnePole>(types::k1Pole),
    VectorKernels<TOnePoleF>(types::k1PoleF),
    VectorKernels<TTwoPole<TTableCutoff>>(types::k2Pole),
    VectorKernels<TTwoPole<TLinearCutoff>>(types::k2PoleF),
    VectorKernels<TNotch<TTableCutoff>>(types::kNotch),
    VectorKernels<TNotch<TLinearCutoff>>(types::kNotchF),
    VectorKernels<TFourPole<TTableCutoff, false>>(types::k4Pole),
    VectorKernels<TFourPole<TLinearCutoff, false>>(types::k4PoleF),
    VectorKernels<TFourPole<TTableCutoff, true>>(types::k4PoleHp),
    VectorKernels<TFourPole<TLinearCutoff, true>>(types::k4PoleHpF),
};

}  // namespace

std::span<const TKernelEntry> FilterKernels() { return kFilterKernels; }

}  // namespace qv
