// Shaper, clipper and slope kernels. The saturator, clippers, mirrors, breakpoint and polynomial
// shapers, chopper, rectifier, quantizer, slew limiter, differentiator and integrator share the engine's
// steps, as does the peak detector.
// Kernels run on the audio thread: no allocation, no locks.
#include "engine/shapers.h"
#include "engine/timeprocessors.h"
#include "kestrix/kestrix.h"

namespace qv::kestrix {
namespace {

constexpr TRow kRows[] = {
    Row<TQuantizer>(50),      Row<TSlewLimiter>(54),     Row<TChopper>(56),      Row<TClipper>(57),
    Row<TModClipper>(58),     Row<TMirror1>(59),         Row<TMirror2>(60),      Row<TSaturator>(61),
    Row<TShaper1BP>(62),      Row<TShaper2BP>(63),       Row<TShaper3BP>(64),    Row<TParabolShaper>(66),
    Row<TCubicShaper>(67),    Row<TRectifier>(119),      Row<TDifferentiator>(124), Row<TIntegrator>(125),
    Row<TPeakDetect>(133),
};

}  // namespace

std::span<const TRow> ShaperRows() { return kRows; }

}  // namespace qv::kestrix
