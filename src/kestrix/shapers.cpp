// Shaper, clipper and slope kernels. The saturator, clippers, mirrors, breakpoint and polynomial
// shapers, chopper, rectifier, quantizer, slew limiter, differentiator and integrator share the engine's
// steps, as does the peak detector.
// Kernels run on the audio thread: no allocation, no locks.
#include "engine/shapers.h"
#include "engine/timeprocessors.h"
#include "kestrix/kestrix.h"

namespace qv::kestrix {
namespace {

constexpr TRow kShaperRows[] = {
    Row<TQuantizer>(types::kQuantizer), Row<TSlewLimiter>(types::kSlewLimiter), Row<TChopper>(types::kChopper),
    Row<TClipper>(types::kClipper), Row<TModClipper>(types::kModClipper), Row<TMirror1>(types::kMirror1),
    Row<TMirror2>(types::kMirror2), Row<TSaturator>(types::kSaturator), Row<TShaper1BP>(types::kShaper1),
    Row<TShaper2BP>(types::kShaper2), Row<TShaper3BP>(types::kShaper3), Row<TParabolShaper>(types::kParabolShp),
    Row<TCubicShaper>(types::kCubicShp), Row<TRectifier>(types::kRectifier),
    Row<TDifferentiator>(types::kDifferentiator), Row<TIntegrator>(types::kIntegrator),
    Row<TPeakDetect>(types::kPeakDetect),
};

}  // namespace

std::span<const TRow> ShaperRows() { return kShaperRows; }

}  // namespace qv::kestrix
