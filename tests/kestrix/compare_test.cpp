// Every kernel of the library against the engine's own kernel of the same type: the same inputs,
// tick after tick, at the voice counts that pick each family, must leave the same values in every
// slot of every voice (bit for bit where the arithmetic is the same, else within a tolerance).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/audioloop.h"
#include "engine/kernels.h"
#include "library.h"

using namespace qv;
using qv::test::Kestrix;
using qv::test::TSignal;

namespace {

using TRng = std::mt19937;

// Sets the state that event handlers would write (gains, increments, coefficients), per voice.
using TPrepare = void (*)(TMem* mem, TRng& rng);

struct TCase {
  TModuleType type;
  int inputs;
  int values;
  float lo = -2.0f, hi = 2.0f;  // range of the input signals
  float tolerance = 0.0f;      // relative; 0 asks for the same bits
  TPrepare prepare = nullptr;
  float rate = 1.0f / 44100.0f;
  bool monoOutput = false;  // only voice 0 of the slots is the output
  int eventOuts = 0;
  // Events the voices receive at tick t, the same for both blocks.
  void (*tickEvents)(TMem* mem, int t) = nullptr;
};

// Slots `first` to `first + count - 1` of every voice from [lo / den, hi / den] (whole numbers as
// template arguments: not every compiler takes floats there yet).
template <int kFirst, int kCount, int kLo, int kHi, int kDen = 10> void Slots(TMem* mem, TRng& rng) {
  std::uniform_real_distribution<float> d{float(kLo) / float(kDen), float(kHi) / float(kDen)};
  for (int s = kFirst; s < kFirst + kCount; ++s)
    for (int v = 0; v < mem->RunFloats(); ++v) mem->mppValues[s][v] = d(rng);
}

// Slot `kSlot` of every voice from [lo / den, hi / den].
template <int kSlot, int kLo, int kHi, int kDen = 10> void Slot(TMem* mem, TRng& rng) {
  Slots<kSlot, 1, kLo, kHi, kDen>(mem, rng);
}

// Every voice receives event `kId` with a value from [lo, hi], as the pitch and shape inputs send.
template <int kId, int kLo, int kHi> void Events(TMem* mem, TRng& rng) {
  std::uniform_real_distribution<float> d{float(kLo), float(kHi)};
  for (int v = 0; v < mem->mNumVoices; ++v) FamilyPolyEventFkt(kId)(mem, v, d(rng));
}
template <TPrepare... kSteps> void Both(TMem* mem, TRng& rng) { (kSteps(mem, rng), ...); }
// The shift register's start, as a refresh of the module leaves it.
void Seed(TMem* mem, TRng&) { mem->mPosition = std::int32_t(kRandomSeed); }

constexpr float kFs = 44100.0f;
// Filters: the event types' f and q as their handlers leave them (a stable pair), the linear
// cutoff types' pitch in Hz, q and ceiling, the equalisers' gains and shelf factors.
constexpr TPrepare kEventSvf = Both<Slot<0, 0, 5>, Slot<4, 2, 18>>;
constexpr TPrepare kLinearSvf = Both<Slot<0, 20, 5000, 1>, Slot<4, 2, 18>, Slot<5, 74, 140, 100>>;
constexpr float kSvfRate = 6.283f / kFs;
// The one difference allowed between the two: the engine's decaying states (filters, equalisers,
// envelopes, the peak detector) add 1e-12 before each step against denormals, the library's do
// not, as it runs with flush-to-zero. Over the ticks here that moves a value by at most this much
// of its size (or of 1 where it is smaller). Every other type computes the same bits.
constexpr float kGuardTolerance = 1e-6f;

// Gate envelopes: attack, decay and release times and the sustain level, then gates that open and
// close each voice at its own ticks.
constexpr TPrepare kEnvelopeTimes =
    Both<Events<227, 0, 50>, Events<228, 0, 60>, Events<229, 0, 60>, Events<230, 0, 1>>;
void Gates(TMem* mem, int t) {
  for (int v = 0; v < mem->mNumVoices; ++v) {
    const int phase = (t + 97 * v) % 900;
    if (phase == 0) FamilyPolyEventFkt(226)(mem, v, 0.4f + 0.15f * float(v % 4));
    if (phase == 500) FamilyPolyEventFkt(226)(mem, v, 0.0f);
  }
}
// Trigger envelopes: their hold, attack, decay and release times.
constexpr TPrepare kHold = Events<66, 0, 30>, kAttack = Events<67, 0, 40>, kDecay = Events<68, 0, 50>,
                   kRelease = Events<70, 0, 50>;

const TCase kCases[] = {
    // Arithmetic, mixing and amplifiers.
    {types::kAdd2, 2, 1}, {types::kAdd3, 3, 1}, {types::kAdd4, 4, 1}, {types::kAdd6, 6, 1}, {types::kAdd8, 8, 1},
    {types::kAdd16, 16, 1},
    {types::kInvert, 1, 1}, {types::kMult2, 2, 1}, {types::kMult3, 3, 1}, {types::kMult4, 4, 1}, {types::kMult6, 6, 1},
    {types::kReciprocal, 1, 1}, {types::kDivide, 2, 1},
    {types::kExpLevel, 1, 1, -130.0f, 120.0f}, {types::kExpPitch, 1, 1, -300.0f, 200.0f},
    {types::kOneSample, 1, 2}, {types::kAudioCombiner, 1, 1, -2.0f, 2.0f, 0.0f, nullptr, 1.0f, true},
    {types::kAudioSpreader, 1, 1},
    {types::kMixer2, 2, 3, -2.0f, 2.0f, 0.0f, Slots<0, 2, 0, 20>},
    {types::kMixer3, 3, 4, -2.0f, 2.0f, 0.0f, Slots<0, 3, 0, 20>},
    {types::kMixer4, 4, 5, -2.0f, 2.0f, 0.0f, Slots<0, 4, 0, 20>},
    {types::kMixer5, 5, 6, -2.0f, 2.0f, 0.0f, Slots<0, 5, 0, 20>},
    {types::kMixer6, 6, 7, -2.0f, 2.0f, 0.0f, Slots<0, 6, 0, 20>},
    {types::kMixer8, 8, 9, -2.0f, 2.0f, 0.0f, Slots<0, 8, 0, 20>},
    {types::kAmp, 1, 2, -2.0f, 2.0f, 0.0f, Slots<0, 1, 0, 20>},
    {types::kStereoAmp, 1, 6, -2.0f, 2.0f, 0.0f, Slots<2, 2, 0, 20>},
    {types::kStereoPan, 2, 2}, {types::kCrossfade, 3, 1}, {types::kRelay1, 2, 1}, {types::kRelay2, 3, 1},
    // Shapers, clippers and slopes.
    {types::kQuantizer, 2, 2}, {types::kSlewLimiter, 3, 1, -2.0f, 2.0f, 0.0f, nullptr, 100.0f / 44100.0f},
    {types::kChopper, 3, 1}, {types::kClipper, 3, 1}, {types::kModClipper, 2, 1}, {types::kMirror1, 2, 1},
    {types::kMirror2, 3, 1}, {types::kSaturator, 1, 1, -6.0f, 6.0f},
    {types::kShaper1, 3, 1}, {types::kShaper2, 5, 1}, {types::kShaper3, 7, 1}, {types::kParabolShp, 3, 1},
    {types::kCubicShp, 4, 1}, {types::kRectifier, 1, 2},
    {types::kDifferentiator, 1, 2, -2.0f, 2.0f, 0.0f, nullptr, 44.1f},
    {types::kIntegrator, 1, 1, -2.0f, 2.0f, 0.0f, nullptr, 1000.0f / 44100.0f},
    {types::kPeakDetect, 1, 2, -2.0f, 2.0f, kGuardTolerance, Slots<1, 1, 9, 10>},
    // Oscillators, FM and sync, noise and random, the sine family.
    {types::kSawtooth, 1, 3, -2.0f, 2.0f, 0.0f, Events<35, 20, 110>, 2 / kFs},
    {types::kSawFm, 2, 3, -2.0f, 2.0f, 0.0f, Events<34, 20, 110>, 2 / kFs},
    {types::kSawSync, 4, 4, -2.0f, 2.0f, 0.0f, Events<34, 20, 110>, 2 / kFs},
    {types::kSawPulse, 2, 5, -2.0f, 2.0f, 0.0f, Events<35, 20, 110>, 2 / kFs},
    {types::kBiSaw, 2, 3, -2.0f, 2.0f, 0.0f, Events<35, 20, 110>, 2 / kFs},
    {types::kTriangle, 1, 4, -2.0f, 2.0f, 0.0f, Events<37, 20, 110>, 4 / kFs},
    {types::kTriFm, 2, 4, -2.0f, 2.0f, 0.0f, Events<34, 20, 110>, 4 / kFs},
    {types::kTriSync, 4, 4, -2.0f, 2.0f, 0.0f, Events<34, 20, 110>, 4 / kFs},
    {types::kTriParSymm, 1, 8, -2.0f, 2.0f, 0.0f, Both<Events<36, 20, 110>, Events<18, -1, 1>>, 2 / kFs},
    {types::kParabol, 1, 4, -2.0f, 2.0f, 0.0f, Events<37, 20, 110>, 4 / kFs},
    {types::kParFm, 2, 4, -2.0f, 2.0f, 0.0f, Events<34, 20, 110>, 4 / kFs},
    {types::kParSync, 4, 4, -2.0f, 2.0f, 0.0f, Events<34, 20, 110>, 4 / kFs},
    {types::kParPwm, 1, 8, -2.0f, 2.0f, 0.0f, Both<Events<35, 20, 110>, Events<19, -1, 1>>, 2 / kFs},
    {types::kPulse, 2, 5, -2.0f, 2.0f, 0.0f, Events<35, 20, 110>, 2 / kFs},
    {types::kPulseFm, 3, 5, -2.0f, 2.0f, 0.0f, Events<34, 20, 110>, 2 / kFs},
    {types::kPulseSync, 5, 6, -2.0f, 2.0f, 0.0f, Events<34, 20, 110>, 2 / kFs},
    {types::kPulse1Ramp, 4, 3, -2.0f, 2.0f, 0.0f, Events<34, 20, 110>, 2 / kFs},
    {types::kPulse2Ramp, 5, 5, -2.0f, 2.0f, 0.0f, Events<34, 20, 110>, 2 / kFs},
    {types::kBiPulse, 2, 3, -2.0f, 2.0f, 0.0f, Events<35, 20, 110>, 2 / kFs},
    {types::kSine, 1, 3, -2.0f, 2.0f, 0.0f, Events<38, 20, 110>, 256 / kFs},
    {types::kSineFm, 2, 3, -2.0f, 2.0f, 0.0f, Events<34, 20, 110>, 256 / kFs},
    {types::kSineSync, 4, 4, -2.0f, 2.0f, 0.0f, Events<34, 20, 110>, 256 / kFs},
    {types::kMultiSine, 8, 7, -2.0f, 2.0f, 0.0f, Events<38, 20, 110>, 256 / kFs},
    {types::kNoise, 1, 1, -2.0f, 2.0f, 0.0f, Seed},
    // Filters and equalisers.
    {types::k1Pole, 1, 3, -2.0f, 2.0f, kGuardTolerance, Slot<0, 0, 9>},
    {types::k1PoleF, 2, 3, -2.0f, 2.0f, kGuardTolerance, Slot<0, 20, 9000, 1>, kSvfRate},
    {types::k2Pole, 1, 5, -2.0f, 2.0f, kGuardTolerance, kEventSvf},
    {types::k2PoleF, 2, 6, -2.0f, 2.0f, kGuardTolerance, kLinearSvf, kSvfRate},
    {types::kNotch, 1, 10, -2.0f, 2.0f, kGuardTolerance, kEventSvf},
    {types::kNotchF, 2, 7, -2.0f, 2.0f, kGuardTolerance, kLinearSvf, kSvfRate},
    {types::k4Pole, 1, 12, -2.0f, 2.0f, kGuardTolerance, kEventSvf},
    {types::k4PoleF, 2, 9, -2.0f, 2.0f, kGuardTolerance, kLinearSvf, kSvfRate},
    {types::k4PoleHp, 1, 12, -2.0f, 2.0f, kGuardTolerance, kEventSvf},
    {types::k4PoleHpF, 2, 9, -2.0f, 2.0f, kGuardTolerance, kLinearSvf, kSvfRate},
    {types::kPeak, 1, 10, -2.0f, 2.0f, kGuardTolerance, Both<kEventSvf, Slot<3, -1, 3, 1>>},
    {types::kPeakF, 2, 7, -2.0f, 2.0f, kGuardTolerance, Both<kLinearSvf, Slot<3, -1, 3, 1>>, kSvfRate},
    {types::kHiShelf, 1, 7, -2.0f, 2.0f, kGuardTolerance, Both<Slot<1, -1, 3, 1>, Slot<6, 0, 1, 1>>},
    {types::kHiShelfF, 2, 7, -2.0f, 2.0f, kGuardTolerance, Both<Slot<0, 20, 9000, 1>, Slot<1, -1, 3, 1>, Slot<4, 0, 3, 10000>, Slot<5, 5, 15>>},
    {types::kLoShelf, 1, 7, -2.0f, 2.0f, kGuardTolerance, Both<Slot<3, -1, 3, 1>, Slot<6, 0, 1, 1>>},
    {types::kLoShelfF, 2, 7, -2.0f, 2.0f, kGuardTolerance, Both<Slot<0, 20, 9000, 1>, Slot<3, -1, 3, 1>, Slot<4, 0, 3, 10000>, Slot<5, 5, 15>>},
    // Envelopes.
    {.type = types::kArEnv, .inputs = 0, .values = 14, .tolerance = kGuardTolerance, .prepare = kEnvelopeTimes, .tickEvents = Gates},
    {.type = types::kDrEnv, .inputs = 0, .values = 14, .tolerance = kGuardTolerance, .prepare = kEnvelopeTimes, .tickEvents = Gates},
    {.type = types::kDsrEnv, .inputs = 0, .values = 14, .tolerance = kGuardTolerance, .prepare = kEnvelopeTimes, .tickEvents = Gates},
    {.type = types::kAdsrEnv, .inputs = 0, .values = 14, .tolerance = kGuardTolerance, .prepare = kEnvelopeTimes, .tickEvents = Gates},
    {.type = types::kAdrEnv, .inputs = 0, .values = 14, .tolerance = kGuardTolerance, .prepare = kEnvelopeTimes, .tickEvents = Gates},
    {.type = types::kHEnv, .inputs = 2, .values = 14, .prepare = kHold, .eventOuts = 1},
    {.type = types::kHrEnv, .inputs = 2, .values = 14, .tolerance = kGuardTolerance, .prepare = Both<kHold, kRelease>},
    {.type = types::kDEnv, .inputs = 2, .values = 14, .tolerance = kGuardTolerance, .prepare = kDecay},
    {.type = types::kAdEnv, .inputs = 2, .values = 14, .tolerance = kGuardTolerance, .prepare = Both<kAttack, kDecay>},
    // Clocked and event-firing kernels.
    {.type = types::kDivider, .inputs = 4, .values = 5}, {.type = types::kSampleHold, .inputs = 2, .values = 2},
    {.type = types::kTimer, .inputs = 0, .values = 3},
    {.type = types::kAToETrig, .inputs = 2, .values = 2, .eventOuts = 1},
    {.type = types::kAToEPerm, .inputs = 2, .values = 2, .lo = -3000.0f, .hi = 3000.0f, .rate = 2 / kFs, .eventOuts = 1},
    {.type = types::kAToGate, .inputs = 2, .values = 2, .eventOuts = 1},
    {types::kRandom, 1, 4, -2.0f, 2.0f, 0.0f, Both<Seed, Events<34, 20, 110>>, 2 / kFs},
};

constexpr int kVoiceCounts[] = {2, 3, 5, 8, 9, 64};
constexpr int kTicks = 10000;

// A block of the case's sizes reading the shared input signals.
struct TCaseBlock : qv::test::TKernelBlock {
  TCaseBlock(const TCase& c, int voices, std::vector<TSignal>& inputs)
      : TKernelBlock(c.type, c.inputs, c.values, voices, c.rate, c.eventOuts) {
    for (int i = 0; i < c.inputs; ++i) mem.mppInputs[i] = inputs[size_t(i)].v;
  }
};

bool Matches(float engine, float library, float tolerance) {
  if (tolerance == 0.0f || !std::isfinite(engine)) return std::memcmp(&engine, &library, sizeof engine) == 0 ||
                                                            (std::isnan(engine) && std::isnan(library));
  return std::fabs(engine - library) <= tolerance * std::max(1.0f, std::fabs(engine));
}

// The library's kernel for the voice count as the driver picks it, and the measuring one.
std::vector<TAudioFkt> LibraryKernels(TModuleType type, int voices) {
  const TKernelLibrary& l = Kestrix().Lookups();
  const int c = type.category, n = type.number;
  TAudioFkt picked = voices <= 4 ? l.poly2to4(c, n) : voices <= 8 ? l.poly5to8(c, n) : l.poly(c, n);
  return {picked, l.polyCalc(c, n)};
}

// Varied input values from the case's range, with zeros now and then.
std::vector<float> InputPool(const TCase& c, TRng& rng) {
  std::uniform_real_distribution<float> signal(c.lo, c.hi);
  std::uniform_int_distribution<int> special(0, 99);
  std::vector<float> pool(1 << 14);
  for (float& x : pool) x = special(rng) < 3 ? 0.0f : signal(rng);
  return pool;
}

// Runs the engine's kernel and the library's on the same inputs; the first difference, or "".
std::string Compare(const TCase& c, int voices, TAudioFkt libraryKernel) {
  std::vector<TSignal> inputs(size_t(c.inputs));
  TCaseBlock engine(c, voices, inputs), library(c, voices, inputs);
  TRng rng(unsigned(c.type.number * 100 + voices));
  if (c.prepare) {
    TRng copy = rng;
    c.prepare(&engine.mem, rng);
    c.prepare(&library.mem, copy);
  }
  const TAudioFkt reference = GetPolyAudioFkt({.category = c.type.category, .type = c.type.number, .mem = &engine.mem});
  if (!reference || !libraryKernel) return "no kernel";
  const std::vector<float> pool = InputPool(c, rng);
  for (int t = 0; t < kTicks; ++t) {
    for (size_t i = 0; i < inputs.size(); ++i)
      std::memcpy(inputs[i].v, &pool[(size_t(t) * 131 + i * 977) % (pool.size() - kNullSignalFloats)],
                  sizeof inputs[i].v);
    if (c.tickEvents) {
      c.tickEvents(&engine.mem, t);
      c.tickEvents(&library.mem, t);
    }
    reference(&engine.mem);
    libraryKernel(&library.mem);
    for (int s = 0; s < c.values; ++s)
      for (int v = 0; v < (c.monoOutput ? 1 : voices); ++v) {
        const float e = engine.mem.mppValues[s][v], k = library.mem.mppValues[s][v];
        if (!Matches(e, k, c.tolerance))
          return "tick " + std::to_string(t) + " slot " + std::to_string(s) + " voice " + std::to_string(v) +
                 ": engine " + std::to_string(e) + ", library " + std::to_string(k);
      }
  }
  return "";
}

struct KestrixKernels : ::testing::TestWithParam<TCase> {};

TEST_P(KestrixKernels, MatchTheEnginesKernelsAtEveryVoiceCount) {
  const TCase& c = GetParam();
  for (int voices : kVoiceCounts)
    for (TAudioFkt kernel : LibraryKernels(c.type, voices))
      EXPECT_EQ(Compare(c, voices, kernel), "") << voices << " voices";
}

// Every type the library serves in any family has its case above.
TEST(KestrixKernels, EveryServedTypeIsCompared) {
  const TKernelLibrary& l = Kestrix().Lookups();
  for (int number = 0; number < 256; ++number) {
    const TModuleType type{kCategoryModule, number};
    if (!l.poly(0, number) && !l.poly2to4(0, number) && !l.poly5to8(0, number) && !l.polyCalc(0, number)) continue;
    EXPECT_TRUE(std::ranges::any_of(kCases, [type](const TCase& c) { return c.type == type; })) << "type " << number;
  }
}

INSTANTIATE_TEST_SUITE_P(AllTypes, KestrixKernels, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return "Type" + std::to_string(info.param.type.number); });

}  // namespace
