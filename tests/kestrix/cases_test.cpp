// Cases with known answers, four voices at a time, through the 2 to 4 voices family.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "library.h"

using namespace qv;
using qv::test::Kestrix;

namespace {

using TQuad = std::array<float, 4>;

struct TKnown {
  const char* what;
  int type;
  std::vector<TQuad> inputs;
  int slot;
  TQuad expected;
  float tolerance = 0.0f;
};

constexpr float kTop = 1048576.0f;  // the last entry of the powers-of-two table, 2^20

const TKnown kKnown[] = {
    {"reciprocal", 115, {{2, 0, -4, 0.5f}}, 0, {0.5f, 0, -0.25f, 2}},
    {"divide", 116, {{3, 3, 3, 3}, {1, 0, 2, 0}}, 0, {3, 0, 1.5f, 0}},
    {"pitch to Hz", 103, {{69, 81, 1000, -300}}, 0, {440, 880, kTop, 0}, 0.05f},
    {"level to gain", 75, {{0, -200, 125, NAN}}, 0, {1, 0, kTop, 0}},
    {"saturator", 61, {{4, -4, -1, 0}}, 0, {2, -2, -0.875f, -0.0f}},
    {"invert", 7, {{0, 1, -2, 3}}, 0, {-0.0f, -1, 2, -3}},
    {"relay 1 at 0", 76, {{0, 1, -1, NAN}, {5, 5, 5, 5}}, 0, {0, 5, 0, 0}},
    {"relay 2 at 0", 77, {{0, 1, -1, NAN}, {5, 5, 5, 5}, {7, 7, 7, 7}}, 0, {7, 5, 7, 7}},
    {"quantizer, step 0.5 and 0", 50, {{0.7f, 0.8f, -0.8f, 0.25f}, {0.5f, 0.5f, 0.5f, 0}}, 0, {0.5f, 1, -1, 0.25f}},
    {"clipper, Min above Max", 57, {{0.5f, 3, -3, 0.5f}, {0, 1, 1, 1}, {1, -1, -1, -1}}, 0, {0, 1, -1, 0.5f}},
    {"mod. clipper", 58, {{-0.5f, -0.5f, 0.5f, 0.5f}, {0.2f, -0.9f, 0.9f, 0.1f}}, 0, {-0.2f, 0.5f, 0.5f, 0.1f}},
    {"rectifier of -0.0", 119, {{-0.0f, -2, 2, 0}}, 1, {1, -1, 1, 1}},
};

class TFourVoices {
 public:
  explicit TFourVoices(const TKnown& k) {
    mem.Init(nullptr, int(k.inputs.size()), 4, 0, 4);
    EXPECT_TRUE(mem.AllocateVoiceData());
    for (size_t i = 0; i < k.inputs.size(); ++i) {
      std::copy(k.inputs[i].begin(), k.inputs[i].end(), mSignals[i].begin());
      mem.mppInputs[i] = mSignals[i].data();
    }
  }
  ~TFourVoices() { mem.FreeAll(); }
  TMem mem{};

 private:
  struct alignas(16) TSignal : std::array<float, kNullSignalFloats> {};
  std::array<TSignal, 8> mSignals{};
};

TEST(KestrixKnownCases, GiveTheExpectedValues) {
  for (const TKnown& k : kKnown) {
    TFourVoices block(k);
    Kestrix().Lookups().poly2to4(0, k.type)(&block.mem);
    for (int v = 0; v < 4; ++v) {
      const float got = block.mem.mppValues[k.slot][v];
      if (k.tolerance == 0.0f)
        EXPECT_TRUE(got == k.expected[size_t(v)] && std::signbit(got) == std::signbit(k.expected[size_t(v)]))
            << k.what << ", voice " << v << ": " << got;
      else
        EXPECT_NEAR(got, k.expected[size_t(v)], k.tolerance) << k.what << ", voice " << v;
    }
  }
}

}  // namespace
