// Every kernel and handler stays inside the engine memory its module's catalogue record sizes
// (the sanitizer build turns a slot or input past the record into a failure).
#include <gtest/gtest.h>

#include <cmath>

#include "filtertest.h"
#include "kernel_fixture.h"
#include "model/catalogue/catalogue.h"

using namespace qv;
using namespace qv::test;

namespace {

using TTable = std::span<const TKernelEntry> (*)();
constexpr TTable kFamilies[] = {MixerKernels,       OscillatorKernels,      PulseKernels,
                                SequencerKernels,   NoiseKernels,           GateEnvelopeKernels,
                                TriggerEnvelopeKernels, TimeProcessorKernels, ShaperKernels,
                                VoiceRoutingKernels,    ClockedKernels,       ScannerKernels,
                                FilterKernels,          EqualiserKernels,     MireloKernels,
                                LadderKernels};

void Exercise(const TKernelEntry& e, const TModuleDescriptor& d, int voices) {
  TBlock b(d.signalSlots, d.stateWords, voices, 1.0f / 64.0f, d.eventOutputSlots);
  b.SetType(e.type);
  for (int i = 0; i < d.signalSlots; ++i) b.SetInput(i, 0.5f - 0.1f * float(i));
  for (const TInPinDescriptor& pin : d.inputs) {
    if (!IsEventPin(pin.kind)) continue;
    if (TEventFkt h = FamilyMonoEventFkt(pin.id); h && voices == 1) {
      h(b.mem, 0, 0.7f);
      h(b.mem, 0, 0.0f);
      h(b.mem, 0, 0.7f);
    }
  }
  TAudioFkt k = voices == 1 ? e.mono : e.poly;
  for (int t = 0; t < 300; ++t) {
    if (t % 50 == 0)
      for (int i = 0; i < d.signalSlots; ++i) b.SetInput(i, -b.mem->mppInputs[i][0]);
    k(b.mem);
  }
}

TEST(CatalogueFit, KernelsAndHandlersStayInsideTheirBlocks) {
  for (TTable family : kFamilies)
    for (const TKernelEntry& e : family()) {
      const TModuleDescriptor* d = GetModuleDescriptor(kCategoryModule, e.type);
      ASSERT_NE(d, nullptr) << e.type;
      SCOPED_TRACE(d->name);
      Exercise(e, *d, 1);
      if (e.poly) Exercise(e, *d, 5);
    }
}

TEST(CatalogueFit, KernelsChosenByQualityStayInsideTheirBlocks) {
  const TModuleDescriptor& scanner = *GetModuleDescriptor(kCategoryModule, kScannerType);
  for (bool wrap : {false, true}) {
    const TKernelEntry e{kScannerType, GetScannerAudioFkt(wrap, false), GetScannerAudioFkt(wrap, true)};
    Exercise(e, scanner, 1);
    Exercise(e, scanner, 5);
  }
}

}  // namespace
