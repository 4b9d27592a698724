// The sample-reading kernels: which one each getter hands out, and the kernels against the sample
// modules' own at the voice counts that pick each family.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "library.h"
#include "sampling/binding.h"
#include "sampling/selection.h"
#include "sampling/statelayout.h"
#include "sampling/samplefixture.h"
#include "sampling/samplemap.h"

using namespace qv;
using qv::sampling::TLookupSlot;
using qv::test::Kestrix;
using qv::test::TSampleBlock;
using qv::test::TSampleMapScratch;

namespace {

constexpr int kLookup = 136;
constexpr int kAmpl = 0, kPos = 1;

// The family's getter the driver asks first for a voice count, then the measuring one.
std::array<TAudioFkt, 2> Picked(int voices, int type, int quality, int stereo) {
  const TKernelLibrary& l = Kestrix().Lookups();
  const auto first = voices <= 4 ? l.samp2to4 : voices <= 8 ? l.samp5to8 : l.samp;
  return {first(0, type, quality, stereo), l.sampCalc(0, type, quality, stereo)};
}

TEST(KestrixSampleGetters, AnswerByCategoryTypeQualityAndStereoFlag) {
  const TKernelLibrary& l = Kestrix().Lookups();
  for (auto getter : {l.samp2to4, l.samp5to8, l.samp, l.sampCalc}) {
    for (int quality = 0; quality < 3; ++quality) {
      EXPECT_NE(getter(0, kLookup, quality, 0), nullptr);
      EXPECT_NE(getter(0, kLookup, quality, 0), getter(0, kLookup, quality, 1)) << "mono and stereo differ";
      EXPECT_EQ(getter(0, kLookup, quality, 5), getter(0, kLookup, quality, 1)) << "any flag but 0 is stereo";
      EXPECT_EQ(getter(1, kLookup, quality, 0), nullptr) << "category 1";
    }
    EXPECT_NE(getter(0, kLookup, 0, 0), getter(0, kLookup, 1, 0));
    for (int quality : {3, -1, 4}) EXPECT_EQ(getter(0, kLookup, quality, 0), nullptr) << quality;
    for (int type : {79, 130, 131, 135, 165, 166, 170, 173, 174, 217, 0, 88, -1, 100000})
      EXPECT_EQ(getter(0, type, 1, 1), nullptr) << "type " << type;
  }
  // Every family hands out kernels of its own.
  EXPECT_NE(l.samp2to4(0, kLookup, 1, 0), l.samp5to8(0, kLookup, 1, 0));
  EXPECT_NE(l.samp(0, kLookup, 1, 0), l.sampCalc(0, kLookup, 1, 0));
  EXPECT_NE(l.samp(0, kLookup, 1, 0), l.samp2to4(0, kLookup, 1, 0));
}

// A poly Lookup over a 100-frame sound at 1 kHz (so ms are frames), every voice bound.
struct TLookupBlock {
  TLookupBlock(int voices, int channels) : block(kLookup, voices), sounds(block.module) {
    sounds.Add("lookupramp.wav", {.frames = 100, .rate = 1000, .channels = channels, .value = [](int i, int c) {
                                    return (c == 0 ? 1.0f : -0.5f) * std::sin(0.37f * float(i));
                                  }});
    for (int v = 0; v < voices; ++v) sampling::BindSampleVoice(block.module, v);
  }
  TSampleBlock block;
  TSampleMapScratch sounds;
};

constexpr int kSlots[] = {TLookupSlot::left, TLookupSlot::right, TLookupSlot::index, TLookupSlot::frac};

// Positions through the sound, before it and past it, with now and then one no read can hold.
float Position(std::mt19937& rng) {
  std::uniform_int_distribution<int> special(0, 99);
  const int s = special(rng);
  if (s == 0) return NAN;
  if (s == 1) return 1e12f;
  return std::uniform_real_distribution<float>(-10.0f, 120.0f)(rng);
}

// The first difference between the module's own kernel and the library's, or "".
std::string CompareLookup(int voices, int channels, int quality, TAudioFkt libraryKernel) {
  TLookupBlock engine(voices, channels), library(voices, channels);
  const int stereo = engine.block.module.HoldsStereoSamples() ? 1 : 0;
  const TAudioFkt reference = sampling::GetPolySampAudioFkt(0, kLookup, quality, stereo, 0);
  if (!reference || !libraryKernel) return "no kernel";
  std::mt19937 rng(unsigned(voices * 10 + quality));
  for (int t = 0; t < 500; ++t) {
    for (int v = 0; v < voices; ++v) {
      const float pos = Position(rng), ampl = std::uniform_real_distribution<float>(-2.0f, 2.0f)(rng);
      for (TLookupBlock* b : {&engine, &library}) {
        b->block.SetInput(kPos, v, pos);
        b->block.SetInput(kAmpl, v, ampl);
      }
    }
    reference(engine.block.mem);
    libraryKernel(library.block.mem);
    for (int s : kSlots)
      for (int v = 0; v < voices; ++v) {
        const float e = engine.block.Slot(s, v), k = library.block.Slot(s, v);
        if (std::memcmp(&e, &k, sizeof e) != 0)
          return "tick " + std::to_string(t) + " slot " + std::to_string(s) + " voice " + std::to_string(v) +
                 ": engine " + std::to_string(e) + ", library " + std::to_string(k);
      }
  }
  return "";
}

TEST(KestrixLookupKernels, MatchesTheModulesOwnKernelsAtEveryVoiceCount) {
  for (int channels : {1, 2})
    for (int quality = 0; quality < 3; ++quality)
      for (int voices : {3, 8, 9, 64}) {
        const int stereo = channels - 1;
        for (TAudioFkt kernel : Picked(voices, kLookup, quality, stereo))
          EXPECT_EQ(CompareLookup(voices, channels, quality, kernel), "")
              << channels << " channels, quality " << quality << ", " << voices << " voices";
      }
}

TEST(KestrixLookupKernels, ReadsTheSoundOrSilence) {
  TLookupBlock sounding(4, 2);
  TSampleBlock silent(kLookup, 4);
  for (int v = 0; v < 4; ++v) sampling::BindSampleVoice(silent.module, v);
  for (TSampleBlock* b : {&sounding.block, &silent}) {
    b->SetInput(kAmpl, 2.0f);
    b->SetInput(kPos, 10.0f);
  }
  Picked(4, kLookup, 1, 1)[0](sounding.block.mem);
  Picked(4, kLookup, 1, 1)[0](silent.mem);
  for (int v = 0; v < 4; ++v) {
    EXPECT_FLOAT_EQ(sounding.block.Slot(TLookupSlot::left, v), 2.0f * std::sin(3.7f));
    EXPECT_FLOAT_EQ(sounding.block.Slot(TLookupSlot::right, v), -std::sin(3.7f));
    EXPECT_EQ(silent.Slot(TLookupSlot::left, v), 0.0f) << "no sound";
    EXPECT_EQ(silent.Slot(TLookupSlot::right, v), 0.0f);
  }
  // The mono kernel puts the left channel on both outputs.
  Picked(4, kLookup, 1, 0)[0](sounding.block.mem);
  for (int v = 0; v < 4; ++v)
    EXPECT_EQ(sounding.block.Slot(TLookupSlot::right, v), sounding.block.Slot(TLookupSlot::left, v));
}

}  // namespace
