#pragma once
// The per-group steps of the trigger envelopes H, HR, D and AD (lanes.h): the engine's kernels and
// the SIMD kernel library both run them (H, which sends its output, voice by voice). Decays add
// the lane's guard against denormals. Audio thread only.
#include "engine/lanes.h"

namespace qv::triggerenv {

constexpr int kTrig = 0, kAmp = 1;

// Trig above 0 with the flag clear is a trigger and sets the flag; Trig at or below 0 clears it.
template <class L> auto Triggered(const L& l, int flagSlot) {
  const auto high = l.In(kTrig) > 0.0f;
  const auto flag = l.GetInt(flagSlot);
  l.SetInt(flagSlot, Sel(high, 1, 0));
  return And(high, flag == 0);
}

// H - Env: slots 0 "Out" (event output), 1 hold counter (int), 3 trigger flag (int), 4 hold length
// in samples (int). A hold length of 0 leaves the output at A until the next trigger.
struct THoldEnvelope {
  template <class L> static void Step(const L& l) {
    if (Triggered(l, 3)) {
      l.SetInt(1, l.GetInt(4));
      l.Send(0, l.In(kAmp));
    }
    const std::int32_t c = l.GetInt(1);
    if (c == 0) return;
    l.SetInt(1, c - 1);
    if (c == 1) l.Send(0, 0.0f);
  }
};

// HR - Env: slots 0 "Out", 1 hold counter (int), 2 release coefficient, 3 value, 4 hold length
// (int), 6 trigger flag (int).
struct THoldReleaseEnvelope {
  template <class L> static void Step(const L& l) {
    const auto counter = l.GetInt(1);
    const auto holding = counter != 0;
    auto value = Sel(holding, l.Get(3), (l.Get(3) + L::kGuard) * l.Get(2));
    auto next = Sel(holding, counter - 1, counter);
    const auto trigger = Triggered(l, 6);
    value = Sel(trigger, 1.0f, value);
    l.SetInt(1, Sel(trigger, l.GetInt(4), next));
    l.Set(3, value);
    l.Set(0, value * l.In(kAmp));
  }
};

// D - Env: slots 0 "Out", 1 decay coefficient, 2 trigger flag (int), 3 value.
struct TDecayEnvelope {
  template <class L> static void Step(const L& l) {
    const auto decayed = (l.Get(3) + L::kGuard) * l.Get(1);
    const auto value = Sel(Triggered(l, 2), 1.0f, decayed);
    l.Set(3, value);
    l.Set(0, value * l.In(kAmp));
  }
};

// AD - Env: slots 0 "Out", 1 decay coefficient, 2 trigger flag (int), 3 attack step, 4 attack flag
// (int), 5 value. A retrigger attacks from the current value.
struct TAttackDecayEnvelope {
  template <class L> static void Step(const L& l) {
    const auto attacking = Or(Triggered(l, 2), l.GetInt(4) != 0);
    const auto value = l.Get(5);
    const auto risen = value + l.Get(3);
    const auto top = risen > 1.0f;
    const auto next = Sel(attacking, Min(risen, 1.0f), (value + L::kGuard) * l.Get(1));
    l.SetInt(4, Sel(And(attacking, Not(top)), 1, 0));
    l.Set(5, next);
    l.Set(0, next * l.In(kAmp));
  }
};

}  // namespace qv::triggerenv
