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

constexpr TRow kArithmeticRows[] = {
    Row<TAdd<2>>(types::kAdd2), Row<TAdd<3>>(types::kAdd3), Row<TAdd<4>>(types::kAdd4),
    Row<TAdd<6>>(types::kAdd6), Row<TAdd<8>>(types::kAdd8), Row<TAdd<16>>(types::kAdd16),
    Row<TInvert>(types::kInvert), Row<TMult<2>>(types::kMult2), Row<TMult<3>>(types::kMult3),
    Row<TMult<4>>(types::kMult4), Row<TMult<6>>(types::kMult6), Row<TReciprocal>(types::kReciprocal),
    Row<TDivide>(types::kDivide), Row<TExpLevel<TLibraryPowers>>(types::kExpLevel),
    Row<TExpPitch<TLibraryPowers>>(types::kExpPitch), Row<TOneSample>(types::kOneSample),
    Row<TVoiceCombiner>(types::kAudioCombiner), Row<TVoiceSpreader>(types::kAudioSpreader),
    Row<TMixer<2>>(types::kMixer2), Row<TMixer<3>>(types::kMixer3), Row<TMixer<4>>(types::kMixer4),
    Row<TMixer<5>>(types::kMixer5), Row<TMixer<6>>(types::kMixer6), Row<TMixer<8>>(types::kMixer8),
    Row<TAmp>(types::kAmp), Row<TStereoAmp>(types::kStereoAmp), Row<TStereoPan>(types::kStereoPan),
    Row<TCrossfade>(types::kCrossfade), Row<TRelay1>(types::kRelay1), Row<TRelay2>(types::kRelay2),
};

}  // namespace

std::span<const TRow> ArithmeticRows() { return kArithmeticRows; }

}  // namespace qv::kestrix
