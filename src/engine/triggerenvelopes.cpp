// Trigger envelopes (H, HR, D, AD) start on a rising edge of their audio input Trig, run at unit
// height and are scaled by the audio input A; H sends its output as events. Ramp envelopes move
// through breakpoint levels along straight ramps of given times, hold the sustain level while the
// gate is on, ramp to 0 on release and send their stage as events. The kernels that send (H and
// the ramp envelopes) run voice by voice: a poly block sends voice to voice.
// Kernels and handlers run on the audio thread (handlers also on the MIDI and UI threads):
// no allocation, no locks.
#include "engine/envelopes.h"
#include "engine/kernels.h"
#include "engine/lanes.h"
#include "engine/triggerenvelopesteps.h"

namespace qv {
namespace {

using namespace triggerenv;

// Ramp envelopes: slots 0 "St" (event output: 1 .. n - 1 the ramps, n sustain, -1 release, 0 done),
// 1 "Out", 2 step per sample, 3 target, 4 peak, 5 release rate; ramp k has its rate in slot 4 + 2k
// and its level in slot 5 + 2k (the last level is the sustain level).
constexpr int kStage = 0, kLevel = 1, kStep = 2, kTarget = 3, kPeak = 4, kReleaseRate = 5;
constexpr int RateSlot(int ramp) { return 4 + 2 * ramp; }
constexpr int LevelSlot(int ramp) { return 5 + 2 * ramp; }

template <int N> struct TRampEnvelope {
  template <class L> static void Step(const L& l) {
    const float step = l.Get(kStep);
    const float out = l.Get(kLevel) + step;
    const float target = l.Get(kTarget);
    l.Set(kLevel, out);
    if (!(step * (out - target) > 0.0f)) return;
    l.Set(kLevel, target);
    const float stage = l.Get(kStage);
    if (stage >= 1.0f && stage <= float(N - 2)) {
      const int next = int(stage) + 1;
      const float nextTarget = l.Get(LevelSlot(next)) * l.Get(kPeak);
      l.Set(kTarget, nextTarget);
      l.Set(kStep, (nextTarget - target) * l.Get(RateSlot(next)));
      l.Send(kStage, float(next));
    } else if (stage == float(N - 1)) {
      l.Set(kStep, 0.0f);
      l.Send(kStage, float(N));
    } else {
      l.Set(kStep, 0.0f);
      l.Send(kStage, 0.0f);
    }
  }
};

// Whole samples in a hold time. A time beyond the int range (a huge event value, or no rate factor
// yet) holds as long as the counter can; converting it would be undefined.
std::int32_t HoldSamples(const TMem* mem, float v) {
  const float samples = HoldTimeToSeconds(v) / mem->mRateFactor;
  if (!(samples >= 0.0f)) return 0;
  return samples < 2147483520.0f ? std::int32_t(samples) : 2147483520;
}

// The handlers serve mono and poly blocks: each works on the slots of the voice the event reaches,
// and the ramp envelope's gate sends its stage to that voice of each target.
void Event_EnvHoldTime(TMem* mem, int voice, float v) {
  const TEventVoice s{mem, voice};
  const std::int32_t samples = HoldSamples(mem, v);
  s.SetSlotInt(4, samples);
  s.Slot(5) = float(samples);
  MarkDisplayRefresh(mem);
}

// Ramp envelope gate; no suppression while stored values are re-sent. A gate that is no finite
// number releases.
void Event_RampEnvGate(TMem* mem, int voice, float v) {
  v = FiniteOrZero(v);
  const TEventVoice s{mem, voice};
  if (v > 0.0f) {
    s.Slot(kTarget) = v * s.Slot(LevelSlot(1));
    s.Slot(kStep) = (s.Slot(kTarget) - s.Slot(kLevel)) * s.Slot(RateSlot(1));
    s.Slot(kPeak) = v;
    s.Send(kStage, 1.0f);
  } else {
    s.Slot(kTarget) = 0.0f;
    s.Slot(kStep) = -s.Slot(kLevel) * s.Slot(kReleaseRate);
    s.Send(kStage, -1.0f);
  }
}

template <int kRamp> void Event_RampEnvTime(TMem* mem, int voice, float v) {
  mem->Value(RateSlot(kRamp), voice) = EnvRatePerSample(mem, v);
  MarkDisplayRefresh(mem);
}

void Event_RampEnvReleaseTime(TMem* mem, int voice, float v) {
  mem->Value(kReleaseRate, voice) = EnvRatePerSample(mem, v);
  MarkDisplayRefresh(mem);
}

// A ramp of zero height never passes its target, so each level keeps 0.004 away from the level
// before it (level 1: from 0) and from the level after it, when the block has one. Every test
// looks at the value as it arrived; the last that applies decides.
constexpr float kLevelGap = 0.004f;

float KeptApart(float v, float neighbour, float level) {
  if (v > neighbour - kLevelGap && v < neighbour) return neighbour - kLevelGap;
  if (v >= neighbour && v < neighbour + kLevelGap) return neighbour + kLevelGap;
  return level;
}

template <int kRamp> void Event_RampEnvLevel(TMem* mem, int voice, float v) {
  const TEventVoice s{mem, voice};
  constexpr int slot = LevelSlot(kRamp);
  float level = v;
  if constexpr (kRamp == 1) {
    if (v > -kLevelGap && v < 0.0f) level = -kLevelGap;
    else if (v >= 0.0f && v < kLevelGap) level = kLevelGap;
  } else {
    level = KeptApart(v, s.Slot(slot - 2), level);
  }
  if (slot + 2 < mem->mNumValues) level = KeptApart(v, s.Slot(slot + 2), level);
  s.Slot(slot) = level;
  MarkDisplayRefresh(mem);
}

constexpr TKernelEntry kTriggerEnvelopeKernels[] = {
    SerialKernels<THoldEnvelope>(types::kHEnv),        VectorKernels<THoldReleaseEnvelope>(types::kHrEnv),
    VectorKernels<TDecayEnvelope>(types::kDEnv),       VectorKernels<TAttackDecayEnvelope>(types::kAdEnv),
    SerialKernels<TRampEnvelope<4>>(types::kRampEnv4),    SerialKernels<TRampEnvelope<5>>(types::kRampEnv5),
    SerialKernels<TRampEnvelope<6>>(types::kRampEnv6),
};

constexpr THandlerEntry kTriggerEnvelopeHandlers[] = {
    {66, Event_EnvHoldTime},       {65, Event_RampEnvGate},
    {73, Event_RampEnvTime<1>},    {74, Event_RampEnvTime<2>},
    {75, Event_RampEnvTime<3>},    {76, Event_RampEnvTime<4>},
    {77, Event_RampEnvTime<5>},    {78, Event_RampEnvReleaseTime},
    {79, Event_RampEnvLevel<1>},   {80, Event_RampEnvLevel<2>},
    {81, Event_RampEnvLevel<3>},   {82, Event_RampEnvLevel<4>},
    {83, Event_RampEnvLevel<5>},
};

}  // namespace

std::span<const TKernelEntry> TriggerEnvelopeKernels() { return kTriggerEnvelopeKernels; }
std::span<const THandlerEntry> TriggerEnvelopeHandlers() { return kTriggerEnvelopeHandlers; }

}  // namespace qv
