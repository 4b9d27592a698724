// Arithmetic, mixing and amplifier kernels: adders, multipliers, the inverter, reciprocal and
// divider, the two exponentiators, the one-sample delay, the voice combiner and spreader, and the
// mixers, amplifiers, panner, crossfade and relays (the last five share the engine's steps).
// Kernels run on the audio thread: no allocation, no locks.
#include "engine/arithmeticsteps.h"
#include "engine/mixers.h"
#include "engine/shapers.h"
#include "engine/timeprocessors.h"
#include "kestrix/kestrix.h"

namespace qv::kestrix {
namespace {

// The powers-of-two table as the program handed it over.
struct TLibraryPowers {
  static const float* Table() { return gTables.exp; }
  static const float* Slopes() { return gTables.expSlopes; }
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
    Row<TDivide>(116),       Row<TExpLevel<TLibraryPowers>>(75), Row<TExpPitch<TLibraryPowers>>(103),      Row<TOneSample>(147),
    Row<TVoiceCombiner>(69), Row<TVoiceSpreader>(213), Row<TMixer<2>>(41),      Row<TMixer<3>>(48),
    Row<TMixer<4>>(86),      Row<TMixer<5>>(160),     Row<TMixer<6>>(161),      Row<TMixer<8>>(162),
    Row<TAmp>(87),           Row<TStereoAmp>(163),    Row<TStereoPan>(98),      Row<TCrossfade>(78),
    Row<TRelay1>(76),        Row<TRelay2>(77),
};

}  // namespace

std::span<const TRow> ArithmeticRows() { return kRows; }

}  // namespace qv::kestrix
