// The equalisers: boost handlers, a flat response at 0 dB, and the shape of boost and cut measured
// on sines.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "filtertest.h"

using namespace qv;
using namespace qv::test;

namespace {

constexpr int kPeakBoost = 54, kShelfPitch = 40, kHiBoost = 55, kLoBoost = 56;

struct TEqualiser {
  TModuleType type;
  bool linear;  // with the input F
  int boost, out, inputs;
  float rate;
};
constexpr TEqualiser kPeakTable{types::kPeak, false, kPeakBoost, 9, 1, kRate2},
    kPeakLinear{types::kPeakF, true, kPeakBoost, 6, 2, kRate6283},
    kHiShelf{types::kHiShelf, false, kHiBoost, 3, 1, kRate6283},
    kHiShelfF{types::kHiShelfF, true, kHiBoost, 3, 2, kRate6283},
    kLoShelf{types::kLoShelf, false, kLoBoost, 2, 1, kRate6283},
    kLoShelfF{types::kLoShelfF, true, kLoBoost, 2, 2, kRate6283};
constexpr TEqualiser kEqualisers[] = {kPeakTable, kHiShelf, kLoShelf, kPeakLinear, kHiShelfF, kLoShelfF};

// A mono block of the equaliser with its cutoff at `hz`, resonance 0.5 where it has one, boost `dB`.
struct TEqBlock : TBlock {
  TEqBlock(const TEqualiser& eq, double hz, float dB) : TBlock(eq.inputs, 10, 1, eq.rate) {
    SetType(eq.type);
    const bool peak = eq.boost == kPeakBoost;
    if (peak) Send(*this, eq.linear ? kFilterReson : kFilterTableReson, 0.5f);
    Send(*this, eq.linear ? kFilterPitch : peak ? kFilterTablePitch : kShelfPitch, PitchOf(hz));
    Send(*this, eq.boost, dB);
  }
};

TEST(Equalisers, ZeroDecibelsPassTheInputUnchanged) {
  for (const TEqualiser& eq : kEqualisers) {
    SCOPED_TRACE(eq.type);
    TEqBlock b(eq, 1000.0, 0.0f);
    TAudioFkt k = FamilyAudioFkt(eq.type, false);
    for (int t = 0; t < 500; ++t) {
      const float x = std::sin(0.37f * float(t)) + 0.3f * std::sin(0.011f * float(t));
      b.SetInput(0, x);
      k(b.mem);
      ASSERT_EQ(b.Slot(eq.out), x) << t;
    }
  }
}

TEST(Equalisers, HiShelfWithFBeforeAnyBoostPassesTheInput) {
  TBlock b(2, 7, 1, kRate6283);
  Send(b, kFilterPitch, 80.0f);
  b.SetInput(1, 300.0f);
  for (int t = 0; t < 100; ++t) {
    b.SetInput(0, float(t % 7) - 3.0f);
    Render(b, types::kHiShelfF, 3, 1);
    ASSERT_EQ(b.Slot(3), float(t % 7) - 3.0f);
  }
}

TEST(Equalisers, BoostHandlersSetGainAndCoefficientCaps) {
  // Peak: gain A - 1, -1 once the table reads 0 (-120.5 dB and below).
  TEqBlock peak(kPeakTable, 1000.0, -120.5f);
  EXPECT_EQ(peak.Slot(3), -1.0f);
  Send(peak, kPeakBoost, -400.0f);
  EXPECT_EQ(peak.Slot(3), -1.0f);
  Send(peak, kPeakBoost, -120.0f);
  EXPECT_GT(peak.Slot(3), -1.0f);
  Send(peak, kPeakBoost, 6.0f);
  EXPECT_NEAR(peak.Slot(3), 0.995f, 1e-3f);

  // Shelves: slot 5 caps the coefficient, 2 A at most 1.5 (high), 1 for a cut and 1.5 for a boost
  // (low).
  struct {
    TEqualiser eq;
    float dB, cap;
  } caps[] = {{kHiShelf, -12.0f, 0.5024f}, {kHiShelf, -3.0f, 1.4159f}, {kHiShelf, 6.0f, 1.5f},
              {kLoShelf, -3.0f, 1.0f},     {kLoShelf, 0.0f, 1.5f},     {kLoShelf, 12.0f, 1.5f}};
  for (const auto& c : caps) {
    SCOPED_TRACE(testing::Message() << c.eq.type << " at " << c.dB << " dB");
    TEqBlock b(c.eq, 1000.0, c.dB);
    EXPECT_NEAR(b.Slot(5), c.cap, 1e-4f);
    // The coefficient is P's frequency times the boost's scale, within the cap, whichever of P and
    // B came last; far above the audible range it reaches the cap.
    EXPECT_FLOAT_EQ(b.Slot(6), std::min(b.Slot(0) * b.Slot(4), b.Slot(5)));
    Send(b, kShelfPitch, 150.0f);
    EXPECT_EQ(b.Slot(6), b.Slot(5));
  }
}

// Gains of sines: a boost or cut reaches its full amount in its band and leaves the other end of
// the spectrum alone. The shelves turn at 200 Hz.
TEST(Equalisers, BoostAndCutWhereTheyBelong) {
  struct {
    TEqualiser eq;
    double cutoff;
    float dB;
    double hz, gain, tolerance;
  } cases[] = {
      {kHiShelf, 200.0, 12.0f, 5000.0, 3.98, 0.4},    {kHiShelf, 200.0, 12.0f, 10.0, 1.0, 0.01},
      {kHiShelfF, 200.0, -12.0f, 5000.0, 0.251, 0.05}, {kLoShelf, 200.0, 12.0f, 10.0, 3.98, 0.05},
      {kLoShelf, 200.0, 12.0f, 10000.0, 1.0, 0.05},   {kLoShelfF, 200.0, -12.0f, 10.0, 0.251, 0.01},
      {kPeakLinear, 1000.0, 12.0f, 20.0, 1.0, 0.02},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.eq.type << " at " << c.dB << " dB, " << c.hz << " Hz");
    TEqBlock b(c.eq, c.cutoff, c.dB);
    EXPECT_NEAR(SineGain(b, FamilyAudioFkt(c.eq.type, false), c.eq.out, c.hz), c.gain, c.tolerance);
  }
}

