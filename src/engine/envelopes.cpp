// Gate envelopes: a positive gate starts the envelope and sets its peak, a gate of 0 or below
// starts the release, and so does a gate that is no finite number (it would leave the envelope
// non-finite for ever). The nine types share one state layout and one stage machine and differ only
// in what each stage does; attack and the linear first decay are straight lines, decay and release
// one-pole curves that add 1e-12 before each step so that they never turn denormal. Times arrive
// as events and become per-sample rates and coefficients in the handlers.
// Kernels and handlers run on the audio thread (handlers also on the MIDI and UI threads):
// no allocation, no locks.
#include "engine/envelopes.h"

#include "engine/kernels.h"
#include "engine/lanes.h"
#include "model/snapshots.h"

namespace qv {
namespace {

// The one-pole coefficient of a time: 1 - rate per sample, or 0 when the rate per sample exceeds 1
// (the segment ends within one sample).
float EnvCoefficient(const TMem* mem, float time) {
  const float rate = EnvRatePerSample(mem, time);
  return rate > 1.0f ? 0.0f : 1.0f - rate;
}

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
    return {(out + 1e-12f) * l.Get(kDecay), stage, above};
  } else if constexpr (S == TSegment::kDecaySustain) {
    const F next = (above + 1e-12f) * l.Get(kDecay);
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

// Stage 0 releases; stages 1 and 2 run `S1` and `S2`, stage 3 (and any other) runs `S3`.
template <TSegment S1, TSegment S2, TSegment S3> struct TGateEnvelope {
  template <class L> static void Step(const L& l) {
    const auto out = l.Get(kOut);
    const auto stage = l.GetInt(kStage);
    const auto above = l.Get(kAboveSustain);
    const auto s1 = Segment<S1>(l, out, stage, above);
    const auto s2 = Segment<S2>(l, out, stage, above);
    const auto s3 = Segment<S3>(l, out, stage, above);
    const auto release = stage == kStageRelease;
    const auto one = stage == kStageDecay, two = stage == kStageDecay2;
    l.Set(kOut, Sel(release, (out + 1e-12f) * l.Get(kRelease),
                    Sel(one, s1.out, Sel(two, s2.out, s3.out))));
    l.SetInt(kStage, Sel(release, stage, Sel(one, s1.stage, Sel(two, s2.stage, s3.stage))));
    l.Set(kAboveSustain, Sel(release, above, Sel(one, s1.above, Sel(two, s2.above, s3.above))));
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

enum : int { kTypeAR = 34, kTypeDR = 36, kTypeDSR = 37, kTypeADSR = 38, kTypeADR = 192 };

// The handlers serve mono and poly blocks: each works on the slots of the voice the event reaches.

// Gate of AR, DR, DSR, ADR and ADSR. Slots 10 to 13 describe the running segment for the display.
void Event_EnvGate(TMem* mem, int voice, float v) {
  if (IsRestoringValues()) return;
  v = FiniteOrZero(v);
  const TEventVoice s{mem, voice};
  if (v <= 0.0f) {
    s.Slot(kBreakLevel) = s.Slot(kPeak) + 1.0f;
    s.Slot(kBreakFactor) = 0.0f;
    s.Slot(kBreakRate) = s.Slot(kRelease);
    s.Slot(kAttackStep) = 0.0f;
    s.Slot(kBreakStep) = s.Slot(kOut);
    s.SetSlotInt(kStage, kStageRelease);
    return;
  }
  const int type = ModuleNumber(mem);
  if (v < s.Slot(kOut)) {
    s.Slot(kPeak) = s.Slot(kOut);  // decay from here, no attack
    s.SetSlotInt(kStage, kStageDecay);
  } else if (type == kTypeDR || type == kTypeDSR) {
    s.Slot(kPeak) = v;
    s.Slot(kAttackStep) = v * s.Slot(kAttackUnit);
    s.Slot(kOut) = v;  // no attack: jump to the peak
    s.SetSlotInt(kStage, kStageDecay);
  } else {
    s.Slot(kPeak) = v;
    s.Slot(kAttackStep) = v * s.Slot(kAttackUnit);
    s.SetSlotInt(kStage, kStageAttack);
  }
  const float peak = s.Slot(kPeak);
  s.Slot(kSustainLevel) = peak * s.Slot(kSustain);
  s.Slot(kBreakLevel) = s.Slot(kOut);
  s.Slot(kAboveSustain) = peak - s.Slot(kSustainLevel);
  s.Slot(kBreakRate) = type == kTypeAR ? 1.0f : s.Slot(kDecay);
  s.Slot(kBreakStep) = type == kTypeADSR ? peak - s.Slot(kSustainLevel) : peak;
  s.Slot(kBreakFactor) = s.Slot(kSustainLevel);
}

// Gate of the break-point types; a gate while stored values are re-sent ends the envelope.
void Event_EnvGateBreak(TMem* mem, int voice, float v) {
  v = FiniteOrZero(v);
  const TEventVoice s{mem, voice};
  if (v <= 0.0f || IsRestoringValues()) {
    s.SetSlotInt(kStage, kStageRelease);
    return;
  }
  const bool fromCurrent = v < s.Slot(kOut);
  const float peak = fromCurrent ? s.Slot(kOut) : v;
  s.Slot(kBreakLevel) = peak * s.Slot(kBreakFactor);
  s.Slot(kSustainLevel) = peak * s.Slot(kSustain);
  s.Slot(kBreakStep) = (s.Slot(kBreakLevel) - peak) * s.Slot(kBreakRate);
  if (!fromCurrent) s.Slot(kAttackStep) = v * s.Slot(kAttackUnit);
  s.Slot(kAboveSustain) = peak - peak * s.Slot(kSustain);
  s.Slot(kPeak) = peak;
  s.SetSlotInt(kStage, fromCurrent ? kStageDecay : kStageAttack);
}

// The gate of id 226 without the display values and without the jump of DR and DSR; mono only.
void Event_EnvGateSimple(TMem* mem, int voice, float v) {
  if (IsRestoringValues()) return;
  v = FiniteOrZero(v);
  const TEventVoice s{mem, voice};
  if (v <= 0.0f) {
    s.SetSlotInt(kStage, kStageRelease);
    return;
  }
  const bool fromCurrent = v < s.Slot(kOut);
  const float peak = fromCurrent ? s.Slot(kOut) : v;
  s.Slot(kSustainLevel) = peak * s.Slot(kSustain);
  if (!fromCurrent) s.Slot(kAttackStep) = v * s.Slot(kAttackUnit);
  s.Slot(kAboveSustain) = peak - s.Slot(kSustainLevel);
  s.Slot(kPeak) = peak;
  s.SetSlotInt(kStage, fromCurrent ? kStageDecay : kStageAttack);
}

void Event_EnvAttack(TMem* mem, int voice, float v) {
  const TEventVoice s{mem, voice};
  s.Slot(kAttackUnit) = EnvRatePerSample(mem, v);
  s.Slot(kAttackStep) = s.Slot(kAttackUnit) * s.Slot(kPeak);
  MarkDisplayRefresh(mem);
}

void Event_EnvDecay(TMem* mem, int voice, float v) {
  const TEventVoice s{mem, voice};
  s.Slot(kDecay) = EnvCoefficient(mem, v);
  MarkDisplayRefresh(mem);
  if (s.SlotInt(kStage) != kStageRelease) s.Slot(kBreakRate) = s.Slot(kDecay);
}

void Event_EnvRelease(TMem* mem, int voice, float v) {
  const TEventVoice s{mem, voice};
  s.Slot(kRelease) = EnvCoefficient(mem, v);
  MarkDisplayRefresh(mem);
  if (s.SlotInt(kStage) == kStageRelease) s.Slot(kBreakRate) = s.Slot(kRelease);
}

// Sustain: the part above the sustain level is rebased on the current value, so a change during
// the sustain phase moves the level without a jump.
void SetSustain(const TEventVoice& s, float v) {
  s.Slot(kSustainLevel) = v * s.Slot(kPeak);
  s.Slot(kAboveSustain) = s.Slot(kOut) - s.Slot(kSustainLevel);
  s.Slot(kSustain) = v;
}

void Event_EnvSustain(TMem* mem, int voice, float v) {
  const TEventVoice s{mem, voice};
  SetSustain(s, v);
  MarkDisplayRefresh(mem);
  if (s.SlotInt(kStage) != kStageRelease) s.Slot(kBreakFactor) = s.Slot(kSustainLevel);
}

void Event_EnvSustainLevel(TMem* mem, int voice, float v) {
  SetSustain({mem, voice}, v);
  MarkDisplayRefresh(mem);
}

void Event_EnvDecayTime(TMem* mem, int voice, float v) {
  mem->Value(kDecay, voice) = EnvCoefficient(mem, v);
  MarkDisplayRefresh(mem);
}

void Event_EnvReleaseTime(TMem* mem, int voice, float v) {
  mem->Value(kRelease, voice) = EnvCoefficient(mem, v);
  MarkDisplayRefresh(mem);
}

void Event_EnvDecay1Time(TMem* mem, int voice, float v) {
  const TEventVoice s{mem, voice};
  s.Slot(kBreakRate) = EnvRatePerSample(mem, v);
  if (s.Slot(kPeak) > s.Slot(kBreakLevel))
    s.Slot(kBreakStep) = s.Slot(kBreakRate) * (s.Slot(kBreakLevel) - s.Slot(kPeak));
  MarkDisplayRefresh(mem);
}

void Event_EnvBreakLevel(TMem* mem, int voice, float v) {
  const TEventVoice s{mem, voice};
  const float b = Min(v, 1.0f);
  s.Slot(kBreakLevel) = b * s.Slot(kPeak);
  s.Slot(kBreakStep) = (b * s.Slot(kPeak) - s.Slot(kPeak)) * s.Slot(kBreakRate);
  s.Slot(kBreakFactor) = b;
  MarkDisplayRefresh(mem);
}

constexpr TKernelEntry kKernels[] = {
    VectorKernels<TAR>(kTypeAR),   VectorKernels<TDR>(kTypeDR),       VectorKernels<TDSR>(kTypeDSR),
    VectorKernels<TADR>(kTypeADR), VectorKernels<TADSR>(kTypeADSR),   VectorKernels<TDBDR>(95),
    VectorKernels<TDBDSR>(191),    VectorKernels<TADBDR>(39),         VectorKernels<TADBDSR>(97),
};

constexpr THandlerEntry kHandlers[] = {
    {226, Event_EnvGate},         {227, Event_EnvAttack},
    {228, Event_EnvDecay},        {229, Event_EnvRelease},
    {230, Event_EnvSustain},      {64, Event_EnvGateBreak},
    {67, Event_EnvAttack},        {68, Event_EnvDecayTime},
    {69, Event_EnvDecay1Time},    {70, Event_EnvReleaseTime},
    {71, Event_EnvSustainLevel},  {72, Event_EnvBreakLevel},
    {63, Event_EnvGateSimple, false},
};

}  // namespace

float EnvRatePerSample(const TMem* mem, float time) { return EnvTimeToRate(time) * mem->mRateFactor; }

std::span<const TKernelEntry> GateEnvelopeKernels() { return kKernels; }
std::span<const THandlerEntry> GateEnvelopeHandlers() { return kHandlers; }

}  // namespace qv
