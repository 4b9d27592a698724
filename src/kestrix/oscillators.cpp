// Oscillator kernels: the plain, FM and sync oscillators and the pulse family share the engine's
// steps; the sine family runs them on the sine table the program handed over, so a NaN frequency
// or phase reads phase 0 rather than memory outside the table. Noise and Random draw in voice
// order from the block's one shift register, as the engine's kernels do, so they go voice by voice
// over the voices that exist (an extra lane would consume register bits no voice hears).
// Kernels run on the audio thread: no allocation, no locks.
#include "engine/noisesteps.h"
#include "engine/oscillatorsteps.h"
#include "engine/pulsesteps.h"
#include "kestrix/kestrix.h"

namespace qv::kestrix {
namespace {

struct THandedSine {
  static const float* Table() { return gTables.sine; }
  static const float* Slopes() { return gTables.sineSlopes; }
  static const float* Pairs() { return gTables.sinePairs; }
};

constexpr TRow kRows[] = {
    Row<TSawtooth>(88),
    Row<TSawFm>(15),
    Row<TSawSync>(16),
    Row<TSawPulse>(89),
    Row<TBiSaw>(143),
    Row<TTriangle<TTriShape>>(90),
    Row<TTriangleFm<TTriShape, 0>>(17),
    Row<TTriSync>(91),
    Row<TTriParSymm>(110),
    Row<TTriangle<TParShape>>(92),
    Row<TTriangleFm<TParShape, 1>>(18),
    Row<TParSync>(93),
    Row<TParPwm>(141),
    Row<TPulse>(94),
    Row<TPulseFm>(19),
    Row<TPulseSync>(20),
    Row<TPulse1Ramp>(21),
    Row<TPulse2Ramp>(22),
    Row<TBiPulse>(142),
    Row<TSine<THandedSine>>(140),
    Row<TSineFm<THandedSine>>(49),
    Row<TSineSync<THandedSine>>(145),
    Row<TMultiSine<THandedSine>>(209),
    Row<TVoiceByVoice<TNoise>>(24),
    Row<TVoiceByVoice<TRandom>>(25),
};

}  // namespace

std::span<const TRow> OscillatorRows() { return kRows; }

}  // namespace qv::kestrix
