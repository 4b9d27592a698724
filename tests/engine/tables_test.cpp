/*
 * Checks the shared pitch and sine tables entry by entry, then the conversions that read them,
 * with inputs that lie outside the pitch table too. Exact comparisons mark results that must come
 * out without error; EXPECT_NEAR leaves room for interpolation.
 */
#include "engine/tables.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qv;

TEST(Tables, PitchTableSpansFortyOctavesAroundOne)
{
    const TSharedTables& t = gSharedTables;
    EXPECT_EQ(t.pitch[kPitchCentre], 1.0f);
    EXPECT_EQ(t.pitch[0], std::ldexp(1.0f, -20));
    EXPECT_EQ(t.pitch[kPitchEntries - 1], std::ldexp(1.0f, 20));
    // Sixty entries make an octave, so a semitone spans five.
    EXPECT_EQ(t.pitch[kPitchCentre + 60], 2.0f);
    EXPECT_EQ(t.pitchSlopes[10], t.pitch[11] - t.pitch[10]);
}

TEST(Tables, PitchLookupConversions)
{
    EXPECT_NEAR(MidiPitchToHz(69.0f), 440.0f, 0.01f);
    EXPECT_NEAR(MidiPitchToHz(0.0f), 8.1758f, 0.001f);
    // Far above the table the result stays at the last entry, 2^20.
    EXPECT_EQ(MidiPitchToHz(1.0e6f), 1048576.0f);
    EXPECT_NEAR(SemitonesToRatio(12.0f), 2.0f, 1e-6f);
    EXPECT_NEAR(SemitonesToRatio(7.0f), std::exp2(7.0f / 12.0f), 2e-5f);
    EXPECT_EQ(DecibelToGain(0.0f), 1.0f);
    EXPECT_NEAR(DecibelToGain(-60.0f), 0.001f, 1e-6f);
    // Envelope times are logarithmic: 0 is 1 ms, a rate of 1000 per second, and 60 is 1 s.
    EXPECT_NEAR(EnvTimeToRate(0.0f), 1000.0f, 0.05f);
    EXPECT_NEAR(EnvTimeToRate(60.0f), 1.0f, 1e-4f);
    EXPECT_NEAR(HoldTimeToSeconds(60.0f), 1.0f, 1e-4f);
}

TEST(Tables, PitchLookupBelowTheTableGivesTheFloor)
{
    // The lowest entry, 2^-20, is about -120 dB; below it the floor argument is returned, 0 by
    // default.
    EXPECT_EQ(DecibelToGain(-200.0f), 0.0f);
    EXPECT_EQ(DecibelToGain(-200.0f, 0.25f), 0.25f);
    EXPECT_EQ(DecibelToGain(-1.0e30f), 0.0f);
    EXPECT_EQ(DecibelToGain(std::nanf("")), 0.0f);
}

TEST(Tables, SineTableAndLookup)
{
    const TSharedTables& t = gSharedTables;
    EXPECT_EQ(t.sine[0], 0.0f);
    EXPECT_EQ(t.sine[64], 1.0f);
    EXPECT_EQ(t.sine[192], -1.0f);
    EXPECT_EQ(t.sineSlopes[kSineEntries - 1], t.sineSlopes[0]);
    EXPECT_EQ(SineLookup(64.0f), 1.0f);
    EXPECT_NEAR(SineLookup(32.0f), std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(SineLookup(255.7f), std::sin(255.7f * 2.0f * 3.14159265f / 256.0f), 2e-4f);
}
