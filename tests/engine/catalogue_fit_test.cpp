// Every kernel and handler stays inside the engine memory its module's catalogue record sizes
// (the sanitizer build turns a slot or input past the record into a failure).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "filtertest.h"
#include "kernel_fixture.h"
#include "model/catalogue/catalogue.h"

using namespace qv;
using namespace qv::test;

namespace {


// Runs one kernel on a block whose sizes come from the record alone, so a slot the record leaves
// out has no room. Inputs start at 0.5, 0.4, 0.3 and so on. With one voice, the event handlers run
// first and get 0.7, 0 and 0.7, which takes them through on, off and on again.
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
    // Flips the sign of each input at calls 0, 50, 100 and so on, so the kernel meets both signs
    // and the jumps between them.
    if (t % 50 == 0)
      for (int i = 0; i < d.signalSlots; ++i) b.SetInput(i, -b.mem->mppInputs[i][0]);
    k(b.mem);
  }
}

TEST(CatalogueFit, KernelsAndHandlersStayInsideTheirBlocks) {
  std::vector<TKernelTable> families(KernelFamilies().begin(), KernelFamilies().end());
  families.push_back(LadderKernels);
  for (TKernelTable family : families)
    for (const TKernelEntry& e : family()) {
      const TModuleDescriptor* d = GetModuleDescriptor(e.type.category, e.type.number);
      // The assertion ends the test here, because the record is dereferenced just below.
      ASSERT_NE(d, nullptr) << e.type;
      SCOPED_TRACE(d->name);
      Exercise(e, *d, 1);
      if (e.poly) Exercise(e, *d, 5);
    }
}

TEST(CatalogueFit, KernelsChosenByQualityStayInsideTheirBlocks) {
  const TModuleDescriptor& scanner = *GetModuleDescriptor(types::kScanner.category, types::kScanner.number);
  for (bool wrap : {false, true}) {
    // Built by hand, so that both wrap settings pass through the same runs.
    const TKernelEntry e{types::kScanner, GetScannerAudioFkt(wrap, false), GetScannerAudioFkt(wrap, true)};
    Exercise(e, scanner, 1);
    Exercise(e, scanner, 5);
  }
}

}  // namespace
