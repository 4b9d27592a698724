// Sample-clocked timing modules: Clock Osc (a free-running event clock), the Sequencer in four sizes
// (clocked by an audio signal), Timer (counts samples between events), S (turns event steps into
// audio ramps) and Ramp Osc (a 0-to-1 ramp with hard sync). Clock Osc, the Sequencers and S always
// have one voice; Timer and Ramp Osc run per voice over whole groups. Timer's input handler lives
// with the event-processing handlers. Kernels run on the audio thread, handlers on the thread that
// delivers the event: no allocation, no locks.
#include <cmath>

#include "engine/kernels.h"
#include "engine/lanes.h"
#include "engine/timeprocessors.h"

namespace qv {
namespace {

// ---- Clock Osc: inputs W, A; slots 0 "Out" (event), 1 phase (-1 to 1), 2 increment ----

struct TClockOsc {
  template <class L> static void Step(const L& l) {
    const float phase = l.Get(1) + l.Get(2);
    if (phase > 1.0f) {
      l.Set(1, phase - 2.0f);
      l.Send(0, l.In(1));
      return;
    }
    l.Set(1, phase);
    if (l.Get(0) != 0.0f && phase > l.In(0)) l.Send(0, 0.0f);
  }
};

// "F": at most one clock every two samples.
void MonoEvent_ClockOscFreq(TMem* mem, int voice, float x) {
  mem->Value(2, voice) = Min(Abs(x * mem->mRateFactor), 1.0f);
}

// "Snc": a positive event sends A and restarts the cycle at its rising edge.
void MonoEvent_ClockOscSync(TMem* mem, int voice, float x) {
  if (!(x > 0.0f)) return;
  const TEventVoice e{mem, voice};
  e.Send(0, e.Input(1));
  e.Slot(1) = -1.0f;
}

// ---- Sequencer: inputs C, Rst, GA, S1 .. Sn ----
// Slots 0 "Out", 1 "G", 2 "Stp" (events), 3 clock-high flag, 4 reset-high flag, 5 the input of the
// next step (all three int).

template <int N> struct TClockSequencer {
  static constexpr int kFirstStep = 3;

  template <class L> static void Step(const L& l) {
    if (l.In(1) <= 0.0f) {
      l.SetInt(4, 0);
    } else if (l.GetInt(4) == 0) {
      l.SetInt(4, 1);
      l.SetInt(5, kFirstStep);
    }
    const float clock = l.In(0);
    if (clock <= 0.0f) {
      if (l.GetInt(3) != 0) {
        l.SetInt(3, 0);
        l.Send(1, 0.0f);
      }
    } else if (l.GetInt(3) == 0) {
      l.SetInt(3, 1);
      int k = l.GetInt(5);
      if (k < kFirstStep || k >= kFirstStep + N) k = kFirstStep;
      l.SetInt(5, k + 1);
      l.Send(0, l.In(k));
      l.Send(1, l.In(2));
      l.Send(2, float(k - kFirstStep + 1));
    }
  }
};

// ---- S: slots 0 "Out" (audio), 1 step per sample, 2 target; the transition time (ms) in mMax ----

struct TSmoother {
  template <class L> static void Step(const L& l) {
    const float step = l.Get(1);
    if (step == 0.0f) return;
    const float out = l.Get(0) + step;
    const float target = l.Get(2);
    if (step * (out - target) > 0.0f) {
      l.Set(0, target);
      l.Set(1, 0.0f);
    } else {
      l.Set(0, out);
    }
  }
};

// "In": a ramp to the value over the transition time; a time of 0 (or one too short to give a
// finite step) jumps to it at once.
void MonoEvent_S(TMem* mem, int voice, float x) {
  const TEventVoice e{mem, voice};
  const float step = (x - e.Slot(0)) / (mem->mMax * mem->mRateFactor);
  e.Slot(2) = x;
  if (std::isfinite(step)) {
    e.Slot(1) = step;
    return;
  }
  e.Slot(1) = 0.0f;
  e.Slot(0) = x;
}

// ---- Ramp Osc: inputs F, A, Snc, Ph; slots 0 "Out", 1 the negated Snc of the last sample, 2 phase --
// A rise of Snc through zero restarts the phase at Ph plus the part of the increment after the
// crossing; the smallest normal float is taken off Snc so that a Snc of exactly 0 counts as below.
// A phase that a non-finite input left non-finite restarts at 0.

struct TRampOsc {
  template <class L> static void Step(const L& l) {
    const auto b = l.In(2) - 1.1754943508222875e-38f;
    const auto c = l.In(0) * l.Rate();
    const auto lastNegated = l.Get(1);
    const auto running = Or(b < 0.0f, lastNegated < 0.0f);
    const auto sync = And(Not(running), b > 0.0f);
    auto p = Sel(sync, l.In(3) + c + c * b / (b + lastNegated), l.Get(2) + c);
    l.Set(1, Sel(Or(running, sync), -b, lastNegated));
    const auto fraction = p - Trunc(p);
    p = FiniteOrZero(Sel(p < 0.0f, 1.0f + fraction, Sel(p >= 1.0f, fraction, p)));
    l.Set(2, p);
    l.Set(0, p * l.In(1));
  }
};

constexpr TKernelEntry kClockedKernels[] = {
    {types::kClockOsc, MonoKernel<TClockOsc>, nullptr},
    {types::kSequencer6, MonoKernel<TClockSequencer<6>>, nullptr},
    {types::kSequencer8, MonoKernel<TClockSequencer<8>>, nullptr},
    {types::kSequencer12, MonoKernel<TClockSequencer<12>>, nullptr},
    {types::kSequencer16, MonoKernel<TClockSequencer<16>>, nullptr},
    {types::kRampSmoother, MonoKernel<TSmoother>, nullptr},
    VectorKernels<TTimer>(types::kTimer),
    VectorKernels<TRampOsc>(types::kRampOsc),
};

constexpr THandlerEntry kClockedHandlers[] = {
    {41, MonoEvent_ClockOscFreq, false},
    {42, MonoEvent_ClockOscSync, false},
    {104, MonoEvent_S, false},
};

}  // namespace

std::span<const TKernelEntry> ClockedKernels() { return kClockedKernels; }
std::span<const THandlerEntry> ClockedHandlers() { return kClockedHandlers; }

}  // namespace qv
