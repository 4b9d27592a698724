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

constexpr TRow kOscillatorRows[] = {
    Row<TSawtooth>(types::kSawtooth),
    Row<TSawFm>(types::kSawFm),
    Row<TSawSync>(types::kSawSync),
    Row<TSawPulse>(types::kSawPulse),
    Row<TBiSaw>(types::kBiSaw),
    Row<TTriangle<TTriShape>>(types::kTriangle),
    Row<TTriangleFm<TTriShape, 0>>(types::kTriFm),
    Row<TTriSync>(types::kTriSync),
    Row<TTriParSymm>(types::kTriParSymm),
    Row<TTriangle<TParShape>>(types::kParabol),
    Row<TTriangleFm<TParShape, 1>>(types::kParFm),
    Row<TParSync>(types::kParSync),
    Row<TParPwm>(types::kParPwm),
    Row<TPulse>(types::kPulse),
    Row<TPulseFm>(types::kPulseFm),
    Row<TPulseSync>(types::kPulseSync),
    Row<TPulse1Ramp>(types::kPulse1Ramp),
    Row<TPulse2Ramp>(types::kPulse2Ramp),
    Row<TBiPulse>(types::kBiPulse),
    Row<TSine<THandedSine>>(types::kSine),
    Row<TSineFm<THandedSine>>(types::kSineFm),
    Row<TSineSync<THandedSine>>(types::kSineSync),
    Row<TMultiSine<THandedSine>>(types::kMultiSine),
    Row<TVoiceByVoice<TNoise>>(types::kNoise),
    Row<TVoiceByVoice<TRandom>>(types::kRandom),
};

}  // namespace

std::span<const TRow> OscillatorRows() { return kOscillatorRows; }

}  // namespace qv::kestrix
