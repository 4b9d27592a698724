// Waveshapers, clippers, switches and level converters: one sample of each, at the points where
// their pieces meet or their limits cross.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <tuple>
#include <vector>

#include "kernel_fixture.h"

using namespace qv;
using namespace qv::test;

namespace {

// One row is one rendered sample. Inputs that a row does not list keep the block's initial value.
struct TCase {
  const char* what;
  TModuleType type;
  std::vector<float> inputs;  // by audio input number
  float out;
};

// The saturator follows x - x * x / 8, so 2 gives 1.5 and the curve meets its limit of 2 at 4. The
// clipper tests Max before Min: with Max 0.5 below Min 0.8, 0.9 becomes 0.5 but 0.2 becomes 0.8.
// Mirror 2 reflects once without limiting: 3.5 about 1 is -1.5, beyond the lower mirror. Above its
// breakpoint shaper 1 continues with the given slope: 0.5 + 0.5 * 0.5 = 0.75. The parabola is 1 *
// 2 + 0.5 * 4 = 4. Relay and chopper count a control of exactly 0 as off.
const TCase kCases[] = {
    {"saturator at 4", types::kSaturator, {4.0f}, 2.0f},
    {"saturator above 4", types::kSaturator, {9.0f}, 2.0f},
    {"saturator at -4", types::kSaturator, {-4.0f}, -2.0f},
    {"saturator below -4", types::kSaturator, {-7.0f}, -2.0f},
    {"saturator curve", types::kSaturator, {2.0f}, 1.5f},
    {"saturator curve below 0", types::kSaturator, {-2.0f}, -1.5f},
    {"clipper within", types::kClipper, {0.3f, 1.0f, -1.0f}, 0.3f},
    {"clipper below", types::kClipper, {-2.0f, 1.0f, -1.0f}, -1.0f},
    {"clipper Min above Max, above Max", types::kClipper, {0.9f, 0.5f, 0.8f}, 0.5f},
    {"clipper Min above Max, below Max", types::kClipper, {0.2f, 0.5f, 0.8f}, 0.8f},
    {"mod. clipper inverts at M < 0", types::kModClipper, {-0.5f, 0.2f}, -0.2f},
    {"mod. clipper inverts and limits", types::kModClipper, {-0.5f, -0.9f}, 0.5f},
    {"mod. clipper limits", types::kModClipper, {0.5f, 0.9f}, 0.5f},
    {"mod. clipper at M = 0", types::kModClipper, {0.0f, 0.7f}, 0.0f},
    {"mirror 1", types::kMirror1, {1.5f, 1.0f}, 0.5f},
    {"mirror 2 above", types::kMirror2, {1.5f, 1.0f, -1.0f}, 0.5f},
    {"mirror 2 below", types::kMirror2, {-1.5f, 1.0f, -1.0f}, -0.5f},
    {"mirror 2 folds once", types::kMirror2, {3.5f, 1.0f, -1.0f}, -1.5f},
    {"chopper on", types::kChopper, {1.0f, 0.5f, 0.25f}, 0.125f},
    {"chopper off", types::kChopper, {0.0f, 0.5f, 0.25f}, 0.5f},
    {"shaper 1 above", types::kShaper1, {1.0f, 0.5f, 0.5f}, 0.75f},
    {"shaper 1 below", types::kShaper1, {0.2f, 0.5f, 0.5f}, 0.2f},
    {"shaper 2 above", types::kShaper2, {1.0f, 0.5f, 0.5f, -0.5f, 0.5f}, 0.75f},
    {"shaper 2 below", types::kShaper2, {-1.0f, 0.5f, 0.5f, -0.5f, 0.5f}, -0.75f},
    {"shaper 3 above", types::kShaper3, {1.0f, 0.5f, 0.5f, -0.5f, 0.5f, 2.0f, 3.0f}, 1.5f},
    {"shaper 3 below", types::kShaper3, {-1.0f, 0.5f, 0.5f, -0.5f, 0.5f, 2.0f, 3.0f}, -2.25f},
    {"parabolic", types::kParabolShp, {2.0f, 1.0f, 0.5f}, 4.0f},
    {"cubic", types::kCubicShp, {2.0f, 1.0f, 0.0f, 1.0f}, 10.0f},
    {"relay 1 on", types::kRelay1, {1.0f, 0.3f}, 0.3f},
    {"relay 1 off", types::kRelay1, {0.0f, 0.3f}, 0.0f},
    {"relay 2 off", types::kRelay2, {-1.0f, 0.3f, 0.6f}, 0.6f},
    {"exp level of 0 dB", types::kExpLevel, {0.0f}, 1.0f},
    {"exp level of -20 dB", types::kExpLevel, {-20.0f}, 0.1f},
    {"exp level far below the table", types::kExpLevel, {-1000.0f}, 0.0f},
    {"exp pitch of 69", types::kExpPitch, {69.0f}, 440.0f},
    {"test mod", types::kTestMod, {}, 0.0f},
};

TEST(Shapers, OneSampleOfEachCase) {
  for (const TCase& c : kCases) {
    // Seven inputs suit the longest row, shaper 3; kernels with fewer ignore the rest.
    TBlock b(7, 2, 1);
    for (size_t i = 0; i < c.inputs.size(); ++i) b.SetInput(int(i), c.inputs[i]);
    // A value that no row expects, so a kernel that writes nothing fails instead of passing on a
    // leftover 0.
    b.Slot(0) = 123.0f;
    // The tolerance scales with the expected value, so rows expecting 0 demand exactly 0, such as
    // the level far below the table.
    EXPECT_NEAR(Render(b, c.type, 0, 1)[0], c.out, 1e-4f * std::fabs(c.out)) << c.what;  // the table's precision
  }
}

// Zero of either sign counts as positive and passes as it is.
TEST(Rectifier, KeepsTheSignOfZero) {
  TBlock b(1, 2, 1);
  for (auto [in, out, sign] : {std::tuple{-0.0f, -0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, {-3.0f, 3.0f, -1.0f}}) {
    b.SetInput(0, in);
    Render(b, types::kRectifier, 0, 1);
    EXPECT_EQ(b.Slot(0), out);
    // Equality treats -0 and 0 as the same, so only the sign bit can tell whether the input's zero
    // came through untouched.
    EXPECT_EQ(std::signbit(b.Slot(0)), std::signbit(out)) << in;
    // Slot 1 carries the sign as 1 or -1; a negative zero still reports 1, which a test of the
    // sign bit would get wrong.
    EXPECT_EQ(b.Slot(1), sign) << in;
  }
}

}  // namespace
