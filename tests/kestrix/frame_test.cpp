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

TEST(KestrixLookup, ServesTheTableTypesOfCategoryZeroOnly) {
  const TKernelLibrary& l = Kestrix().Lookups();
  const struct {
    int category, type;
    bool served;
  } cases[] = {{0, 213, true}, {0, 0, true}, {0, 214, false}, {0, -1, false},
               {1, 0, false},  {0, 3, false}, {0, 210, false}};
  for (const auto& c : cases)
    for (auto getter : {l.poly, l.poly2to4, l.poly5to8, l.polyCalc})
      EXPECT_EQ(getter(c.category, c.type) != nullptr, c.served) << c.category << ", " << c.type;
}

TEST(KestrixLookup, AnswersTheSameKernelEveryTimeAndADistinctOnePerFamily) {
  const TKernelLibrary& l = Kestrix().Lookups();
  EXPECT_EQ(l.poly(0, 87), l.poly(0, 87));
  EXPECT_NE(l.poly(0, 87), l.poly2to4(0, 87));
  EXPECT_NE(l.poly2to4(0, 87), l.poly5to8(0, 87));
  EXPECT_NE(l.poly(0, 87), l.polyCalc(0, 87));
  EXPECT_EQ(l.samp(0, 87, 1, 1), nullptr);
}

TEST(KestrixFlushToZero, SetsOnlyTheFlushBit) {
  const unsigned before = _mm_getcsr();
  _mm_setcsr(before & ~0x8040u);
  const unsigned cleared = _mm_getcsr();
  Kestrix().FlushToZero();
  EXPECT_EQ(_mm_getcsr() ^ cleared, 0x8000u);
  volatile float tiny = 1e-30f;
  EXPECT_EQ(tiny * 1e-10f, 0.0f);
  _mm_setcsr(before);
}

// Records the messages shown.
struct TRecordedMessages : IMessageSink {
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
  EXPECT_TRUE(TKernelLibraryFile::Load(MakeStr(QV_KESTRIX_DIR)));
  EXPECT_TRUE(SimdActive());
  EXPECT_TRUE(messages.texts.empty());
}

// A folder without the library, a file that is no library, and a library without one export all
// leave the program on its own kernels, said once per run.
TEST(KestrixLoading, FallsBackToTheProgramsKernelsAndSaysSoOnce) {
  TRecordedMessages messages;
  SimdDetect();
  const auto garbage = std::filesystem::temp_directory_path() / "qv_kestrix_garbage";
  std::filesystem::create_directories(garbage);
  std::ofstream(garbage / "libkestrix.so") << "not a library";
  for (const std::string& folder : {std::string("/nonexistent"), garbage.string(), std::string(QV_KESTRIX_BROKEN_DIR),
                                   std::string("relative/folder")})
    EXPECT_FALSE(TKernelLibraryFile::Load(MakeStr(folder.c_str()))) << folder;
  std::filesystem::remove_all(garbage);
  EXPECT_FALSE(SimdActive());
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_EQ(messages.texts[0], "The Try to load the DLL /nonexistent/libkestrix.so failed! Have to proceed without it!");

  TMem mem{};
  mem.Init(nullptr, 1, 2, 0, 4);
  ASSERT_TRUE(mem.AllocateVoiceData());
  const TModuleFacts amp{.category = 0, .number = 87, .mem = &mem};
  EXPECT_EQ(GetAudioFkt(amp, TKernelSelectors(), nullptr, SimdActive()),
            GetAudioFkt(amp, TKernelSelectors(), nullptr, false));
  mem.FreeAll();
}

TEST(KestrixLoading, TheDriverTakesTheLibrarysKernelForEachVoiceRange) {
  const TKernelLibrary& l = Kestrix().Lookups();
  const struct {
    int voices;
    TAudioFkt expected;
  } cases[] = {{3, l.poly2to4(0, 87)}, {8, l.poly5to8(0, 87)}, {9, l.poly(0, 87)}};
  for (const auto& c : cases) {
    TMem mem{};
    mem.Init(nullptr, 1, 2, 0, c.voices);
    ASSERT_TRUE(mem.AllocateVoiceData());
    const TModuleFacts amp{.category = 0, .number = 87, .mem = &mem};
    EXPECT_EQ(GetAudioFkt(amp, TKernelSelectors(), &l, true), c.expected) << c.voices;
    EXPECT_EQ(GetAudioCalcFkt(amp, TKernelSelectors(), &l, true), l.polyCalc(0, 87));
    mem.FreeAll();
  }
}

}  // namespace
