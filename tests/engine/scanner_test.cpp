// The Scanner's crossfade along its inputs, with and without wrap, and the level meter's peak.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "engine/audioloop.h"
#include "kernel_fixture.h"

using namespace qv;
using namespace qv::test;

namespace {

// Input k (from 0) carries k + 1, so a result names the inputs it mixed.
float ScanAt(int quality, float pos, int voices = 1, int voice = 0) {
  TBlock b(9, 1, voices);
  b.SetType(types::kScanner);
  b.module.SetQuality(quality);
  for (int k = 0; k < 8; ++k) b.SetInput(1 + k, float(k + 1));
  // Only the voice under test gets the position, so a poly kernel that read another voice's input
  // would show.
  b.SetInput(0, voice, pos);
  const TKernelQuery query = QueryOf(types::kScanner, b.mem);
  (voices > 1 ? GetPolyAudioFkt(query) : GetMonoAudioFkt(query))(b.mem);
  return b.Slot(0, voice);
}

TEST(Scanner, FadesOutBeyondTheEndsWithoutWrap) {
  // Position 7.5 is half of the last input, 8 * 0.5 = 4, as nothing follows it to fade in. NaN
  // gives silence.
  for (auto [pos, out] : {std::pair{-0.5f, 0.5f}, {-1.5f, 0.0f}, {0.0f, 1.0f}, {3.25f, 4.25f}, {7.5f, 4.0f},
                          {8.0f, 0.0f}, {1e30f, 0.0f}, {NAN, 0.0f}}) {
    EXPECT_FLOAT_EQ(ScanAt(0, pos), out) << pos;
    EXPECT_FLOAT_EQ(ScanAt(0, pos, 5, 3), out) << pos;
  }
}

TEST(Scanner, WrapsRoundTheRingOfInputs) {
  // Here 7.5 mixes the last input with the first: 4 + 0.5 = 4.5. -8.5 wraps to the same place, and
  // 1e30, a multiple of 8 as a float, wraps to 0. Infinity has no place on the ring and gives 0.
  for (auto [pos, out] : {std::pair{7.5f, 4.5f}, {-0.25f, 0.25f * 8 + 0.75f}, {8.0f, 1.0f}, {9.5f, 2.5f},
                          {-8.5f, 4.5f}, {1e30f, 1.0f}, {INFINITY, 0.0f}}) {
    EXPECT_FLOAT_EQ(ScanAt(1, pos), out) << pos;
    EXPECT_FLOAT_EQ(ScanAt(3, pos, 5, 2), out) << pos;
  }
}

TEST(LevelMeter, KeepsTheLargestSquareUntilRead) {
  TBlock b(1, 2, 1);
  for (float x : {0.5f, -0.8f, 0.1f}) {
    b.SetInput(0, x);
    Render(b, types::kLevelMeter, 1, 1);
  }
  // The square of -0.8; the quieter 0.1 after it must not lower the peak.
  EXPECT_FLOAT_EQ(b.Slot(1), 0.64f);
}

}  // namespace
