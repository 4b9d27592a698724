// No voice sticks at a non-finite value or falls silent: after NaN, an infinity or a huge number on
// any input of a module, audio or event, finite inputs bring finite outputs, audio and event (and
// oscillator phases), back within a block, at one voice as at four, and at a level near that of a
// run that never saw the fault. The test asks this of every type with a kernel and of
// the modules made of event handlers alone. The recursive filters and equalisers, and the modules
// whose output is a memory of their input (the integrator, the peak detector, sample and hold),
// have a state guard (run once per block) that clears memories that are no longer finite or far
// beyond any sane level: they play again from the block after the fault. Events are never sent non-finite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/kernels.h"
#include "engine/polyevent.h"
#include "engine/ticklists.h"
#include "filtertest.h"
#include "kernel_fixture.h"
#include "model/catalogue/catalogue.h"

using namespace qv;
using namespace qv::test;

namespace {

constexpr int kFaultedVoices = 4, kBefore = 50, kBad = 10, kAfter = 300;
constexpr float kRateFactor = 1.0f / 44100.0f;

// Audio inputs that cross zero (sync) and go negative (through-zero FM) until the fault, and stay
// put after it, so that no sync restarts a phase the fault left behind; they move again once the
// outputs are to be compared with a run that saw no fault, so that outputs that follow their
// inputs (envelopes, slew, peaks) move in both.
constexpr int kMovingAgain = kBefore + kBad + kAfter;
float SaneInput(int input, int voice, int t) {
  if (t >= kBefore && t < kMovingAgain) return 0.3f + 0.05f * float(input);
  return 0.9f * std::sin(0.05f * float(input + 1) * float(t) + float(voice + input));
}

// A block of the type, its event inputs at their defaults, run for a while on sane audio.
class TFaultRun {
 public:
  TFaultRun(const TKernelEntry& e, const TModuleDescriptor& d, bool poly)
      : mDescriptor(d),
        mBlock(d.signalSlots, d.stateWords, poly ? kFaultedVoices : 1, kRateFactor, d.eventOutputSlots),
        mKernel(poly ? e.poly : e.mono) {
    mBlock.SetType(e.type);
    // A module without a kernel: its control-rate routine, if it has one, else its handlers alone.
    if (!mKernel) mKernel = poly ? GetPolyControlRateFkt(&mBlock.module) : GetMonoControlRateFkt(&mBlock.module);
    for (const TInPinDescriptor& pin : d.inputs)
      if (IsEventPin(pin.kind)) SendAll(pin.id, pin.defaultValue);
    Run(kBefore);
  }

  void SendAll(int id, float x) {
    TEventFkt handler = GetEventFkt(mBlock.mem->mNumVoices, id);
    if (!handler) return;
    for (int v = 0; v < mBlock.mem->mNumVoices; ++v) handler(mBlock.mem, v, x);
  }
  // `badInput`: the audio input held at `bad`, or -1 for none.
  void Run(int samples, int badInput = -1, float bad = 0.0f) {
    for (int n = 0; n < samples; ++n, ++mT) {
      for (int i = 0; i < mDescriptor.signalSlots; ++i)
        for (int v = 0; v < mBlock.mem->mNumVoices; ++v)
          mBlock.SetInput(i, v, i == badInput ? bad : SaneInput(i, v, mT));
      if (mKernel) mKernel(mBlock.mem);
    }
  }
  // `pin` at `bad` for a while (null: nothing wrong), back to sane and the block ended.
  void Fault(const TInPinDescriptor* pin, float bad) {
    if (pin && IsEventPin(pin->kind)) {
      SendAll(pin->id, bad);
      Run(kBad);
      SendAll(pin->id, pin->defaultValue);
    } else {
      Run(kBad, pin ? pin->id : -1, bad);
    }
    EndBlock();
  }
  // How much every output of every voice moves (outputs in the descriptor's order, voices within):
  // its standard deviation over `samples` more, a value that is not finite counted as 0. An output
  // that a fault left silent or stuck at one value moves no more.
  std::vector<double> Movements(int samples) {
    const int voices = mBlock.mem->mNumVoices;
    const size_t count = mDescriptor.outputs.size() * size_t(voices);
    std::vector<double> sums(count), squares(count);
    for (int n = 0; n < samples; ++n) {
      Run(1);
      for (size_t o = 0; o < mDescriptor.outputs.size(); ++o)
        for (int v = 0; v < voices && mDescriptor.outputs[o].stateIndex >= 0; ++v) {
          const double x = mBlock.Slot(mDescriptor.outputs[o].stateIndex, v);
          const size_t k = o * size_t(voices) + size_t(v);
          sums[k] += std::isfinite(x) ? x : 0.0;
          squares[k] += std::isfinite(x) ? x * x : 0.0;
        }
    }
    std::vector<double> movements(count);
    for (size_t k = 0; k < count; ++k) {
      const double mean = sums[k] / samples;
      movements[k] = std::sqrt(std::max(0.0, squares[k] / samples - mean * mean));
    }
    return movements;
  }
  // The end of a block: the type's state guard, if it has one.
  void EndBlock() {
    if (TAudioFkt guard = GetStateGuardFkt(mBlock.module.GetCategory(), mBlock.module.GetNumber())) guard(mBlock.mem);
  }
  // The first output of any voice, or the phase (slot `phaseSlot`, -1 for none), that is not
  // finite, as text; empty when all are.
  std::string NonFinite(int phaseSlot) {
    for (int v = 0; v < mBlock.mem->mNumVoices; ++v) {
      if (phaseSlot >= 0 && !std::isfinite(mBlock.Slot(phaseSlot, v)))
        return "the phase of voice " + std::to_string(v);
      for (const TOutPinDescriptor& pin : mDescriptor.outputs)
        if (pin.stateIndex >= 0 && !std::isfinite(mBlock.Slot(pin.stateIndex, v)))
          return std::string(pin.label) + " of voice " + std::to_string(v);
    }
    return {};
  }

