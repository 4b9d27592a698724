// The library's exports and the program's binding of them.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "base/message.h"
#include "base/simd.h"
#include "devices/kernelbinding.h"
#include "library.h"

using namespace qv;
using qv::test::Kestrix;

namespace {

// All four getters must agree on each row. The rows just past the table and at -1 hold the rule
// that a number outside it answers null.
TEST(KestrixLookup, ServesTheTableTypesOfCategoryZeroOnly) {
  const TKernelLibrary& l = Kestrix().Lookups();
  const struct {
    TModuleType type;
    bool served;
  } cases[] = {{types::kAudioSpreader, true},
               {types::kAdd2, true},
               {{kCategoryModule, types::kAudioSpreader.number + 1}, false},  // past the table
               {{kCategoryModule, -1}, false},
               {types::kConstant, false},
               {types::kEventAdd3, false},
               {types::kLadder, false}};
  for (const auto& c : cases)
    for (auto getter : {l.poly, l.poly2to4, l.poly5to8, l.polyCalc})
      EXPECT_EQ(getter(c.type.category, c.type.number) != nullptr, c.served)
          << c.type.category << ", " << c.type.number;
}

// Kernels are compared by address, so two families sharing one function for this type would fail.
// The sample getter answers null because the type is served by the plain getters.
TEST(KestrixLookup, AnswersTheSameKernelEveryTimeAndADistinctOnePerFamily) {
  const TKernelLibrary& l = Kestrix().Lookups();
  const int c = types::kAmp.category, n = types::kAmp.number;
  EXPECT_EQ(l.poly(c, n), l.poly(c, n));
  EXPECT_NE(l.poly(c, n), l.poly2to4(c, n));
  EXPECT_NE(l.poly2to4(c, n), l.poly5to8(c, n));
  EXPECT_NE(l.poly(c, n), l.polyCalc(c, n));
  EXPECT_EQ(l.samp(c, n, 1, 1), nullptr);
}

TEST(KestrixFlushToZero, SetsOnlyTheFlushBit) {
  const unsigned before = _mm_getcsr();
  // Bits 15 (flush to zero) and 6 (denormals are zero) are both cleared first, so that a bit
  // already set cannot hide a change.
  _mm_setcsr(before & ~0x8040u);
  const unsigned cleared = _mm_getcsr();
  Kestrix().FlushToZero();
  // The XOR leaves only the bits the call changed: setting bit 6 as well would give 0x8040. It is
  // read before the multiplication below, which raises status flags in the same register.
  EXPECT_EQ(_mm_getcsr() ^ cleared, 0x8000u);
  // The product, 1e-40, lies below the smallest normal float (about 1.2e-38), so it is zero only
  // when flushed. Volatile keeps the multiplication at run time.
  volatile float tiny = 1e-30f;
  EXPECT_EQ(tiny * 1e-10f, 0.0f);
  // The register belongs to the thread, so later tests would inherit the changed mode.
  _mm_setcsr(before);
}

// Records the messages shown.
struct TRecordedMessages : IMessageSink {
  // Forgetting the earlier report lets a test see the once-per-run message even if a previous test
  // caused it.
  TRecordedMessages() : previous(SetMessageSink(this)) { ForgetKernelLibraryReport(); }
  ~TRecordedMessages() override { SetMessageSink(previous); }
  TButton Show(const TStr& text, const TStr&, int) override {
    texts.push_back(text.CStr());
    return TButton::Ok;
  }
  IMessageSink* previous;
  std::vector<std::string> texts;
};

TEST(KestrixLoading, BindsTheBuiltLibraryAndKeepsSimd) {
  TRecordedMessages messages;
  SimdDetect();
  // The returned owner is destroyed with this statement, so the checks below run after it is gone.
  EXPECT_TRUE(TKernelLibraryFile::Load(MakeStr(QV_KESTRIX_DIR)));
  EXPECT_TRUE(SimdActive());
  EXPECT_TRUE(messages.texts.empty());
}

// A folder without the library, a file that is no library, and a library without one export all
// leave the program on its own kernels, said once per run.
TEST(KestrixLoading, FallsBackToTheProgramsKernelsAndSaysSoOnce) {
  TRecordedMessages messages;
  // Detecting afresh keeps a flag left off by an earlier test from satisfying the SimdActive check
  // below by itself.
  SimdDetect();
  const auto garbage = std::filesystem::temp_directory_path() / "qv_kestrix_garbage";
  std::filesystem::create_directories(garbage);
  std::ofstream(garbage / "libkestrix.so") << "not a library";
  // Four loads fail but one message is expected, and it names the first folder, so /nonexistent
  // must stay first.
  for (const std::string& folder : {std::string("/nonexistent"), garbage.string(), std::string(QV_KESTRIX_BROKEN_DIR),
                                   std::string("relative/folder")})
    EXPECT_FALSE(TKernelLibraryFile::Load(MakeStr(folder.c_str()))) << folder;
  std::filesystem::remove_all(garbage);
  EXPECT_FALSE(SimdActive());
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_EQ(messages.texts[0], "The attempt to load the shared library /nonexistent/libkestrix.so failed! Proceeding without it!");

  TMem mem{};
  mem.Init(nullptr, 1, 2, 0, 4);
  ASSERT_TRUE(mem.AllocateVoiceData());
  const TModuleFacts amp{.category = types::kAmp.category, .number = types::kAmp.number, .mem = &mem};
  EXPECT_EQ(GetAudioFkt(amp, TKernelSelectors(), nullptr, SimdActive()),
            GetAudioFkt(amp, TKernelSelectors(), nullptr, false));
  mem.FreeAll();
}

// The counts sit at the edges: 8 is the last of the 5 to 8 family and 9 the first beyond it. The
// measuring kernel is the same at every count.
TEST(KestrixLoading, TheDriverTakesTheLibrarysKernelForEachVoiceRange) {
  const TKernelLibrary& l = Kestrix().Lookups();
  const TModuleType type = types::kAmp;
  const struct {
    int voices;
    TAudioFkt expected;
  } cases[] = {{3, l.poly2to4(type.category, type.number)},
               {8, l.poly5to8(type.category, type.number)},
               {9, l.poly(type.category, type.number)}};
  for (const auto& c : cases) {
    TMem mem{};
    mem.Init(nullptr, 1, 2, 0, c.voices);
    ASSERT_TRUE(mem.AllocateVoiceData());
    const TModuleFacts amp{.category = type.category, .number = type.number, .mem = &mem};
    EXPECT_EQ(GetAudioFkt(amp, TKernelSelectors(), &l, true), c.expected) << c.voices;
    EXPECT_EQ(GetAudioCalcFkt(amp, TKernelSelectors(), &l, true), l.polyCalc(type.category, type.number));
    mem.FreeAll();
  }
}

}  // namespace
