// Equalisers: Peak EQ, Hi Shelf EQ and Lo Shelf EQ, each with and without a linear cutoff input F.
// The boost B arrives in dB and becomes a gain above 1 once, in its handler; every equaliser then
// adds gain × a filtered copy to its input: the band-pass of a normalised state-variable section
// (Peak), the high-pass or the low-pass of a one-pole (the shelves), so that B = 0 dB passes the
// input unchanged.
// Kernels run on the audio thread: no allocation, no locks.
#include "engine/filtersteps.h"

#include "engine/kernels.h"

namespace qv {
namespace {

constexpr TKernelEntry kEqualiserKernels[] = {
    VectorKernels<TPeak<TTableCutoff>>(types::kPeak), VectorKernels<TPeak<TLinearCutoff>>(types::kPeakF),
    VectorKernels<THiShelf<TShelfCorner>>(types::kHiShelf),
    VectorKernels<THiShelf<TShelfCornerF>>(types::kHiShelfF),
    VectorKernels<TLoShelf<TShelfCorner>>(types::kLoShelf),
    VectorKernels<TLoShelf<TShelfCornerF>>(types::kLoShelfF),
};

}  // namespace

std::span<const TKernelEntry> EqualiserKernels() { return kEqualiserKernels; }

}  // namespace qv
