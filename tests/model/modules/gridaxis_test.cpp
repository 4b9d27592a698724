/*
 * Checks the arithmetic of grid levels and view ranges on plain values, with no module tree or
 * window. The grid tests cover which levels lie far enough apart to be drawn on an axis and how
 * values snap to the lines around them. The range tests cover how a requested scale, marker,
 * position or anchor is held to its limits, and that the setters report a change only when the
 * applied value moved.
 */
#include "model/modules/viewparams.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

TViewRange AxisOf(float pixelsPerUnit)
{
    TViewRange axis;
    axis.mPixelsPerUnit = pixelsPerUnit;
    return axis;
}

} // namespace

TEST(GridParams, LevelsCloserThanFourPixelsAreNotDrawn)
{
    TGridParams grid;
    grid.mOn = 1;
    const TViewRange axis = AxisOf(1.5f);
    EXPECT_FLOAT_EQ(grid.GetSpacing(3), 8.0f);
    EXPECT_EQ(grid.GetSpacing(4), 0.0f);
    EXPECT_EQ(grid.IsLevelVisible(0, axis), 0);
    // Four pixels are 4 / 1.5 = 2.67 units on this axis: the lines of level 1 lie closer together
    // than that, those of level 2 do not.
    EXPECT_EQ(grid.IsLevelVisible(1, axis), 0);
    EXPECT_EQ(grid.IsLevelVisible(2, axis), 1);
    EXPECT_EQ(grid.FindFinestLevel(axis), 2);
    // Even the 8 units of level 3 are only 0.8 pixels here, so no level qualifies and the answer
    // is -1.
    EXPECT_EQ(grid.FindFinestLevel(AxisOf(0.1f)), -1);

    grid.mOn = 0;
    // At this scale level 3 would be 800 pixels apart, so only the off switch can hide it.
    EXPECT_EQ(grid.FindFinestLevel(AxisOf(100.0f)), -1);
    EXPECT_EQ(grid.IsLevelVisible(3, AxisOf(100.0f)), 0);
}

TEST(GridParams, SnapsToTheLinesAroundAValueOnBothSidesOfTheOffset)
{
    TGridParams grid;
    grid.SetUnit(2.0f);
    grid.mOffset = 1.0f;
    struct TCase {
        float x, down, up;
    };
    // Lines at ..., -5, -3, -1, 1, 3, 5, 7, 9.
    const TCase cases[] = {{7.5f, 7.0f, 9.0f}, {7.0f, 7.0f, 9.0f}, {1.0f, 1.0f, 3.0f},  {0.0f, -1.0f, 1.0f},
                           {-1.0f, -1.0f, 1.0f}, {-2.0f, -3.0f, -1.0f}, {-3.0f, -3.0f, -1.0f}, {-4.5f, -5.0f, -3.0f}};
    for (const TCase& c : cases) {
        // Snapping down goes toward minus infinity, not toward zero: -2 lies 1.5 units below the
        // offset, which rounds to -2 units and gives 1 - 4 = -3. A value on a line stays there
        // going down but moves to the next line going up, as 7 does to 9.
        EXPECT_FLOAT_EQ(grid.SnapDown(0, c.x), c.down) << c.x;
        EXPECT_FLOAT_EQ(grid.SnapUp(0, c.x), c.up) << c.x;
    }

    // A negative unit is stored as 0. With no spacing there are no lines, and both snaps return 0,
    // not the offset of 1.
    grid.SetUnit(-3.0f);
    EXPECT_EQ(grid.GetUnit(), 0.0f);
    EXPECT_EQ(grid.SnapDown(0, 7.5f), 0.0f);
    EXPECT_EQ(grid.SnapUp(1, 7.5f), 0.0f);
    grid.SetMultiplier(1, -2);
    EXPECT_EQ(grid.GetMultiplier(1), 0);
}

TEST(ViewRange, ScaleAndMarkerTellWhetherThePictureChanged)
{
    TViewRange axis;
    axis.SetPixelLength(200);
    axis.SetScaleLimits(10.0f, 1000.0f);
    EXPECT_EQ(axis.SetScale(100.0f), 1);
    EXPECT_FLOAT_EQ(axis.mPixelsPerUnit, 2.0f);
    EXPECT_FLOAT_EQ(axis.mUnitsPerPixel, 0.5f);
    EXPECT_EQ(axis.SetScale(100.0f), 0);
    // The request of 1 is raised to the lower limit of 10. That differs from the 100 applied
    // before, so it counts as a change.
    EXPECT_EQ(axis.SetScale(1.0f), 1);
    EXPECT_FLOAT_EQ(axis.mAppliedWidth, 10.0f);

    axis.SetLimits(0.0f, 50.0f);
    EXPECT_EQ(axis.SetMarker(80.0f), 1);
    EXPECT_FLOAT_EQ(axis.mAppliedPosition, 50.0f);
    // Both 80 and 60 are held to 50, so the second call moves nothing. The result compares applied
    // positions, not requested ones.
    EXPECT_EQ(axis.SetMarker(60.0f), 0);
}

TEST(ViewRange, ClampKeepsTheWholeWindowInsideTheLimits)
{
    TViewRange axis;
    axis.SetLimits(0.0f, 100.0f);
    axis.mWidth = 10.0f;
    // With the clamp on, half the width of 10 is kept free at each limit, so 2 becomes 5 and 99
    // becomes 95. With it off, only the position itself is limited and the window may reach past
    // the limits.
    for (auto [clamp, low, high] : {std::tuple{1, 5.0f, 95.0f}, std::tuple{0, 2.0f, 99.0f}}) {
        axis.mClamp = clamp;
        axis.SetPosition(2.0f);
        EXPECT_FLOAT_EQ(axis.mPosition, low);
        axis.SetPosition(99.0f);
        EXPECT_FLOAT_EQ(axis.mPosition, high);
    }

    axis.mClamp = 0;
    axis.SetPosition(50.0f);
    // The window runs from 45 to 55. Moving one edge leaves the other in place, so the width grows
    // to 15 here and to 20 after SetEnd.
    axis.SetStart(40.0f);
    EXPECT_FLOAT_EQ(axis.GetStart(), 40.0f);
    EXPECT_FLOAT_EQ(axis.GetEnd(), 55.0f);
    axis.SetEnd(60.0f);
    EXPECT_FLOAT_EQ(axis.GetStart(), 40.0f);
    EXPECT_FLOAT_EQ(axis.GetEnd(), 60.0f);
}

TEST(ViewRange, AnchorIsLimitedAndShowAllStartsAtTheMinimum)
{
    TViewRange axis;
    axis.SetPixelLength(300);
    axis.SetAnchor(1.5f);
    EXPECT_EQ(axis.mAnchor, 1.0f);
    EXPECT_EQ(axis.mAnchorPixel, 300.0f);
    axis.SetAnchor(0.5f);

    axis.ShowAll();
    EXPECT_EQ(axis.mAutomatic, 0);
    EXPECT_FLOAT_EQ(axis.mWidth, 1e10f);
    // The position goes to the lower end of the range and not to its middle at 0, although the
    // anchor is back at 0.5.
    EXPECT_FLOAT_EQ(axis.mPosition, -5e9f);
}
