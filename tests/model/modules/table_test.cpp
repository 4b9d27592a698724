/*
 * Exercises the table of cells behind the table modules: reading values, resizing, editing
 * regions, copying, colouring and sharing by file path. Most tests build a single row, run one
 * edit and compare the whole row, so a change outside the region shows up too. Edits take a region
 * as start and size and report whether they were carried out. Tables made with new are not deleted
 * by the tests; the fixture releases those still left at the end.
 */
#include "model/modules/table.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv {
namespace {

// Writes one cell at a time with FillRegion, whose arguments are value, column, width, row and
// height. The table must already be wide enough, as fills past the edge are refused.
void SetRow(TRealArray& t, int row, std::vector<float> values)
{
    for (int x = 0; x < int(values.size()); ++x)
        t.FillRegion(values[x], x, 1, row, 1);
}

std::vector<float> Row(const TRealArray& t, int row)
{
    return std::vector<float>(t.Cells().Row(row), t.Cells().Row(row) + t.GetWidth());
}

struct TableTest : ::testing::Test {
    // MakeRow hands out references to heap tables that no test deletes, so they are all released
    // here.
    ~TableTest() override { ReleaseAllTables(); }
    TRealArray& MakeRow(std::vector<float> values)
    {
        auto* t = new TRealArray;
        EXPECT_TRUE(t->Resize(int(values.size()), 1));
        SetRow(*t, 0, values);
        return *t;
    }
};

TEST_F(TableTest, ReadsClippedOrWrappedWithOrWithoutInterpolation)
{
    TRealArray& t = MakeRow({0, 1, 2, 3});
    struct Case { float x; int interpolation; bool clip; float value; };
    // With four columns, 3.5 clipped stops at the last cell, 3. Wrapped, it lies halfway between
    // the last cell and the first, which gives 1.5, and -0.5 wraps to the same place.
    for (Case c : {Case{1.5f, 1, true, 1.5f}, {3.5f, 1, true, 3.0f}, {3.5f, 1, false, 1.5f},
                   {-1.0f, 0, false, 3.0f}, {-0.5f, 1, false, 1.5f}, {-5.0f, 0, true, 0.0f}})
        EXPECT_FLOAT_EQ(t.GetValue(c.x, 0, c.interpolation, c.clip), c.value) << c.x << " clip " << c.clip;
}

TEST_F(TableTest, MapsColumnsByTheModuleSettings)
{
    TRealArray& t = MakeRow({0, 1, 2, 3});
    TArrayModParams wrapX(nullptr);
    wrapX.SetInterpolation(1);
    TArrayModParams clip(nullptr);
    clip.SetClip(1);
    EXPECT_FLOAT_EQ(t.MapColumn(4.25f, wrapX), 0.25f);
    EXPECT_FLOAT_EQ(t.MapColumn(4.25f, clip), 3.0f);
    // A whole negative width must land on column 0 and not on 4, which would be one past the end.
    EXPECT_FLOAT_EQ(t.MapColumn(-4.0f, wrapX), 0.0f);
}

TEST_F(TableTest, ResizeRefusesSizesThatAreNotPositiveAndKeepsTheCells)
{
    TRealArray& t = MakeRow({5, 6});
    // Checking only the product would not do: -2 times -3 gives a positive 6, and 0x10000 squared
    // is 2^32, which is 0 in 32 bits.
    for (auto [w, h] : {std::pair{0, 3}, {-2, -3}, {3, -1}, {0x10000, 0x10000}})
        EXPECT_FALSE(t.Resize(w, h)) << w << " x " << h;
    EXPECT_EQ(Row(t, 0), (std::vector<float>{5, 6}));
    ASSERT_TRUE(t.Resize(3, 2));
    EXPECT_EQ(t.XUnits().GetRange(), 3.0f);
    EXPECT_EQ(t.YUnits().GetRange(), 2.0f);
}

TEST_F(TableTest, RotatesARegionCyclically)
{
    TRealArray& t = MakeRow({1, 2, 3, 4});
    // A positive shift moves cells to the right and the last one comes in at the front. The shift
    // of -2 below moves them left by two.
    ASSERT_TRUE(t.RotateRegion(0, 4, 1, 0, 1, 0));
    EXPECT_EQ(Row(t, 0), (std::vector<float>{4, 1, 2, 3}));
    ASSERT_TRUE(t.RotateRegion(0, 4, -2, 0, 1, 0));
    EXPECT_EQ(Row(t, 0), (std::vector<float>{2, 3, 4, 1}));
    EXPECT_FALSE(t.RotateRegion(4, 1, 1, 0, 1, 0)); // x = width
    EXPECT_FALSE(t.RotateRegion(0, 0, 1, 0, 1, 0)); // nothing to rotate
}

TEST_F(TableTest, ScalesAcrossTheColumnsOfARegion)
{
    TRealArray& t = MakeRow({1, 1, 1, 1, 1});
    t.SetModified(false);
    // Factors of 1 at both ends change no cell, so the call succeeds without marking the table as
    // modified.
    ASSERT_TRUE(t.ScaleRegion(1, 1, 0, 5, 0, 1));
    EXPECT_FALSE(t.IsModified());
    // The factor runs evenly from 0 at the first column to 1 at the last, in steps of 0.25 over
    // five columns.
    ASSERT_TRUE(t.ScaleRegion(0, 1, 0, 5, 0, 1));
    EXPECT_EQ(Row(t, 0), (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1}));
    EXPECT_TRUE(t.IsModified());
}

