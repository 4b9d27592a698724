// Arithmetic, mixing and amplifier kernels: adders, multipliers, the inverter, reciprocal and
// divider, the two exponentiators, the one-sample delay, the voice combiner and spreader, and the
// mixers, amplifiers, panner, crossfade and relays (the last five share the engine's steps).
// Kernels run on the audio thread: no allocation, no locks.
#include <emmintrin.h>

#include "engine/arithmeticsteps.h"
#include "engine/mixers.h"
#include "engine/shapers.h"
#include "engine/timeprocessors.h"
#include "kestrix/kestrix.h"

namespace qv::kestrix {
namespace {

constexpr int kLastExpIndex = 2400;

// The powers-of-two table at x = input x scale + offset: the index truncated toward zero and
// saturated to 16 bits (so NaN and |x| from 2^31 give an index below the table), the fraction
// above it interpolated. Below the table 0.0, from index 2400 on the last entry.
V4f ExpLookup(V4f in, float scale, float offset) {
  const V4f x = in * scale + offset;
  const V4i truncated = V4i(_mm_cvttps_epi32(__m128(x)));
  const V4i i = Sel(truncated < -32768, -32768, Sel(truncated > 32767, 32767, truncated));
  const V4f f = x - ToFloat(i);
  const auto below = i < 0, above = i > kLastExpIndex - 1;
  const V4i safe = Sel(Or(below, above), 0, i);
  const V4f inside = f * Gather(gTables.expSlopes, safe) + Gather(gTables.exp, safe);
  if (!_mm_movemask_ps(__m128(Or(below, above)))) return inside;
  // Lanes inside the table are worked out in double precision when a neighbour lies outside.
  V4f y;
  for (int k = 0; k < kGroupVoices; ++k)
    y[k] = below[k] ? 0.0f
           : above[k] ? gTables.exp[kLastExpIndex]
                      : float(double(f[k]) * gTables.expSlopes[i[k]] + gTables.exp[i[k]]);
  return y;
}

struct TExpLevel {
  static void Step(const TGroupLane& l) { l.Set(0, ExpLookup(l.In(0), 9.965784f, 1200.0f)); }
};

struct TExpPitch {
  static void Step(const TGroupLane& l) { l.Set(0, ExpLookup(l.In(0), 5.0f, 1381.8816f)); }
};

// The voices of the visited groups summed into float 0 of slot 0. Lanes beyond the last voice
// hold whatever their upstream kernel computed for no voice, so they are left out.
struct TVoiceCombiner {
  template <class Count> static void Run(TMem* m) {
    const V4f s = VoiceLaneSums(m, Count::Groups(m));
    TGroupLane{m, 0}.Set(0, V4f{LaneTotal(s), s[1], s[2], s[3]});
  }
};

// Float 0 of the mono input in every lane.
struct TVoiceSpreader {
  static void Step(const TGroupLane& l) { l.Set(0, Splat(l.mem->mppInputs[0][0])); }
};

constexpr TRow kRows[] = {
    Row<TAdd<2>>(0),         Row<TAdd<3>>(1),         Row<TAdd<4>>(2),          Row<TAdd<6>>(4),
    Row<TAdd<8>>(5),         Row<TAdd<16>>(196),      Row<TInvert>(7),          Row<TMult<2>>(9),
    Row<TMult<3>>(10),       Row<TMult<4>>(11),       Row<TMult<6>>(13),        Row<TReciprocal>(115),
    Row<TDivide>(116),       Row<TExpLevel>(75),      Row<TExpPitch>(103),      Row<TOneSample>(147),
    Row<TVoiceCombiner>(69), Row<TVoiceSpreader>(213), Row<TMixer<2>>(41),      Row<TMixer<3>>(48),
    Row<TMixer<4>>(86),      Row<TMixer<5>>(160),     Row<TMixer<6>>(161),      Row<TMixer<8>>(162),
    Row<TAmp>(87),           Row<TStereoAmp>(163),    Row<TStereoPan>(98),      Row<TCrossfade>(78),
    Row<TRelay1>(76),        Row<TRelay2>(77),
};

}  // namespace

std::span<const TRow> ArithmeticRows() { return kRows; }

}  // namespace qv::kestrix
