// Time processors and signal-to-event converters: modules whose output depends on earlier samples
// or on edges of their input (differentiator, integrator, one-sample delay, slew limiter, sample
// and hold, peak detector, frequency divider, quantizer) and the modules that turn audio into
// events (event delay, Geiger, A to E Trig, A to E Perm, A to Gate). The memoryless-per-sample
// kernels run over whole groups of voices; the converters run voice by voice because they send
// from the sample loop (a poly block to the same voice of each target) and Geiger shares one random
// register among its voices. Their event inputs live with the event-processing handlers.
// Kernels run on the audio thread: no allocation, no locks.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/event.h"
#include "engine/kernels.h"
#include "engine/lanes.h"
#include "engine/convertersteps.h"
#include "engine/timeprocessors.h"

namespace qv {
namespace {

using namespace converter;

// Event Delay: input Dly (ms); slots 0 "Out", 1 elapsed ms, 2 pending mark, 3 held value. The mark
// is cleared before the send, so an event that the send brings back to the input waits anew.
struct TEventDelay {
  template <class L> static void Step(const L& l) {
    if (l.Get(2) == 0.0f) return;
    const float elapsed = l.Get(1);
    if (elapsed > l.In(0)) {
      l.Set(2, 0.0f);
      l.Send(0, l.Get(3));
    } else {
      l.Set(1, elapsed + l.Rate());
    }
  }
};

// The Geiger's draw u is the low 16 bits of its register times kGeigerDrawStep. A draw of 0 counts
// as the smallest draw above it, so that it gives the longest finite count instead of ln 0.
constexpr float kGeigerDrawStep = 1.5259e-05f;
constexpr std::int32_t kGeigerNever = std::numeric_limits<std::int32_t>::max();

// Samples until the click after one at draw u: S (scale, negative) times ln u spreads the intervals
// geometrically around the mean; the randomness R moves them towards the regular -S. A scale or
// randomness that makes it no finite count (an infinite scale asks for no clicks) gives
// kGeigerNever.
std::int32_t GeigerCount(float u, float randomness, float scale) {
  const float samples = (std::log(u) * (1.0f - randomness) - randomness) * scale + 0.5f;
  if (!(samples < 2147483648.0f)) return kGeigerNever;
  return samples > 0.0f ? std::int32_t(samples) : 0;
}

// Samples until the next click, from the block's register advanced four times.
std::int32_t NextGeigerInterval(std::int32_t& position, float randomness, float scale) {
  auto x = std::uint32_t(position);
  for (int i = 0; i < 4; ++i) x = NextNoiseState(x);
  position = std::int32_t(x);
  const std::uint32_t draw = std::max(x & 0xFFFFu, 1u);
  return GeigerCount(float(draw) * kGeigerDrawStep, randomness, scale);
}

// Geiger: slots 0 samples to the next click (int), 1 "Clk" (audio), 2 "Out" (event), 3 interval
// scale, 4 randomness. A click sets Clk for one sample and sends 1.
struct TGeiger {
  template <class L> static void Step(const L& l) {
    const std::int32_t left = l.GetInt(0);
    if (left > 1) {
      l.SetInt(0, left - 1);
      l.Set(1, 0.0f);
      return;
    }
    l.Set(1, 1.0f);
    l.Send(2, 1.0f);
    l.SetInt(0, NextGeigerInterval(l.mem->mPosition, l.Get(4), l.Get(3)));
  }
};

constexpr TKernelEntry kTimeProcessorKernels[] = {
    VectorKernels<TDifferentiator>(types::kDifferentiator), VectorKernels<TIntegrator>(types::kIntegrator),
    VectorKernels<TOneSample>(types::kOneSample),      VectorKernels<TSlewLimiter>(types::kSlewLimiter),
    VectorKernels<TSampleHold>(types::kSampleHold),     VectorKernels<TPeakDetect>(types::kPeakDetect),
    VectorKernels<TFreqDivider>(types::kDivider),     VectorKernels<TQuantizer>(types::kQuantizer),
    SerialKernels<TEventDelay>(types::kEventDelay),      SerialKernels<TGeiger>(types::kGeiger),
    SerialKernels<TAToETrig>(types::kAToETrig),        SerialKernels<TAToEPerm>(types::kAToEPerm),
    SerialKernels<TAToGate>(types::kAToGate),
};

}  // namespace

void RedrawLongGeigerWait(TMem* mem, int voice) {
  const TEventVoice e{mem, voice};
  const float randomness = e.Slot(4), scale = e.Slot(3);
  // The count is monotonic in ln u, so its longest lies at one end of the draws.
  const std::int32_t longest =
      std::max(GeigerCount(kGeigerDrawStep, randomness, scale), GeigerCount(1.0f, randomness, scale));
  if (longest == kGeigerNever || e.SlotInt(0) <= longest) return;
  e.SetSlotInt(0, NextGeigerInterval(mem->mPosition, randomness, scale));
}

std::span<const TKernelEntry> TimeProcessorKernels() { return kTimeProcessorKernels; }

}  // namespace qv
