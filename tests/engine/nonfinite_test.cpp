// No voice sticks at a non-finite value: after NaN or an infinity on any input of a module, audio
// or event, finite inputs bring finite outputs, audio and event (and oscillator phases), back
// within a block, at one voice as at four. The test asks this of every type with a kernel and of
// the modules made of event handlers alone. The recursive filters and equalisers, and the modules
// whose output is a memory of their input (the integrator, the peak detector, sample and hold),
// have a state guard (run once per block) that clears memories that are no longer finite: they
// play again from the block after the fault. Events are never sent non-finite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "engine/kernels.h"
#include "engine/polyevent.h"
#include "engine/ticklists.h"
#include "filtertest.h"
#include "kernel_fixture.h"
#include "model/catalogue/catalogue.h"

using namespace qv;
using namespace qv::test;

namespace {

constexpr int kVoices = 4, kBefore = 50, kBad = 10, kAfter = 300;
constexpr float kRateFactor = 1.0f / 44100.0f;

// Audio inputs that cross zero (sync) and go negative (through-zero FM) until the fault, and stay
// put after it, so that no sync restarts a phase the fault left behind.
float SaneInput(int input, int voice, int t) {
  if (t >= kBefore) return 0.3f + 0.05f * float(input);
  return 0.9f * std::sin(0.05f * float(input + 1) * float(t) + float(voice + input));
}

// A block of the type, its event inputs at their defaults, run for a while on sane audio.
class TFaultRun {
 public:
  TFaultRun(const TKernelEntry& e, const TModuleDescriptor& d, bool poly)
      : mDescriptor(d),
        mBlock(d.signalSlots, d.stateWords, poly ? kVoices : 1, kRateFactor, d.eventOutputSlots),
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

void ExpectRecovers(const TKernelEntry& e, bool poly, int phaseSlot) {
  const TModuleDescriptor* d = GetModuleDescriptor(e.type.category, e.type.number);
  ASSERT_NE(d, nullptr) << "type " << e.type;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  for (const TInPinDescriptor& pin : d->inputs) {
    if (pin.id < 0) continue;
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), kInf, -kInf}) {
      TFaultRun run(e, *d, poly);
      if (IsEventPin(pin.kind)) {
        run.SendAll(pin.id, bad);
        run.Run(kBad);
        run.SendAll(pin.id, pin.defaultValue);
      } else {
        run.Run(kBad, pin.id, bad);
      }
      run.EndBlock();
      run.Run(kAfter);
      const std::string stuck = run.NonFinite(phaseSlot);
      EXPECT_TRUE(stuck.empty()) << "type " << e.type << (poly ? " poly" : " mono") << ", input "
                                 << pin.label << " at " << bad << ": " << stuck << " stays non-finite";
    }
  }
}

struct TFamily {
  const char* name;
  std::span<const TKernelEntry> (*kernels)();
  int phaseSlot = -1;  // oscillators: the value slot of the phase
};

class NonFiniteInputs : public ::testing::TestWithParam<TFamily> {};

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
                         ::testing::Values(TFamily{"Mixers", MixerKernels},
                                           TFamily{"Oscillators", OscillatorKernels, 1},
                                           TFamily{"Pulses", PulseKernels, 1},
                                           TFamily{"Sequencers", SequencerKernels},
                                           TFamily{"Noise", NoiseKernels},
                                           TFamily{"GateEnvelopes", GateEnvelopeKernels},
                                           TFamily{"TriggerEnvelopes", TriggerEnvelopeKernels},
                                           TFamily{"TimeProcessors", TimeProcessorKernels},
                                           TFamily{"Shapers", ShaperKernels},
                                           TFamily{"VoiceRouting", VoiceRoutingKernels},
                                           TFamily{"Clocked", ClockedKernels},
                                           TFamily{"Scanner", ScannerKernels},
                                           TFamily{"Filters", FilterKernels},
                                           TFamily{"Equalisers", EqualiserKernels},
                                           TFamily{"Mirelo", MireloKernels},
                                           TFamily{"Ladders", LadderKernels}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
