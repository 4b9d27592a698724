// Filter and equaliser kernels: the engine's resonant filter and equaliser steps, in both
// generations (coefficients from the handlers, or a linear cutoff input F limited every sample),
// run on the library's lanes, which add no guard against denormals.
// Kernels run on the audio thread: no allocation, no locks.
#include "engine/filtersteps.h"
#include "kestrix/kestrix.h"

namespace qv::kestrix {
namespace {

constexpr TRow kRows[] = {
    Row<TOnePole>(146),
    Row<TOnePoleF>(40),
    Row<TTwoPole<TTableCutoff>>(171),
    Row<TTwoPole<TLinearCutoff>>(42),
    Row<TNotch<TTableCutoff>>(172),
    Row<TNotch<TLinearCutoff>>(47),
    Row<TFourPole<TTableCutoff, false>>(137),
    Row<TFourPole<TLinearCutoff, false>>(43),
    Row<TFourPole<TTableCutoff, true>>(144),
    Row<TFourPole<TLinearCutoff, true>>(111),
    Row<TPeak<TTableCutoff>>(175),
    Row<TPeak<TLinearCutoff>>(44),
    Row<THiShelf<TShelfCorner>>(176),
    Row<THiShelf<TShelfCornerF>>(45),
    Row<TLoShelf<TShelfCorner>>(177),
    Row<TLoShelf<TShelfCornerF>>(46),
};

}  // namespace

std::span<const TRow> FilterRows() { return kRows; }

}  // namespace qv::kestrix
