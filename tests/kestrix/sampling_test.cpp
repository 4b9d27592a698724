// The sample-reading kernels: which one each getter hands out, and the kernels against the sample
// modules' own at the voice counts that pick each family.
// The Mod. Delay's and the Grain Delay's own cases (delays behind the ring, before it, between taps;
// pitch shifts, short grains, heads at the write position) are checked on the module's kernels in
// tests/sampling/delays_test.cpp and graindelay_test.cpp; here the library is matched to those bit
// for bit, and its Grain Delay runs with open inputs past 2^31 samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "library.h"
#include "sampling/binding.h"
#include "sampling/selection.h"
#include "sampling/statelayout.h"
#include "sampling/samplefixture.h"
#include "sampling/samplemap.h"
#include "sound/delaybuffer.h"
#include "sound/modulesounds.h"

using namespace qv;
using qv::sampling::TGrainDelaySlot;
using qv::sampling::TGrainHeadSlot;
using qv::sampling::TLookupSlot;
using qv::test::Kestrix;
using qv::test::TSampleBlock;
using qv::test::TSampleMapScratch;

namespace {

constexpr int kAmpl = 0, kPos = 1;

// A sample-reading family's kernel for the type.
TAudioFkt Ask(TKernelLibrary::TSampLookup getter, TModuleType type, int quality, int stereo) {
  return getter(type.category, type.number, quality, stereo);
}

// The family's getter the driver asks first for a voice count, then the measuring one.
std::array<TAudioFkt, 2> Picked(int voices, TModuleType type, int quality, int stereo) {
  const TKernelLibrary& l = Kestrix().Lookups();
  const auto first = voices <= 4 ? l.samp2to4 : voices <= 8 ? l.samp5to8 : l.samp;
  return {Ask(first, type, quality, stereo), Ask(l.sampCalc, type, quality, stereo)};
}

TEST(KestrixSampleGetters, AnswerByCategoryTypeQualityAndStereoFlag) {
  const TKernelLibrary& l = Kestrix().Lookups();
  for (auto getter : {l.samp2to4, l.samp5to8, l.samp, l.sampCalc}) {
    for (int quality = 0; quality < 3; ++quality) {
      EXPECT_NE(Ask(getter, types::kLookup, quality, 0), nullptr);
      EXPECT_NE(Ask(getter, types::kLookup, quality, 0), Ask(getter, types::kLookup, quality, 1))
          << "mono and stereo differ";
      EXPECT_EQ(Ask(getter, types::kLookup, quality, 5), Ask(getter, types::kLookup, quality, 1))
          << "any flag but 0 is stereo";
      EXPECT_EQ(Ask(getter, {kCategorySource, types::kLookup.number}, quality, 0), nullptr) << "category 1";
    }
    EXPECT_NE(Ask(getter, types::kLookup, 0, 0), Ask(getter, types::kLookup, 1, 0));
    for (int quality : {3, -1, 4}) EXPECT_EQ(Ask(getter, types::kLookup, quality, 0), nullptr) << quality;
    const TModuleType unknown{kCategoryModule, -1}, farAbove{kCategoryModule, 100000};
    for (TModuleType type : {types::kStaticDelay, types::kSampler, types::kSamplerFm, types::kSamplerLoop,
                             types::kScope, types::kDiffuserDelay, types::kBeatLoop, types::kResynth,
                             types::kPitchFormer, types::kGrainCloud, types::kAdd2, types::kSawtooth, unknown, farAbove})
      EXPECT_EQ(Ask(getter, type, 1, 1), nullptr) << "type " << type.number;
  }
  for (auto getter : {l.samp2to4, l.samp5to8, l.samp, l.sampCalc}) {
    for (int stereo : {0, 1}) {
      EXPECT_NE(Ask(getter, types::kModDelay, 0, stereo), nullptr);
      EXPECT_NE(Ask(getter, types::kModDelay, 0, stereo), Ask(getter, types::kModDelay, 1, stereo));
      EXPECT_EQ(Ask(getter, types::kModDelay, 2, stereo), Ask(getter, types::kModDelay, 1, stereo))
          << "quality 2 reads as 1";
      EXPECT_EQ(Ask(getter, types::kModDelay, 1, stereo), Ask(getter, types::kModDelay, 1, 0)) << "no stereo form";
    }
    EXPECT_EQ(Ask(getter, types::kModDelay, 3, 0), nullptr);
    EXPECT_EQ(Ask(getter, {kCategorySource, types::kModDelay.number}, 1, 0), nullptr);
  }
  for (auto getter : {l.samp2to4, l.samp5to8, l.samp, l.sampCalc}) {
    for (int quality = 0; quality < 3; ++quality) {
      EXPECT_NE(Ask(getter, types::kGrainDelay, quality, 0), nullptr);
      EXPECT_EQ(Ask(getter, types::kGrainDelay, quality, 1), Ask(getter, types::kGrainDelay, quality, 0))
          << "no stereo form";
      EXPECT_EQ(Ask(getter, {kCategorySource, types::kGrainDelay.number}, quality, 0), nullptr) << "category 1";
    }
    EXPECT_NE(Ask(getter, types::kGrainDelay, 0, 0), Ask(getter, types::kGrainDelay, 1, 0));
    EXPECT_NE(Ask(getter, types::kGrainDelay, 1, 0), Ask(getter, types::kGrainDelay, 2, 0));
    EXPECT_EQ(Ask(getter, types::kGrainDelay, 3, 0), nullptr);
  }
  // Every family hands out kernels of its own.
  EXPECT_NE(Ask(l.samp2to4, types::kLookup, 1, 0), Ask(l.samp5to8, types::kLookup, 1, 0));
  EXPECT_NE(Ask(l.samp, types::kLookup, 1, 0), Ask(l.sampCalc, types::kLookup, 1, 0));
  EXPECT_NE(Ask(l.samp, types::kLookup, 1, 0), Ask(l.samp2to4, types::kLookup, 1, 0));
}

// A poly Lookup over a 100-frame sound at 1 kHz (so ms are frames), every voice bound.
struct TLookupBlock {
  TLookupBlock(int voices, int channels) : block(types::kLookup.number, voices), sounds(block.module) {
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

// The first slot of any voice where the engine's block and the library's differ in a bit after tick t, or "".
std::string FirstDifference(const TSampleBlock& engine, const TSampleBlock& library, std::span<const int> slots,
                            int t) {
  for (int s : slots)
    for (int v = 0; v < engine.mem->mNumVoices; ++v) {
      const float e = engine.Slot(s, v), k = library.Slot(s, v);
      if (std::memcmp(&e, &k, sizeof e) != 0)
        return "tick " + std::to_string(t) + " slot " + std::to_string(s) + " voice " + std::to_string(v) +
               ": engine " + std::to_string(e) + ", library " + std::to_string(k);
    }
  return "";
}

// The first difference between the module's own kernel and the library's, or "".
std::string CompareLookup(int voices, int channels, int quality, TAudioFkt libraryKernel) {
  TLookupBlock engine(voices, channels), library(voices, channels);
  const int stereo = engine.block.module.HoldsStereoSamples() ? 1 : 0;
  const TAudioFkt reference = sampling::GetPolySampAudioFkt(kCategoryModule, types::kLookup.number, quality, stereo, 0);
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
    if (std::string d = FirstDifference(engine.block, library.block, kSlots, t); !d.empty()) return d;
  }
  return "";
}

TEST(KestrixLookupKernels, MatchesTheModulesOwnKernelsAtEveryVoiceCount) {
  for (int channels : {1, 2})
    for (int quality = 0; quality < 3; ++quality)
      for (int voices : {3, 8, 9, 64}) {
        const int stereo = channels - 1;
        for (TAudioFkt kernel : Picked(voices, types::kLookup, quality, stereo))
          EXPECT_EQ(CompareLookup(voices, channels, quality, kernel), "")
              << channels << " channels, quality " << quality << ", " << voices << " voices";
      }
}

// A poly Mod. Delay at one sample per ms whose buffer has lines for the first `lined` voices only.
struct TModDelayBlock {
  TModDelayBlock(int voices, int lined) : block(types::kModDelay.number, voices, 1.0f) {
    block.module.mpDelayBuffer.Reset(NewDelayBuffer(&block.module, lined, 40));
    test::BindDelayVoices(block);
    block.mem->mppValues[sampling::TDelaySlot::out][voices - 1] = 0.5f;  // what a voice without a line keeps
  }
  TSampleBlock block;
};

std::string CompareModDelay(int voices, int quality, TAudioFkt libraryKernel) {
  // The last voice of a block of more than four has no line: it keeps its output.
  const int lined = voices > 4 ? voices - 1 : voices;
  TModDelayBlock engine(voices, lined), library(voices, lined);
  const TAudioFkt reference = sampling::GetPolySampAudioFkt(kCategoryModule, types::kModDelay.number, quality, 0, 0);
  if (!reference || !libraryKernel) return "no kernel";
  const float length = float(DelayBufferOf(engine.block.module)->Lines()->length);
  std::mt19937 rng(unsigned(voices * 10 + quality));
  std::uniform_int_distribution<int> special(0, 49);
  for (int t = 0; t < 500; ++t) {
    for (int v = 0; v < voices; ++v) {
      const int s = special(rng);
      const float dly = s == 0   ? NAN
                        : s == 1 ? 1e12f
                                 : std::uniform_real_distribution<float>(-3.0f, length + 3.0f)(rng);
      const float in = std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
      for (TModDelayBlock* b : {&engine, &library}) {
        b->block.SetInput(1, v, dly);
        b->block.SetInput(0, v, in);
      }
    }
    reference(engine.block.mem);
    libraryKernel(library.block.mem);
    const int slots[] = {sampling::TDelaySlot::out, sampling::TDelaySlot::write};
    if (std::string d = FirstDifference(engine.block, library.block, slots, t); !d.empty()) return d;
  }
  return "";
}

TEST(KestrixModDelayKernels, MatchesTheModulesOwnKernelsAtEveryVoiceCount) {
  for (int quality = 0; quality < 3; ++quality)
    for (int voices : {3, 8, 9, 64})
      for (TAudioFkt kernel : Picked(voices, types::kModDelay, quality, 0))
        EXPECT_EQ(CompareModDelay(voices, quality, kernel), "") << "quality " << quality << ", " << voices << " voices";
}

// A poly Grain Delay at 44.1 samples per ms whose buffer has lines of 5 ms (a ring of 128) for the
// first `lined` voices only (or more: the buffer pads its lines to whole groups).
struct TGrainDelayBlock {
  TGrainDelayBlock(int voices, int lined) : block(types::kGrainDelay.number, voices, 44.1f) {
    block.module.mpDelayBuffer.Reset(NewDelayBuffer(&block.module, lined, 5));
    test::BindDelayVoices(block);
  }
  // Every voice's samples written, as if the ring had run since `count` less its size.
  void PresetCount(int64_t count) {
    for (int v = 0; v < block.mem->mNumVoices; ++v) sampling::TPolyState(block.mem, v).SetI64(G::writeCount, count);
  }
  using G = TGrainDelaySlot;
  TSampleBlock block;
};

// Every grain's parameters at random, now and then one no grain can hold, or all of them left open
// (then from counts that carry into their high words).
enum class TGrainInputs { played, open };

float GrainParameter(std::mt19937& rng, float lo, float hi) {
  const int s = std::uniform_int_distribution<int>(0, 49)(rng);
  if (s == 0) return NAN;
  if (s == 1) return 1e12f;
  return std::uniform_real_distribution<float>(lo, hi)(rng);
}

// Short grains (Gr up to 3 ms) and delays beyond the line, so that 2000 ticks start many grains and
// heads meet the write position, the ring's end and position 0.
void PlayGrainInputs(std::mt19937& rng, int voices, TGrainInputs inputs, TGrainDelayBlock& a, TGrainDelayBlock& b) {
  constexpr std::pair<float, float> kRanges[] = {{-30.0f, 30.0f}, {-1.0f, 7.0f}, {-0.5f, 3.0f},
                                                 {-0.1f, 1.2f},   {-1.5f, 1.5f}, {-1.0f, 2.0f}};
  for (int v = 0; v < voices; ++v) {
    const float in = std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
    a.block.SetInput(0, v, in);
    b.block.SetInput(0, v, in);
    if (inputs == TGrainInputs::open) continue;
    for (int i = 1; i <= 6; ++i) {
      const float x = GrainParameter(rng, kRanges[i - 1].first, kRanges[i - 1].second);
      a.block.SetInput(i, v, x);
      b.block.SetInput(i, v, x);
    }
  }
}

// Events compared by their values' bits, so that a NaN delay sent matches itself.
bool SameEvents(const std::vector<test::TCaught>& a, const std::vector<test::TCaught>& b) {
  return std::ranges::equal(a, b, [](const test::TCaught& x, const test::TCaught& y) {
    return x.out == y.out && x.voice == y.voice && std::memcmp(&x.value, &y.value, sizeof x.value) == 0;
  });
}

std::string CompareGrainDelay(int voices, int quality, TGrainInputs inputs, TAudioFkt libraryKernel) {
  using G = TGrainDelaySlot;
  // The last voice of a block of more than four may have no line: it plays on a two-sample ring.
  const int lined = voices > 4 ? voices - 1 : voices;
  TGrainDelayBlock engine(voices, lined), library(voices, lined);
  const TAudioFkt reference = sampling::GetPolySampAudioFkt(kCategoryModule, types::kGrainDelay.number, quality, 0, 0);
  if (!reference || !libraryKernel) return "no kernel";
  if (inputs == TGrainInputs::open)
    for (TGrainDelayBlock* b : {&engine, &library}) b->PresetCount((int64_t(1) << 32) - 700);
  std::vector<int> slots = {G::delayOut, G::writeCount, G::writeCount + 1, G::phase, G::phaseStep,
                            G::phaseEnd, G::left,       G::right};
  for (int s = G::current; s < G::slots; ++s) slots.push_back(s);
  std::mt19937 rng(unsigned(voices * 10 + quality));
  for (int t = 0; t < 2000; ++t) {
    PlayGrainInputs(rng, voices, inputs, engine, library);
    reference(engine.block.mem);
    const std::vector<test::TCaught> sent = engine.block.TakeCaught();
    libraryKernel(library.block.mem);
    if (!SameEvents(library.block.TakeCaught(), sent)) return "tick " + std::to_string(t) + ": other \"Dly\" events";
    if (std::string d = FirstDifference(engine.block, library.block, slots, t); !d.empty()) return d;
  }
  return "";
}

TEST(KestrixGrainDelayKernels, MatchesTheModulesOwnKernelsAtEveryVoiceCount) {
  for (TGrainInputs inputs : {TGrainInputs::played, TGrainInputs::open})
    for (int quality = 0; quality < 3; ++quality)
      for (int voices : {3, 8, 9, 64})
        for (TAudioFkt kernel : Picked(voices, types::kGrainDelay, quality, 0))
          EXPECT_EQ(CompareGrainDelay(voices, quality, inputs, kernel), "")
              << (inputs == TGrainInputs::open ? "open" : "played") << ", quality " << quality << ", " << voices
              << " voices";
}

// Open inputs: 20 ms grains, centred at 0.75 on both sides, following the input (no delay, no shift)
// while the samples written pass 2^31.
TEST(KestrixGrainDelayKernels, OpenInputsFollowTheInputInTwentyMsGrainsPastTwoToTheThirtyOne) {
  using G = TGrainDelaySlot;
  constexpr int kVoices = 3;
  constexpr int64_t kPreset = (int64_t(1) << 31) - 1000;
  TGrainDelayBlock grains(kVoices, kVoices);
  grains.PresetCount(kPreset);
  const TAudioFkt kernel = Picked(kVoices, types::kGrainDelay, 1, 0)[0];
  std::vector<int> starts[kVoices];
  constexpr int kTicks = 4000;
  for (int t = 0; t < kTicks; ++t) {
    for (int v = 0; v < kVoices; ++v) grains.block.SetInput(0, v, float(1 + t + 100 * v));
    kernel(grains.block.mem);
    for (const test::TCaught& c : grains.block.TakeCaught()) {
      EXPECT_EQ(c.value, 0.0f);
      starts[c.voice].push_back(t);
    }
    for (int v = 0; t >= 200 && v < kVoices; ++v) {  // after the first grain has faded in
      const float in = float(1 + t + 100 * v), left = grains.block.Slot(G::left, v);
      ASSERT_NEAR(left, 0.75f * in, 1e-3f * in) << "tick " << t << " voice " << v;
      ASSERT_EQ(grains.block.Slot(G::right, v), left) << "tick " << t << " voice " << v;
    }
  }
  for (int v = 0; v < kVoices; ++v) {
    ASSERT_EQ(starts[v].size(), 5u) << "voice " << v;
    for (size_t i = 1; i < starts[v].size(); ++i) EXPECT_NEAR(starts[v][i] - starts[v][i - 1], 882, 1);
    EXPECT_EQ(sampling::TPolyState(grains.block.mem, v).GetI64(G::writeCount), kPreset + kTicks);
  }
}

TEST(KestrixLookupKernels, ReadsTheSoundOrSilence) {
  TLookupBlock sounding(4, 2);
  TSampleBlock silent(types::kLookup.number, 4);
  for (int v = 0; v < 4; ++v) sampling::BindSampleVoice(silent.module, v);
  for (TSampleBlock* b : {&sounding.block, &silent}) {
    b->SetInput(kAmpl, 2.0f);
    b->SetInput(kPos, 10.0f);
  }
  Picked(4, types::kLookup, 1, 1)[0](sounding.block.mem);
  Picked(4, types::kLookup, 1, 1)[0](silent.mem);
  for (int v = 0; v < 4; ++v) {
    EXPECT_FLOAT_EQ(sounding.block.Slot(TLookupSlot::left, v), 2.0f * std::sin(3.7f));
    EXPECT_FLOAT_EQ(sounding.block.Slot(TLookupSlot::right, v), -std::sin(3.7f));
    EXPECT_EQ(silent.Slot(TLookupSlot::left, v), 0.0f) << "no sound";
    EXPECT_EQ(silent.Slot(TLookupSlot::right, v), 0.0f);
  }
  // The mono kernel puts the left channel on both outputs.
  Picked(4, types::kLookup, 1, 0)[0](sounding.block.mem);
  for (int v = 0; v < 4; ++v)
    EXPECT_EQ(sounding.block.Slot(TLookupSlot::right, v), sounding.block.Slot(TLookupSlot::left, v));
}

}  // namespace
