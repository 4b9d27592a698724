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

struct TCase {
  const char* what;
  int type;
  std::vector<float> inputs;  // by audio input number
  float out;
};

const TCase kCases[] = {
    {"saturator at 4", 61, {4.0f}, 2.0f},
    {"saturator above 4", 61, {9.0f}, 2.0f},
    {"saturator at -4", 61, {-4.0f}, -2.0f},
    {"saturator below -4", 61, {-7.0f}, -2.0f},
    {"saturator curve", 61, {2.0f}, 1.5f},
    {"saturator curve below 0", 61, {-2.0f}, -1.5f},
    {"clipper within", 57, {0.3f, 1.0f, -1.0f}, 0.3f},
    {"clipper below", 57, {-2.0f, 1.0f, -1.0f}, -1.0f},
    {"clipper Min above Max, above Max", 57, {0.9f, 0.5f, 0.8f}, 0.5f},
    {"clipper Min above Max, below Max", 57, {0.2f, 0.5f, 0.8f}, 0.8f},
    {"mod. clipper inverts at M < 0", 58, {-0.5f, 0.2f}, -0.2f},
    {"mod. clipper inverts and limits", 58, {-0.5f, -0.9f}, 0.5f},
    {"mod. clipper limits", 58, {0.5f, 0.9f}, 0.5f},
    {"mod. clipper at M = 0", 58, {0.0f, 0.7f}, 0.0f},
    {"mirror 1", 59, {1.5f, 1.0f}, 0.5f},
    {"mirror 2 above", 60, {1.5f, 1.0f, -1.0f}, 0.5f},
    {"mirror 2 below", 60, {-1.5f, 1.0f, -1.0f}, -0.5f},
    {"mirror 2 folds once", 60, {3.5f, 1.0f, -1.0f}, -1.5f},
    {"chopper on", 56, {1.0f, 0.5f, 0.25f}, 0.125f},
    {"chopper off", 56, {0.0f, 0.5f, 0.25f}, 0.5f},
    {"shaper 1 above", 62, {1.0f, 0.5f, 0.5f}, 0.75f},
    {"shaper 1 below", 62, {0.2f, 0.5f, 0.5f}, 0.2f},
    {"shaper 2 above", 63, {1.0f, 0.5f, 0.5f, -0.5f, 0.5f}, 0.75f},
    {"shaper 2 below", 63, {-1.0f, 0.5f, 0.5f, -0.5f, 0.5f}, -0.75f},
    {"shaper 3 above", 64, {1.0f, 0.5f, 0.5f, -0.5f, 0.5f, 2.0f, 3.0f}, 1.5f},
    {"shaper 3 below", 64, {-1.0f, 0.5f, 0.5f, -0.5f, 0.5f, 2.0f, 3.0f}, -2.25f},
    {"parabolic", 66, {2.0f, 1.0f, 0.5f}, 4.0f},
    {"cubic", 67, {2.0f, 1.0f, 0.0f, 1.0f}, 10.0f},
    {"relay 1 on", 76, {1.0f, 0.3f}, 0.3f},
    {"relay 1 off", 76, {0.0f, 0.3f}, 0.0f},
    {"relay 2 off", 77, {-1.0f, 0.3f, 0.6f}, 0.6f},
    {"exp level of 0 dB", 75, {0.0f}, 1.0f},
    {"exp level of -20 dB", 75, {-20.0f}, 0.1f},
    {"exp level far below the table", 75, {-1000.0f}, 0.0f},
    {"exp pitch of 69", 103, {69.0f}, 440.0f},
    {"test mod", 129, {}, 0.0f},
};

TEST(Shapers, OneSampleOfEachCase) {
  for (const TCase& c : kCases) {
    TBlock b(7, 2, 1);
    for (size_t i = 0; i < c.inputs.size(); ++i) b.SetInput(int(i), c.inputs[i]);
    b.Slot(0) = 123.0f;
    EXPECT_NEAR(Render(b, c.type, 0, 1)[0], c.out, 1e-4f * std::fabs(c.out)) << c.what;  // the table's precision
  }
}

// Zero of either sign counts as positive and passes as it is.
TEST(Rectifier, KeepsTheSignOfZero) {
  TBlock b(1, 2, 1);
  for (auto [in, out, sign] : {std::tuple{-0.0f, -0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, {-3.0f, 3.0f, -1.0f}}) {
    b.SetInput(0, in);
    Render(b, 119, 0, 1);
    EXPECT_EQ(b.Slot(0), out);
    EXPECT_EQ(std::signbit(b.Slot(0)), std::signbit(out)) << in;
    EXPECT_EQ(b.Slot(1), sign) << in;
  }
}

}  // namespace
