/*
 * Checks that window records notice real changes: Set loads values and leaves the record unmarked,
 * and a setter marks it when the new value differs from the stored one.
 */
#include "base/wndproperty.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(WindowRecords, SettersMarkTheRecordOnlyWhenAValueChangesAndSetClearsTheMark)
{
    TToolWndProperty tool;
    tool.Set(1, 50, 100, 1, kDockTop, -2, -2);
    EXPECT_FALSE(tool.IsModified());
    tool.SetFloatPos({50, 100});
    tool.SetDockSide(kDockTop);
    EXPECT_FALSE(tool.IsModified());
    // One differing coordinate is enough: x stays -2 while y changes.
    tool.SetDockPos({-2, 7});
    EXPECT_TRUE(tool.IsModified());
    EXPECT_EQ(tool.GetDockPos().y, 7);

    TWndProperty main;
    main.Set(1, 0, 50, 50, 0, 0, 1000, 800, -1);
    EXPECT_FALSE(main.IsModified());
    EXPECT_EQ(main.GetMaxPosition().x, -1);
    EXPECT_EQ(main.GetExtra(), -1);
    main.SetRect({0, 0, 1000, 800});
    EXPECT_FALSE(main.IsModified());
    main.SetRect({0, 0, 1000, 801});
    EXPECT_TRUE(main.IsModified());
}
