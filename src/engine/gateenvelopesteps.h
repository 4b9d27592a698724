#pragma once
// The per-group steps of the gate envelopes (lanes.h): one state layout and one stage machine,
// each type picking what its stages do. The engine's kernels and the SIMD kernel library both
// run them; decaying stages add the lane's guard against denormals. Audio thread only.
#include "engine/lanes.h"

namespace qv::gateenv {

// Value slots (14 for every type).
enum : int {
  kOut = 0,
  kDecay = 1,         // decay coefficient (D, or D2)
  kRelease = 2,       // release coefficient
  kAttackUnit = 3,    // attack step for a peak of 1
  kSustain = 4,       // sustain factor S
  kSustainLevel = 5,  // S × peak
  kPeak = 6,
  kAttackStep = 7,    // attack step for this peak
  kAboveSustain = 8,  // part above the sustain level, decaying exponentially
  kStage = 9,         // int: 0 release, 1 decay, 2 second decay, 3 attack
  kBreakLevel = 10,   // break-point types: B × peak (else display values, 10 to 13)
  kBreakStep = 11,    // step of the linear first decay (negative)
  kBreakRate = 12,    // first-decay rate per sample
  kBreakFactor = 13,  // B
};
constexpr std::int32_t kStageRelease = 0, kStageDecay = 1, kStageDecay2 = 2, kStageAttack = 3;

// What a stage does in one sample.
enum class TSegment { kAttack, kJump, kDecay, kDecaySustain, kBreak, kBreakSustain };

template <class F, class I> struct TEnvState {
  F out;
  I stage;
  F above;  // slot 8
};

template <TSegment S, class L, class F, class I>
TEnvState<F, I> Segment(const L& l, F out, I stage, F above) {
  if constexpr (S == TSegment::kAttack) {
    const F next = out + l.Get(kAttackStep);
    const F peak = l.Get(kPeak);
    const auto reached = next > peak;
    return {Sel(reached, peak, next), Sel(reached, kStageDecay, stage), above};
  } else if constexpr (S == TSegment::kJump) {
    return {l.Get(kPeak), I{} + kStageDecay, above};
  } else if constexpr (S == TSegment::kDecay) {
    return {(out + L::kGuard) * l.Get(kDecay), stage, above};
  } else if constexpr (S == TSegment::kDecaySustain) {
    const F next = (above + L::kGuard) * l.Get(kDecay);
    return {next + l.Get(kSustainLevel), stage, next};
  } else {
    const F next = out + l.Get(kBreakStep);
    const F breakLevel = l.Get(kBreakLevel);
    const auto reached = Not(next > breakLevel);
    const F nextAbove = S == TSegment::kBreakSustain
                            ? Sel(reached, breakLevel - l.Get(kSustainLevel), above)
                            : above;
    return {Sel(reached, breakLevel, next), Sel(reached, kStageDecay2, stage), nextAbove};
  }
}

// Stage 0 releases; stages 1 and 2 run `S1` and `S2`, stage 3 (and any other) runs `S3`. The step
// is inlined into the group loop, which would otherwise call it once per group.
template <TSegment S1, TSegment S2, TSegment S3> struct TGateEnvelope {
  template <class L> [[gnu::always_inline]] static void Step(const L& l) {
    const auto out = l.Get(kOut);
    const auto stage = l.GetInt(kStage);
    const auto above = l.Get(kAboveSustain);
    // Voices started together are in the same stage: then only that stage is computed.
    if (Uniform(stage)) {
      switch (FirstLane(stage)) {
        case kStageRelease: return l.Set(kOut, Released(l, out));
        case kStageDecay: return Store<S1>(l, Segment<S1>(l, out, stage, above));
        case kStageDecay2: return Store<S2>(l, Segment<S2>(l, out, stage, above));
        default: return Store<S3>(l, Segment<S3>(l, out, stage, above));
      }
    }
    const auto released = Released(l, out);
    const auto s1 = Segment<S1>(l, out, stage, above);
    const auto s2 = Segment<S2>(l, out, stage, above);
    const auto s3 = Segment<S3>(l, out, stage, above);
    const auto release = stage == kStageRelease;
    const auto one = stage == kStageDecay, two = stage == kStageDecay2;
    l.Set(kOut, Sel(release, released, Sel(one, s1.out, Sel(two, s2.out, s3.out))));
    l.SetInt(kStage, Sel(release, stage, Sel(one, s1.stage, Sel(two, s2.stage, s3.stage))));
    l.Set(kAboveSustain, Sel(release, above, Sel(one, s1.above, Sel(two, s2.above, s3.above))));
  }

 private:
  template <class L, class F> static F Released(const L& l, F out) { return (out + L::kGuard) * l.Get(kRelease); }
  // Stores what segment S changes: the decays keep their stage, only the sustaining segments move
  // the part above the sustain level.
  template <TSegment S, class L, class F, class I> static void Store(const L& l, const TEnvState<F, I>& s) {
    l.Set(kOut, s.out);
    if constexpr (S != TSegment::kDecay && S != TSegment::kDecaySustain) l.SetInt(kStage, s.stage);
    if constexpr (S == TSegment::kDecaySustain || S == TSegment::kBreakSustain) l.Set(kAboveSustain, s.above);
  }
};

using TSeg = TSegment;
using TAR = TGateEnvelope<TSeg::kAttack, TSeg::kAttack, TSeg::kAttack>;
using TDR = TGateEnvelope<TSeg::kDecay, TSeg::kJump, TSeg::kJump>;
using TDSR = TGateEnvelope<TSeg::kDecaySustain, TSeg::kJump, TSeg::kJump>;
using TADR = TGateEnvelope<TSeg::kDecay, TSeg::kAttack, TSeg::kAttack>;
using TADSR = TGateEnvelope<TSeg::kDecaySustain, TSeg::kAttack, TSeg::kAttack>;
using TDBDR = TGateEnvelope<TSeg::kBreak, TSeg::kDecay, TSeg::kJump>;
using TDBDSR = TGateEnvelope<TSeg::kBreakSustain, TSeg::kDecaySustain, TSeg::kJump>;
using TADBDR = TGateEnvelope<TSeg::kBreak, TSeg::kDecay, TSeg::kAttack>;
using TADBDSR = TGateEnvelope<TSeg::kBreakSustain, TSeg::kDecaySustain, TSeg::kAttack>;

}  // namespace qv::gateenv
