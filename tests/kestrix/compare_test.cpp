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
  int type;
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
    {0, 2, 1}, {1, 3, 1}, {2, 4, 1}, {4, 6, 1}, {5, 8, 1}, {196, 16, 1},
    {7, 1, 1}, {9, 2, 1}, {10, 3, 1}, {11, 4, 1}, {13, 6, 1},
    {115, 1, 1}, {116, 2, 1},
    {75, 1, 1, -130.0f, 120.0f}, {103, 1, 1, -300.0f, 200.0f},
    {147, 1, 2}, {69, 1, 1, -2.0f, 2.0f, 0.0f, nullptr, 1.0f, true}, {213, 1, 1},
    {41, 2, 3, -2.0f, 2.0f, 0.0f, Slots<0, 2, 0, 20>}, {48, 3, 4, -2.0f, 2.0f, 0.0f, Slots<0, 3, 0, 20>},
    {86, 4, 5, -2.0f, 2.0f, 0.0f, Slots<0, 4, 0, 20>}, {160, 5, 6, -2.0f, 2.0f, 0.0f, Slots<0, 5, 0, 20>},
    {161, 6, 7, -2.0f, 2.0f, 0.0f, Slots<0, 6, 0, 20>}, {162, 8, 9, -2.0f, 2.0f, 0.0f, Slots<0, 8, 0, 20>},
    {87, 1, 2, -2.0f, 2.0f, 0.0f, Slots<0, 1, 0, 20>}, {163, 1, 6, -2.0f, 2.0f, 0.0f, Slots<2, 2, 0, 20>},
    {98, 2, 2}, {78, 3, 1}, {76, 2, 1}, {77, 3, 1},
    // Shapers, clippers and slopes.
    {50, 2, 2}, {54, 3, 1, -2.0f, 2.0f, 0.0f, nullptr, 100.0f / 44100.0f},
    {56, 3, 1}, {57, 3, 1}, {58, 2, 1}, {59, 2, 1}, {60, 3, 1}, {61, 1, 1, -6.0f, 6.0f},
    {62, 3, 1}, {63, 5, 1}, {64, 7, 1}, {66, 3, 1}, {67, 4, 1}, {119, 1, 2},
    {124, 1, 2, -2.0f, 2.0f, 0.0f, nullptr, 44.1f}, {125, 1, 1, -2.0f, 2.0f, 0.0f, nullptr, 1000.0f / 44100.0f},
    {133, 1, 2, -2.0f, 2.0f, kGuardTolerance, Slots<1, 1, 9, 10>},
    // Oscillators, FM and sync, noise and random, the sine family.
    {88, 1, 3, -2.0f, 2.0f, 0.0f, Events<35, 20, 110>, 2 / kFs}, {15, 2, 3, -2.0f, 2.0f, 0.0f, Events<34, 20, 110>, 2 / kFs},
    {16, 4, 4, -2.0f, 2.0f, 0.0f, Events<34, 20, 110>, 2 / kFs}, {89, 2, 5, -2.0f, 2.0f, 0.0f, Events<35, 20, 110>, 2 / kFs},
    {143, 2, 3, -2.0f, 2.0f, 0.0f, Events<35, 20, 110>, 2 / kFs}, {90, 1, 4, -2.0f, 2.0f, 0.0f, Events<37, 20, 110>, 4 / kFs},
    {17, 2, 4, -2.0f, 2.0f, 0.0f, Events<34, 20, 110>, 4 / kFs}, {91, 4, 4, -2.0f, 2.0f, 0.0f, Events<34, 20, 110>, 4 / kFs},
    {110, 1, 8, -2.0f, 2.0f, 0.0f, Both<Events<36, 20, 110>, Events<18, -1, 1>>, 2 / kFs},
    {92, 1, 4, -2.0f, 2.0f, 0.0f, Events<37, 20, 110>, 4 / kFs}, {18, 2, 4, -2.0f, 2.0f, 0.0f, Events<34, 20, 110>, 4 / kFs},
    {93, 4, 4, -2.0f, 2.0f, 0.0f, Events<34, 20, 110>, 4 / kFs},
    {141, 1, 8, -2.0f, 2.0f, 0.0f, Both<Events<35, 20, 110>, Events<19, -1, 1>>, 2 / kFs},
    {94, 2, 5, -2.0f, 2.0f, 0.0f, Events<35, 20, 110>, 2 / kFs}, {19, 3, 5, -2.0f, 2.0f, 0.0f, Events<34, 20, 110>, 2 / kFs},
    {20, 5, 6, -2.0f, 2.0f, 0.0f, Events<34, 20, 110>, 2 / kFs}, {21, 4, 3, -2.0f, 2.0f, 0.0f, Events<34, 20, 110>, 2 / kFs},
    {22, 5, 5, -2.0f, 2.0f, 0.0f, Events<34, 20, 110>, 2 / kFs}, {142, 2, 3, -2.0f, 2.0f, 0.0f, Events<35, 20, 110>, 2 / kFs},
    {140, 1, 3, -2.0f, 2.0f, 0.0f, Events<38, 20, 110>, 256 / kFs}, {49, 2, 3, -2.0f, 2.0f, 0.0f, Events<34, 20, 110>, 256 / kFs},
    {145, 4, 4, -2.0f, 2.0f, 0.0f, Events<34, 20, 110>, 256 / kFs}, {209, 8, 7, -2.0f, 2.0f, 0.0f, Events<38, 20, 110>, 256 / kFs},
    {24, 1, 1, -2.0f, 2.0f, 0.0f, Seed},
    // Filters and equalisers.
    {146, 1, 3, -2.0f, 2.0f, kGuardTolerance, Slot<0, 0, 9>},
    {40, 2, 3, -2.0f, 2.0f, kGuardTolerance, Slot<0, 20, 9000, 1>, kSvfRate},
    {171, 1, 5, -2.0f, 2.0f, kGuardTolerance, kEventSvf}, {42, 2, 6, -2.0f, 2.0f, kGuardTolerance, kLinearSvf, kSvfRate},
    {172, 1, 10, -2.0f, 2.0f, kGuardTolerance, kEventSvf}, {47, 2, 7, -2.0f, 2.0f, kGuardTolerance, kLinearSvf, kSvfRate},
    {137, 1, 12, -2.0f, 2.0f, kGuardTolerance, kEventSvf}, {43, 2, 9, -2.0f, 2.0f, kGuardTolerance, kLinearSvf, kSvfRate},
    {144, 1, 12, -2.0f, 2.0f, kGuardTolerance, kEventSvf}, {111, 2, 9, -2.0f, 2.0f, kGuardTolerance, kLinearSvf, kSvfRate},
    {175, 1, 10, -2.0f, 2.0f, kGuardTolerance, Both<kEventSvf, Slot<3, -1, 3, 1>>},
    {44, 2, 7, -2.0f, 2.0f, kGuardTolerance, Both<kLinearSvf, Slot<3, -1, 3, 1>>, kSvfRate},
    {176, 1, 7, -2.0f, 2.0f, kGuardTolerance, Both<Slot<1, -1, 3, 1>, Slot<6, 0, 1, 1>>},
    {45, 2, 7, -2.0f, 2.0f, kGuardTolerance, Both<Slot<0, 20, 9000, 1>, Slot<1, -1, 3, 1>, Slot<4, 0, 3, 10000>, Slot<5, 5, 15>>},
    {177, 1, 7, -2.0f, 2.0f, kGuardTolerance, Both<Slot<3, -1, 3, 1>, Slot<6, 0, 1, 1>>},
    {46, 2, 7, -2.0f, 2.0f, kGuardTolerance, Both<Slot<0, 20, 9000, 1>, Slot<3, -1, 3, 1>, Slot<4, 0, 3, 10000>, Slot<5, 5, 15>>},
    // Envelopes.
    {.type = 34, .inputs = 0, .values = 14, .tolerance = kGuardTolerance, .prepare = kEnvelopeTimes, .tickEvents = Gates},
    {.type = 36, .inputs = 0, .values = 14, .tolerance = kGuardTolerance, .prepare = kEnvelopeTimes, .tickEvents = Gates},
    {.type = 37, .inputs = 0, .values = 14, .tolerance = kGuardTolerance, .prepare = kEnvelopeTimes, .tickEvents = Gates},
    {.type = 38, .inputs = 0, .values = 14, .tolerance = kGuardTolerance, .prepare = kEnvelopeTimes, .tickEvents = Gates},
    {.type = 192, .inputs = 0, .values = 14, .tolerance = kGuardTolerance, .prepare = kEnvelopeTimes, .tickEvents = Gates},
    {.type = 32, .inputs = 2, .values = 14, .prepare = kHold, .eventOuts = 1},
    {.type = 33, .inputs = 2, .values = 14, .tolerance = kGuardTolerance, .prepare = Both<kHold, kRelease>},
    {.type = 35, .inputs = 2, .values = 14, .tolerance = kGuardTolerance, .prepare = kDecay},
    {.type = 132, .inputs = 2, .values = 14, .tolerance = kGuardTolerance, .prepare = Both<kAttack, kDecay>},
    // Clocked and event-firing kernels.
    {.type = 55, .inputs = 4, .values = 5}, {.type = 109, .inputs = 2, .values = 2},
    {.type = 139, .inputs = 0, .values = 3},
    {.type = 99, .inputs = 2, .values = 2, .eventOuts = 1},
    {.type = 112, .inputs = 2, .values = 2, .lo = -3000.0f, .hi = 3000.0f, .rate = 2 / kFs, .eventOuts = 1},
    {.type = 108, .inputs = 2, .values = 2, .eventOuts = 1}, {25, 1, 4, -2.0f, 2.0f, 0.0f, Both<Seed, Events<34, 20, 110>>, 2 / kFs},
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
std::vector<TAudioFkt> LibraryKernels(int type, int voices) {
  const TKernelLibrary& l = Kestrix().Lookups();
  TAudioFkt picked = voices <= 4 ? l.poly2to4(0, type) : voices <= 8 ? l.poly5to8(0, type) : l.poly(0, type);
  return {picked, l.polyCalc(0, type)};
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
  TRng rng(unsigned(c.type * 100 + voices));
  if (c.prepare) {
    TRng copy = rng;
    c.prepare(&engine.mem, rng);
    c.prepare(&library.mem, copy);
  }
  const TAudioFkt reference = GetPolyAudioFkt({.category = 0, .type = c.type, .mem = &engine.mem});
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
  for (int type = 0; type < 256; ++type) {
    if (!l.poly(0, type) && !l.poly2to4(0, type) && !l.poly5to8(0, type) && !l.polyCalc(0, type)) continue;
    EXPECT_TRUE(std::ranges::any_of(kCases, [type](const TCase& c) { return c.type == type; })) << "type " << type;
  }
}

INSTANTIATE_TEST_SUITE_P(AllTypes, KestrixKernels, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return "Type" + std::to_string(info.param.type); });

}  // namespace
