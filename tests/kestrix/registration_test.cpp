// Every module type of the catalogue is whole: a category-0 type that computes a signal finds its
// mono kernel and, unless it is mono only, its poly kernel through the same kernel choice the
// program makes, and a type the kernel library serves has the engine's kernels beside the library's.
#include <gtest/gtest.h>

#include <algorithm>

#include "devices/kernelbinding.h"
#include "library.h"
#include "model/catalogue/catalogue.h"
#include "sampling/selection.h"

using namespace qv;
using qv::test::Kestrix;

namespace {

// Types that compute a signal without a kernel of their own for a bare block: the audio port's
// modules (the driver computes them) and the Audio Table (no kernel until a table is attached).
constexpr TModuleType kComputedElsewhere[] = {types::kAudioIn,      types::kAudioOut,     types::kOldAudioOut1,
                                              types::kOldAudioOut2, types::kOldAudioOut3, types::kAudioTable};

// A type computes a signal when its block has value slots and one of its outputs is not an event
// output (the kernel choice asks for a block with value slots; modules of event outputs only are
// made of handlers, though some of them have a kernel too).
bool Computes(const TCatalogueEntry& c) {
  const TModuleType type{c.category, c.number};
  if (c.category != kCategoryModule || c.descriptor->stateWords == 0) return false;
  if (std::ranges::find(kComputedElsewhere, type) != std::end(kComputedElsewhere)) return false;
  return std::ranges::any_of(c.descriptor->outputs, [](const TOutPinDescriptor& p) { return !IsEventPin(p.kind); });
}

// The kernel the program would bind to a block of the type with this many voices, without the
// kernel library.
TAudioFkt BoundKernel(const TCatalogueEntry& c, int voices) {
  const TModuleDescriptor& d = *c.descriptor;
  TSModul module{nullptr, nullptr};
  module.SetCategory(c.category);
  module.mNumber = c.number;
  TMem mem{};
  mem.Init(&module, d.signalSlots, d.stateWords, d.eventOutputSlots, voices);
  EXPECT_TRUE(mem.AllocateVoiceData());
  const TModuleFacts facts{.category = c.category, .number = c.number, .mem = &mem};
  const TAudioFkt kernel = GetAudioFkt(facts, TKernelSelectors(), nullptr, false);
  mem.FreeAll();
  return kernel;
}

// Types the library serves by quality and stereo flag answer at quality 1, mono.
bool LibraryServes(const TKernelLibrary& l, const TCatalogueEntry& c) {
  return l.poly(c.category, c.number) || l.samp(c.category, c.number, 1, 0);
}

TEST(Registration, EveryTypeIsWhole) {
  sampling::InstallSampleModules();
  const TKernelLibrary& l = Kestrix().Lookups();
  int computing = 0, served = 0;
  for (const TCatalogueEntry& c : AllCatalogueEntries()) {
    ASSERT_NE(c.descriptor, nullptr) << "(" << c.category << ", " << c.number << ") has no record";
    SCOPED_TRACE(testing::Message() << c.descriptor->name << " (" << c.category << ", " << c.number << ")");
    if (Computes(c)) {
      ++computing;
      EXPECT_NE(BoundKernel(c, 1), nullptr) << "computes but has no mono kernel";
      if (!c.descriptor->monoOnly) {
        EXPECT_NE(BoundKernel(c, 5), nullptr) << "computes but has no poly kernel";
      }
    }
    if (LibraryServes(l, c)) {
      ++served;
      EXPECT_NE(BoundKernel(c, 1), nullptr) << "the kernel library serves a type without an engine mono kernel";
      EXPECT_NE(BoundKernel(c, 5), nullptr) << "the kernel library serves a type without an engine poly kernel";
    }
  }
  EXPECT_GT(computing, 0);
  EXPECT_GT(served, 0);
  // And the library serves no number the catalogue does not know.
  for (int number = 0; number < 256; ++number) {
    if (!l.poly(kCategoryModule, number) && !l.samp(kCategoryModule, number, 1, 0)) continue;
    EXPECT_NE(GetModuleDescriptor(kCategoryModule, number), nullptr) << "the kernel library serves number " << number;
  }
}

}  // namespace
