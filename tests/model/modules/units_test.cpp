/*
 * Checks how a position is turned into text in the chosen unit, and that tempo, samples per tick
 * and beat count follow when one of them is set.
 */
#include "model/modules/units.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TParamUnitsParams Units(int unit, float range)
{
    TParamUnitsParams u;
    u.SetRange(range);
    EXPECT_TRUE(u.SetUnit(unit));
    return u;
}

TEST(Units, FormatsPositionsInEachUnit)
{
    EXPECT_EQ(TParamUnitsParams().FormatValue(0.5f, false).Std(), "0");
    // With a range of 101 the last position is 100, so position 50 is 50 / 100 = 0.5.
    EXPECT_EQ(Units(1, 101).FormatValue(50, true).Std(), "0.5");
    EXPECT_EQ(Units(4, 101).FormatValue(50, true).Std(), "50 %");
    EXPECT_EQ(Units(2, 1).FormatValue(48, false).Std(), "1000 ms");
}

TEST(Units, FormatsTempoTicksAsBarsBeatsAndTicks)
{
    TParamUnitsParams u = Units(3, 1);
    for (auto [cells, text] : {std::pair{0.0f, "1:1:0"}, {24.0f, "1:2:0"}, {96.0f, "2:1:0"}, {-1.0f, "1:1:-1"}})
        EXPECT_EQ(u.FormatValue(cells, false).Std(), text) << cells;
}

TEST(Units, KeepsTempoTicksAndRateLinked)
{
    TParamUnitsParams u;
    u.SetTempo(60);
    EXPECT_FLOAT_EQ(u.GetSamplesPerTick(), 2.0f);
    u.SetSamplesPerTick(0);
    EXPECT_FLOAT_EQ(u.GetSamplesPerTick(), 0.001f);
    u.SetSamplesPerTick(1);
    EXPECT_FLOAT_EQ(u.GetTempo(), 120.0f);
    u.SetRange(96);
    EXPECT_FLOAT_EQ(u.GetNumberOfBeats(), 4.0f);
    // Two beats of 24 ticks over a range of 96 give 2 samples per tick, hence tempo 120 / 2 = 60.
    u.SetNumberOfBeats(2);
    EXPECT_FLOAT_EQ(u.GetTempo(), 60.0f);
}

} // namespace
} // namespace qv