// A Peak EQ set to g dB gives g dB at P's frequency, low or high in the audible range, and a full
// cut removes at least 40 dB there. One octave either side of a 1 kHz centre it follows the
// analogue bell 1 + (A - 1) q s / (s^2 + q s + 1) with the block's q (about 1 at resonance 0.5).
TEST(Equalisers, PeakGivesItsSetGainAtTheCentreAndABellAroundIt) {
  const auto dB = [](double gain) { return 20.0 * std::log10(gain); };
  const auto bell = [](double ratio, double gain, double q) {
    const std::complex<double> s(0.0, ratio);
    return std::abs(1.0 + (gain - 1.0) * q * s / (s * s + q * s + 1.0));
  };
  for (const TEqualiser& eq : {kPeakTable, kPeakLinear})
    for (double centre : {50.0, 1000.0, 5000.0, 15000.0})
      for (float set : {12.0f, -12.0f}) {
        SCOPED_TRACE(testing::Message() << eq.type << " at " << centre << " Hz, " << set << " dB");
        TEqBlock b(eq, centre, set);
        EXPECT_NEAR(dB(SineGain(b, FamilyAudioFkt(eq.type, false), eq.out, centre)), set, 0.1);
        TEqBlock cut(eq, centre, -200.0f);
        EXPECT_LT(dB(SineGain(cut, FamilyAudioFkt(eq.type, false), eq.out, centre)), -40.0);
        if (centre != 1000.0) continue;
        for (double ratio : {0.5, 2.0}) {
          TEqBlock side(eq, centre, set);
          const double expected = bell(ratio, std::pow(10.0, set / 20.0), side.Slot(4));
          EXPECT_NEAR(dB(SineGain(side, FamilyAudioFkt(eq.type, false), eq.out, centre * ratio)), dB(expected), 0.1)
              << "at " << ratio << " x the centre";
        }
      }
}

}  // namespace
