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
#include "engine/gateenvelopesteps.h"
#include "engine/lanes.h"
#include "model/modules/snapshots.h"

namespace qv {
namespace {

using namespace gateenv;

// The one-pole coefficient of a time: 1 - rate per sample, or 0 when the rate per sample exceeds 1
// (the segment ends within one sample).
float EnvCoefficient(const TMem* mem, float time) {
  const float rate = EnvRatePerSample(mem, time);
  return rate > 1.0f ? 0.0f : 1.0f - rate;
}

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
  } else if (type == types::kDrEnv.number || type == types::kDsrEnv.number) {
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
  s.Slot(kBreakRate) = type == types::kArEnv.number ? 1.0f : s.Slot(kDecay);
  s.Slot(kBreakStep) = type == types::kAdsrEnv.number ? peak - s.Slot(kSustainLevel) : peak;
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

constexpr TKernelEntry kEnvelopeKernels[] = {
    VectorKernels<TAR>(types::kArEnv), VectorKernels<TDR>(types::kDrEnv), VectorKernels<TDSR>(types::kDsrEnv),
    VectorKernels<TADR>(types::kAdrEnv), VectorKernels<TADSR>(types::kAdsrEnv),
    VectorKernels<TDBDR>(types::kDbdrEnv), VectorKernels<TDBDSR>(types::kDbdsrEnv),
    VectorKernels<TADBDR>(types::kAdbdrEnv), VectorKernels<TADBDSR>(types::kAdbdsrEnv),
};

constexpr THandlerEntry kEnvelopeHandlers[] = {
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

std::span<const TKernelEntry> GateEnvelopeKernels() { return kEnvelopeKernels; }
std::span<const THandlerEntry> GateEnvelopeHandlers() { return kEnvelopeHandlers; }

}  // namespace qv
