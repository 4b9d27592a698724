// Cases with known answers, four voices at a time, through the 2 to 4 voices family.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/audioloop.h"
#include "engine/kernels.h"
#include "library.h"

using namespace qv;
using qv::test::Kestrix;

namespace {

using TQuad = std::array<float, 4>;

// One row of the table. Each entry of inputs is one module input with a float per voice, and slot
// is the row of mppValues that holds the result, which is not 0 for the rectifier.
struct TKnown {
  const char* what;
  TModuleType type;
  std::vector<TQuad> inputs;
  int slot;
  TQuad expected;
  // Zero asks for an exact match, sign of zero included; any other value is an absolute tolerance.
  float tolerance = 0.0f;
};

constexpr float kTop = 1048576.0f;  // the last entry of the powers-of-two table, 2^20

const TKnown kKnown[] = {
    {"reciprocal", types::kReciprocal, {{2, 0, -4, 0.5f}}, 0, {0.5f, 0, -0.25f, 2}},
    {"divide", types::kDivide, {{3, 3, 3, 3}, {1, 0, 2, 0}}, 0, {3, 0, 1.5f, 0}},
    {"pitch to Hz", types::kExpPitch, {{69, 81, 1000, -300}}, 0, {440, 880, kTop, 0}, 0.05f},
    {"level to gain", types::kExpLevel, {{0, -200, 125, NAN}}, 0, {1, 0, kTop, 0}},
    {"saturator, as the engine computes it", types::kSaturator, {{4, -4, -1, 0}}, 0, {2, -2, -0.875f, 0.0f}},
    {"invert", types::kInvert, {{0, 1, -2, 3}}, 0, {-0.0f, -1, 2, -3}},
    {"relay 1 at 0", types::kRelay1, {{0, 1, -1, NAN}, {5, 5, 5, 5}}, 0, {0, 5, 0, 0}},
    {"relay 2 at 0", types::kRelay2, {{0, 1, -1, NAN}, {5, 5, 5, 5}, {7, 7, 7, 7}}, 0, {7, 5, 7, 7}},
    {"quantizer, step 0.5 and 0", types::kQuantizer, {{0.7f, 0.8f, -0.8f, 0.25f}, {0.5f, 0.5f, 0.5f, 0}}, 0, {0.5f, 1, -1, 0.25f}},
    {"clipper, Min above Max", types::kClipper, {{0.5f, 3, -3, 0.5f}, {0, 1, 1, 1}, {1, -1, -1, -1}}, 0, {0, 1, -1, 0.5f}},
    {"mod. clipper", types::kModClipper, {{-0.5f, -0.5f, 0.5f, 0.5f}, {0.2f, -0.9f, 0.9f, 0.1f}}, 0, {-0.2f, 0.5f, 0.5f, 0.1f}},
    {"rectifier of -0.0", types::kRectifier, {{-0.0f, -2, 2, 0}}, 1, {1, -1, 1, 1}},
};

// A poly block of a module type with signals of its own and the library's any-count kernel.
struct TTypedBlock : qv::test::TKernelBlock {
  TTypedBlock(TModuleType type, int inputs, int values, int voices, float rate = 1.0f / 44100.0f, int eventOuts = 0)
      : TKernelBlock(type, inputs, values, voices, rate, eventOuts),
        kernel(Kestrix().Lookups().poly(type.category, type.number)) {
    // The inputs point into this object's own signals, so a copied block would still read the
    // original's. There are four signals, which bounds the number of inputs.
    for (int i = 0; i < inputs; ++i) mem.mppInputs[i] = signals[size_t(i)].v;
  }
  // Fills the whole signal, so each voice reads the same value.
  void SetInput(int input, float x) { std::fill(std::begin(signals[size_t(input)].v), std::end(signals[size_t(input)].v), x); }

  std::array<qv::test::TSignal, 4> signals{};
  TAudioFkt kernel;
};

TEST(KestrixKnownCases, GiveTheExpectedValues) {
  for (const TKnown& k : kKnown) {
    TTypedBlock block(k.type, int(k.inputs.size()), 4, 4);
    // Writes the first four floats of the signal, one per voice.
    for (size_t i = 0; i < k.inputs.size(); ++i) std::copy(k.inputs[i].begin(), k.inputs[i].end(), block.signals[i].v);
    Kestrix().Lookups().poly2to4(k.type.category, k.type.number)(&block.mem);
    for (int v = 0; v < 4; ++v) {
      const float got = block.mem.mppValues[k.slot][v];
      // == takes 0.0 and -0.0 as equal, so the sign bit is compared as well; invert must turn 0
      // into -0.0.
      if (k.tolerance == 0.0f)
        EXPECT_TRUE(got == k.expected[size_t(v)] && std::signbit(got) == std::signbit(k.expected[size_t(v)]))
            << k.what << ", voice " << v << ": " << got;
      else
        EXPECT_NEAR(got, k.expected[size_t(v)], k.tolerance) << k.what << ", voice " << v;
    }
  }
}


TEST(KestrixKnownCases, NoiseFromTheRefreshSeedGivesTheRegistersFirstBits) {
  TTypedBlock noise(types::kNoise, 1, 1, 4);
  noise.SetInput(0, 2.0f);
  // The seed goes into mPosition before the run, as the kernel's starting state.
  noise.mem.mPosition = std::int32_t(kRandomSeed);
  noise.kernel(&noise.mem);
  EXPECT_EQ(std::vector<float>(noise.mem.mppValues[0], noise.mem.mppValues[0] + 4),
            (std::vector<float>{-1.0f, 1.0f, -1.0f, -1.0f}));
}

TEST(KestrixKnownCases, AFourPoleStepResponseFromRestIsPowersOfF) {
  TTypedBlock filter(types::k4Pole, 1, 12, 4);
  // Powers of 0.5 are exact in a float, so the slots can be compared without a tolerance: f * f is
  // 0.25 and the fourth power 0.0625.
  const float f = 0.5f;
  filter.mem.FillSlots(0, 1, f);
  filter.mem.FillSlots(4, 1, 1.3f);  // q plays no part in the first sample
  filter.SetInput(0, 1.0f);
  filter.kernel(&filter.mem);
  const struct {
    int slot;
    float value;
  } expected[] = {{1, 1.0f}, {2, f}, {3, f * f}, {9, f * f}, {10, f * f * f}, {11, f * f * f * f}};
  for (const auto& e : expected) EXPECT_EQ(filter.mem.mppValues[e.slot][2], e.value) << "slot " << e.slot;
}

TEST(KestrixKnownCases, AnArEnvelopeAttackOfAQuarterRisesInFourSamples) {
  TTypedBlock envelope(types::kArEnv, 0, 14, 3);
  envelope.mem.FillSlots(3, 1, 0.25f);   // the attack's rise per sample at peak 1
  // Starts voice 1 with a peak of 1 before the first run; the loop reads that same voice. Four
  // rises of 0.25 reach 1, and the fifth sample shows that it stays there.
  FamilyPolyEventFkt(226)(&envelope.mem, 1, 1.0f);
  std::vector<float> out;
  for (int t = 0; t < 5; ++t) {
    envelope.kernel(&envelope.mem);
    out.push_back(envelope.mem.mppValues[0][1]);
  }
  EXPECT_EQ(out, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f, 1.0f}));
}