 private:
  const TModuleDescriptor& mDescriptor;
  TBlock mBlock;
  TAudioFkt mKernel;
  int mT = 0;
};

// Movement this far below the untouched run's counts as fallen silent, measured over this many
// samples (slow oscillators and LFOs included).
constexpr double kSilentRatio = 0.1, kMoving = 1e-4;
constexpr int kMeasured = 8820;

void ExpectRecovers(const TKernelEntry& e, bool poly, int phaseSlot) {
  const TModuleDescriptor* d = GetModuleDescriptor(e.type.category, e.type.number);
  ASSERT_NE(d, nullptr) << "type " << e.type;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  TFaultRun untouched(e, *d, poly);
  untouched.Fault(nullptr, 0.0f);
  untouched.Run(kAfter);
  const std::vector<double> expected = untouched.Movements(kMeasured);
  for (const TInPinDescriptor& pin : d->inputs) {
    if (pin.id < 0) continue;
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), kInf, -kInf, 1e30f, -1e30f}) {
      TFaultRun run(e, *d, poly);
      run.Fault(&pin, bad);
      run.Run(kAfter);
      const std::string where = std::string("type ") + std::to_string(e.type.number) + (poly ? " poly" : " mono") +
                                ", input " + pin.label + " at " + std::to_string(bad) + ": ";
      const std::string stuck = run.NonFinite(phaseSlot);
      EXPECT_TRUE(stuck.empty()) << where << stuck << " stays non-finite";
      const std::vector<double> levels = run.Movements(kMeasured);
      const size_t voices = size_t(poly ? kFaultedVoices : 1);
      for (size_t k = 0; k < levels.size(); ++k)
        EXPECT_FALSE(expected[k] > kMoving && levels[k] < kSilentRatio * expected[k])
            << where << d->outputs[k / voices].label << " of voice " << k % voices << " moves by " << levels[k]
            << " from " << expected[k];
    }
  }
}

struct TFamilyWithPhase {
  const char* name;
  std::span<const TKernelEntry> (*kernels)();
  int phaseSlot = -1;  // oscillators: the value slot of the phase
};

class NonFiniteInputs : public ::testing::TestWithParam<TFamilyWithPhase> {};

TEST_P(NonFiniteInputs, LeaveNoVoiceStuck) {
  for (const TKernelEntry& e : GetParam().kernels()) {
    ExpectRecovers(e, false, GetParam().phaseSlot);
    if (e.poly) ExpectRecovers(e, true, GetParam().phaseSlot);
  }
}

// The modules without a kernel, made of event handlers (and a control-rate routine): every output
// an event output.
bool IsEventModule(const TCatalogueEntry& c) {
  if (c.category != kCategoryModule || !c.descriptor || FamilyAudioFkt({c.category, c.number}, false) ||
      FamilyAudioFkt({c.category, c.number}, true) || c.descriptor->inputs.empty() || c.descriptor->outputs.empty())
    return false;
  return std::ranges::all_of(c.descriptor->outputs, [](const TOutPinDescriptor& p) { return IsEventPin(p.kind); });
}

TEST(NonFiniteEvents, LeaveNoEventModuleStuck) {
  for (const TCatalogueEntry& c : AllCatalogueEntries()) {
    if (!IsEventModule(c)) continue;
    const TKernelEntry handlersOnly{{c.category, c.number}, nullptr, nullptr};
    ExpectRecovers(handlersOnly, false, -1);
    ExpectRecovers(handlersOnly, true, -1);
  }
}

INSTANTIATE_TEST_SUITE_P(Families, NonFiniteInputs,
                         ::testing::Values(TFamilyWithPhase{"Mixers", MixerKernels},
                                           TFamilyWithPhase{"Oscillators", OscillatorKernels, 1},
                                           TFamilyWithPhase{"Pulses", PulseKernels, 1},
                                           TFamilyWithPhase{"Sequencers", SequencerKernels},
                                           TFamilyWithPhase{"Noise", NoiseKernels},
                                           TFamilyWithPhase{"GateEnvelopes", GateEnvelopeKernels},
                                           TFamilyWithPhase{"TriggerEnvelopes", TriggerEnvelopeKernels},
                                           TFamilyWithPhase{"TimeProcessors", TimeProcessorKernels},
                                           TFamilyWithPhase{"Shapers", ShaperKernels},
                                           TFamilyWithPhase{"VoiceRouting", VoiceRoutingKernels},
                                           TFamilyWithPhase{"Clocked", ClockedKernels},
                                           TFamilyWithPhase{"Scanner", ScannerKernels},
                                           TFamilyWithPhase{"Filters", FilterKernels},
                                           TFamilyWithPhase{"Equalisers", EqualiserKernels},
                                           TFamilyWithPhase{"Mirelo", MireloKernels},
                                           TFamilyWithPhase{"Ladders", LadderKernels}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
