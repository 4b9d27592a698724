// Filter and equaliser kernels: the engine's resonant filter and equaliser steps, in both
// generations (coefficients from the handlers, or a linear cutoff input F limited every sample),
// run on the library's lanes, which add no guard against denormals.
// Kernels run on the audio thread: no allocation, no locks.
#include "engine/filtersteps.h"
#include "kestrix/kestrix.h"

namespace qv::kestrix {
namespace {

constexpr TRow kFilterRows[] = {
    Row<TOnePole>(types::k1Pole),
    Row<TOnePoleF>(types::k1PoleF),
    Row<TTwoPole<TTableCutoff>>(types::k2Pole),
    Row<TTwoPole<TLinearCutoff>>(types::k2PoleF),
    Row<TNotch<TTableCutoff>>(types::kNotch),
    Row<TNotch<TLinearCutoff>>(types::kNotchF),
    Row<TFourPole<TTableCutoff, false>>(types::k4Pole),
    Row<TFourPole<TLinearCutoff, false>>(types::k4PoleF),
    Row<TFourPole<TTableCutoff, true>>(types::k4PoleHp),
    Row<TFourPole<TLinearCutoff, true>>(types::k4PoleHpF),
    Row<TPeak<TTableCutoff>>(types::kPeak),
    Row<TPeak<TLinearCutoff>>(types::kPeakF),
    Row<THiShelf<TShelfCorner>>(types::kHiShelf),
    Row<THiShelf<TShelfCornerF>>(types::kHiShelfF),
    Row<TLoShelf<TShelfCorner>>(types::kLoShelf),
    Row<TLoShelf<TShelfCornerF>>(types::kLoShelfF),
};

}  // namespace

std::span<const TRow> FilterRows() { return kFilterRows; }

}  // namespace qv::kestrix