// Events a converter sent: the tick, the voice and the value.
struct TSent {
  int tick, voice;
  float value;
  bool operator==(const TSent&) const = default;
};
// Global because Capture is passed as a plain function and can carry no state of its own.
std::vector<TSent> gSent;
// Also the counter of the test's loop, so Capture stamps an event with the tick being computed.
int gTick = 0;
void Capture(TMem*, int voice, float value) { gSent.push_back({gTick, voice, value}); }

// The phase moves 441 * 2 / 44100 = 0.02 a tick, so a cycle 2 wide lasts 100 ticks, and the first
// event comes half a cycle in, at tick 50. Three voices run in a kernel of four lanes; an event
// from the fourth would appear as voice 3 and fail the comparison.
TEST(KestrixKnownCases, AToEPermAt441HzSendsEveryHundredTicksAndTheSpareLaneNever) {
  TTypedBlock perm(types::kAToEPerm, 2, 2, 3, 2.0f / 44100.0f, 1);
  TTypedBlock target(types::kAdd2, 0, 1, 3);
  ASSERT_TRUE(perm.mem.AddEventTarget(kInPlace, 0, Capture, &target.mem));
  perm.SetInput(0, 441.0f);
  perm.SetInput(1, 0.5f);
  const TAudioFkt kernel = Kestrix().Lookups().poly2to4(types::kAToEPerm.category, types::kAToEPerm.number);
  gSent.clear();
  for (gTick = 0; gTick < 300; ++gTick) kernel(&perm.mem);
  std::vector<TSent> expected;
  // The comparison is sensitive to order: by tick, then by rising voice within a tick.
  for (int tick : {50, 150, 250})
    for (int voice : {0, 1, 2}) expected.push_back({tick, voice, 0.5f});
  EXPECT_EQ(gSent, expected);
}

// The generated call sequence calls the library's kernels with the stack as the platform's calling
// convention has it: the frame of a kernel after them is 16-byte aligned.
bool gAlignedFrame = false;
// On x86-64 the return address and the saved frame pointer take 16 bytes below the caller's stack,
// so the frame address is a multiple of 16 just when the call was made with the stack aligned.
void FrameProbe(TMem*) { gAlignedFrame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) % 16 == 0; }

TEST(KestrixCallSequence, RunsTheLibrarysKernelsWithAlignedStackSlots) {
  // One count for each branch of pick: 3 takes the 2 to 4 family, 8 the 5 to 8 family and 9 the
  // any-count kernels.
  for (int voices : {3, 8, 9}) {
    TTypedBlock amp(types::kAmp, 1, 2, voices), filter(types::k4PoleF, 2, 9, voices, 6.283f / 44100.0f);
    amp.mem.FillSlots(0, 1, 0.5f);
    amp.SetInput(0, 3.0f);
    const TKernelLibrary& l = Kestrix().Lookups();
    const auto pick = [&](TModuleType type) {
      const int c = type.category, n = type.number;
      return voices <= 4 ? l.poly2to4(c, n) : voices <= 8 ? l.poly5to8(c, n) : l.poly(c, n);
    };
    // The probe comes last so that it sees the stack as the library's kernels left it. Kernels and
    // mems pair up by index; the probe ignores the mem it gets.
    const TAudioFkt kernels[] = {pick(types::kAmp), pick(types::k4PoleF), FrameProbe};
    TMem* const mems[] = {&amp.mem, &filter.mem, &amp.mem};
    const AudioLoop loop(kInPlace, 3, kernels, mems);
    // Without a generated sequence the alignment check below would say nothing about one.
    ASSERT_TRUE(loop.IsGenerated());
    // Cleared for each count, so a true left from the previous one cannot pass for this run.
    gAlignedFrame = false;
    loop.Run();
    EXPECT_TRUE(gAlignedFrame) << voices;
    // The last voice shows that the kernel covered the full count: 3 * 0.5 = 1.5.
    EXPECT_EQ(amp.mem.mppValues[1][voices - 1], 1.5f) << voices;
  }
}

}  // namespace
