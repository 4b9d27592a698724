#pragma once
// Mechanics shared by the oscillator families (sawtooth to sine, pulse and impulse): the increment
// of the FM and sync types and the hard-sync input. Audio thread only.
#include "engine/lanes.h"

namespace qv {

// Phase increment of an oscillator whose slot 0 holds Hz: (slot 0 + F) × rate factor, where F is
// the audio input `freqInput`; negative for through-zero FM.
template <class L> typename L::F OscIncrement(const L& l, int freqInput) {
  return (l.Get(0) + l.In(freqInput)) * l.Rate();
}

// Phase step of an oscillator whose slot 0 holds its increment: slot 1 + slot 0, one period `span`
// less once it passes `top`; stored in slot 1.
template <class L> typename L::F AdvancePhase(const L& l, float top, float span) {
  auto p = l.Get(1) + l.Get(0);
  p -= Sel(p > top, span, 0.0f);  // a sum less 0 stays as it is, -0 included
  l.Set(1, p);
  return p;
}

template <class F, class B> struct TSyncRise {
  B rise;    // the sync input rose above zero in this sample
  F s;       // the sync value just above zero
  F memory;  // magnitude of the value before the rise
};

// Hard sync on input `input` with its memory in value slot `memorySlot`. The smallest normal float
// is subtracted so that a sync value of exactly 0 counts as negative; the memory keeps the
// magnitude of the last negative value (or minus the last positive one), and a rise restarts the
// phase once, at the part s / (s + memory) of this sample's increment after the crossing.
template <class L> auto SyncRise(const L& l, int input, int memorySlot) {
  using F = typename L::F;
  const F s = l.In(input) - 1.1754943508222875e-38f;
  const F memory = l.Get(memorySlot);
  const auto fromBelow = Not(Or(s < 0.0f, memory < 0.0f));
  const auto rise = And(fromBelow, s != 0.0f);
  l.Set(memorySlot, Sel(And(fromBelow, s == 0.0f), memory, -s));
  return TSyncRise<F, decltype(rise)>{rise, s, memory};
}

}  // namespace qv