TEST_F(TableTest, DrawsRampsSnappedToTheStep)
{
    TRealArray& t = MakeRow({9, 9, 9, 9, 9});
    t.DrawRamp(0, 0, 4, 1, 0, 0);
    EXPECT_EQ(Row(t, 0), (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1}));
    t.SetStep(0.5f);
    t.DrawRamp(0, 0, 4, 1, 0, 1);
    // The plain ramp has 0.25 and 0.75 here. Both lie halfway between steps of 0.5 and go up, to
    // 0.5 and 1.
    EXPECT_EQ(Row(t, 0), (std::vector<float>{0, 0.5f, 0.5f, 1, 1}));
    t.DrawRamp(6, 2, 5, 3, -1, 0); // columns and row wrap: 1 := 2, 0 := 3
    EXPECT_EQ(Row(t, 0), (std::vector<float>{3, 2, 0.5f, 1, 1}));
}

TEST_F(TableTest, MirrorsAreCutToTheTableAndFillsAreBoundToIt)
{
    TRealArray& t = MakeRow({1, 2, 3, 4});
    EXPECT_FALSE(t.FillRegion(0, 4, 1, 0, 1));
    // Columns 2 to 4 would reach one past the edge. A fill refuses such a region as a whole,
    // whereas the mirror below cuts 100 columns to 3 and 5 rows to 1.
    EXPECT_FALSE(t.FillRegion(0, 2, 3, 0, 1));
    ASSERT_TRUE(t.MirrorX(1, 100, 0, 5));
    EXPECT_EQ(Row(t, 0), (std::vector<float>{1, 4, 3, 2}));
}

TEST_F(TableTest, CopiesARegionWithItsSettingsAndPastesItBack)
{
    TRealArray& t = MakeRow({1, 2, 3, 4});
    t.SetRange(-1, 5);
    t.SetFileName(MakeStr("/t/a.ovt"));
    std::unique_ptr<TRealArray> copy = t.CopyRegion(1, 2, 0, 1);
    ASSERT_TRUE(copy);
    EXPECT_EQ(Row(*copy, 0), (std::vector<float>{2, 3}));
    EXPECT_EQ(copy->GetMinimum(), -1.0f);
    EXPECT_EQ(copy->GetFileName().Std(), "/t/a.ovt");
    // Range and file name come along with the copy, but the X units follow the copied width of 2
    // and not the source's 4.
    EXPECT_EQ(copy->XUnits().GetRange(), 2.0f);
    // Pasting starts at column 3, so only the first copied cell, 2, fits.
    ASSERT_TRUE(t.CopyFrom(*copy, 3, 0, 0, 0)); // cut at the right edge
    EXPECT_EQ(Row(t, 0), (std::vector<float>{1, 2, 3, 2}));
    EXPECT_FALSE(t.CopyRegion(0, 0, 0, 1));
}

TEST_F(TableTest, CellsHoldingTheDefaultShowTheEmptyColour)
{
    TRealArray& t = MakeRow({0.5f, 0, 1, 0.25f});
    t.SetDefault(0.5f);
    t.UpdateDisplayColours();
    // The default is tested before the ramp: 0.5 would otherwise get a colour from the middle.
    EXPECT_EQ(t.GetCellColour(0, 0), t.GetEmptyColour());
    EXPECT_EQ(t.GetCellColour(1, 0), t.GetLowColour());
    EXPECT_EQ(t.GetCellColour(2, 0), t.GetHighColour());
    // 0.25 lies a quarter of the way up: 0x3F is 63, about a quarter of 255, and 0xBF is 191,
    // about three quarters.
    EXPECT_EQ(t.GetCellColour(3, 0), 0xFF3F00BFu); // entry 128 of the ramp
    EXPECT_EQ(t.GetCellColour(9, 0), t.GetEmptyColour());
}

TEST_F(TableTest, TablesAreSharedByPathUntilTheLastUserLeaves)
{
    int a = 0, b = 0;
    // The addresses of two integers serve as distinct users. The table may compare these pointers
    // but must not look behind them.
    auto* moduleA = reinterpret_cast<TSModul*>(&a);
    auto* moduleB = reinterpret_cast<TSModul*>(&b);
    auto* t = new TRealArray;
    t->SetFileName(MakeStr("/t/shared.ovt"));
    EXPECT_EQ(FindTableByPath(MakeStr("/t/shared.ovt")), t);
    EXPECT_EQ(FindTableByPath(TStr()), nullptr);
    t->AddUser(moduleA);
    t->AddUser(moduleB);
    // Adding the same module again does not count twice, so a single RemoveUser ends its use.
    t->AddUser(moduleA);
    EXPECT_EQ(t->GetUserCount(), 2);
    t->RemoveUser(moduleA);
    EXPECT_EQ(FindTableByPath(MakeStr("/t/shared.ovt")), t);
    t->RemoveUser(moduleB);
    // The last user has left, so the path finds nothing any more. The test does not touch t after
    // this.
    EXPECT_EQ(FindTableByPath(MakeStr("/t/shared.ovt")), nullptr);
}

} // namespace
} // namespace qv
