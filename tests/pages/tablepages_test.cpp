/*
 * Tests the tabs of a table module's properties: creating, resizing, renaming and releasing its
 * table, and storing its function, appearance and grid settings. Tests bring a tab to the front,
 * work its controls, and compare the module, its table and its view parameters with what the page
 * then shows. Much of it concerns refused input, where the old value must stay both in the data
 * and in the field. The table can be replaced or dropped by a click, so its pointer is fetched
 * again after such steps.
 */
#include "frame/screenshot.h"
#include "model/modules/table.h"
#include "model/modules/viewparams.h"
#include "pagesfixture.h"

#include <gtest/gtest.h>

#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>

using namespace qv;
using namespace qv::test;

namespace {

// The values are positions in the tab row; position 1 is the Info tab, which these tests do not
// open.
enum TableTab { kFunctionTab = 0, kTableAppearanceTab = 2, kTableTab = 3, kGridTab = 4 };

struct TablePages : PagesTest {
    TablePages() : module(Add(types::kEventTable)) {}

    // Use the page returned here for the tab's controls: Show opens the properties, and Front then
    // picks the tab.
    TPrpPage& ShowTab(TSModul* m, int tab)
    {
        Show(m);
        return Front(tab);
    }
    // Null while the module has no table.
    TRealArray* Table() const { return module->mpTable.load(); }
    // A width × height table of the module whose cell (c, r) holds 10 r + c.
    TRealArray& MakeTable(int width, int height)
    {
        // The table is made through the page itself, as a user would. The size must differ from
        // the present one, since the button that applies it is disabled when they are equal.
        TPrpPage& page = ShowTab(module, kTableTab);
        Type(page, 3631, std::to_string(width).c_str());
        Type(page, 3632, std::to_string(height).c_str());
        Click(page, 3592);
        TRealArray& table = *Table();
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c)
                table.FillRegion(float(10 * r + c), c, 1, r, 1);
        return table;
    }
    static bool Enabled(TPrpPage& page, int id) { return Control<QWidget>(page, id)->isEnabled(); }
    TArrayViewParams& Params() const { return *dynamic_cast<TArrayViewParams*>(module->mpViewParams.get()); }

    TSModul* module;
    TAnswers answers;
};

} // namespace

TEST_F(TablePages, AModuleWithoutATableGetsOneOfTheTypedSize)
{
    TPrpPage& page = ShowTab(module, kTableTab);
    EXPECT_EQ(Tabs(), (std::vector<std::string>{"Function", "Info", "Appearance", "Table", "Grid"}));
    // These controls describe an existing table, so they stay off without one; the size fields
    // stay on because a new table starts from them.
    for (int id : {3630, 3639, 3591, 3640, 3641, 3643, 3653, 3750, 3751, 3752, 3654, 3655, 3656, 3637, 3658})
        EXPECT_FALSE(Enabled(page, id)) << id;
    for (int id : {3590, 3593, 3631, 3632})
        EXPECT_TRUE(Enabled(page, id)) << id;

    Type(page, 3631, "16");
    Type(page, 3632, "0");
    EXPECT_FALSE(Enabled(page, 3592)) << "no table of no rows";
    Type(page, 3632, "8");
    EXPECT_TRUE(Enabled(page, 3592));
    Click(page, 3592);
    ASSERT_NE(Table(), nullptr);
    EXPECT_EQ(Table()->GetWidth(), 16);
    EXPECT_EQ(Table()->GetHeight(), 8);
    EXPECT_EQ(Table()->GetUserCount(), 1);
    // The far corner is read to show that the table reaches its full size and that new cells hold
    // the default value.
    EXPECT_EQ(Table()->Cells().At(15, 7), Table()->GetDefault());
    EXPECT_EQ(Text(page, 3639), "1");
    EXPECT_FALSE(Enabled(page, 3592)) << "the size shown is the table's";
    SaveScreenshot(page.PageWindow().Widget()->grab().toImage(), "page-table");
}

TEST_F(TablePages, ResizingKeepsTheCellsBothSizesShare)
{
    MakeTable(4, 4);
    TPrpPage& page = ShowTab(module, kTableTab);
    Type(page, 3631, "8");
    Type(page, 3632, "2");
    Click(page, 3592);
    const TRealArray& table = *Table();
    ASSERT_EQ(table.GetWidth(), 8);
    ASSERT_EQ(table.GetHeight(), 2);
    // Cells keep their column and row, not their place in memory: (3, 1) still holds 13, while (4,
    // 1) is new and gets the default. The old rows 2 and 3 are gone.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(table.Cells().At(c, r), c < 4 ? float(10 * r + c) : table.GetDefault()) << c << "," << r;
}

TEST_F(TablePages, ValuesOutsideTheirRulesAreKeptOut)
{
    TRealArray& table = MakeTable(4, 1);
    table.SetRange(0.0f, 1.0f);
    TPrpPage& page = ShowTab(module, kTableTab);
    struct TCase {
        const char* min;
        const char* max;
        const char* step;
        float minimum, maximum, stepKept;
    };
    // The table is not reset between cases, so each starts from what the last one left. In the
    // second, 5 never becomes the minimum, while 3 replaces the maximum of 1. In the third the
    // range is -2 to 3, five wide, so a step of 9 is refused and 0.5 stays.
    for (const TCase& c : {TCase{"1", "1", "0.5", 0.0f, 1.0f, 0.5f},   // min at max stays
                           TCase{"5", "3", "0.5", 0.0f, 3.0f, 0.5f},   // 3 is not above 5: the old max goes
                           TCase{"-2", "3", "9", -2.0f, 3.0f, 0.5f}}) { // a step beyond the range
        Type(page, 3641, c.min);
        Type(page, 3640, c.max);
        Enter(page, 3643, c.step);
        EXPECT_EQ(table.GetMinimum(), c.minimum) << c.min << " " << c.max;
        EXPECT_EQ(table.GetMaximum(), c.maximum) << c.min << " " << c.max;
        EXPECT_EQ(table.GetStep(), c.stepKept) << c.step;
        EXPECT_EQ(Text(page, 3641), std::to_string(int(c.minimum))) << "the kept value is shown";
    }
}

TEST_F(TablePages, TempoFieldsFollowTheXUnit)
{
    TRealArray& table = MakeTable(96, 1);
    TPrpPage& page = ShowTab(module, kTableTab);
    EXPECT_EQ(Picked(page, 3751), "Index");
    for (int id : {3654, 3655, 3656, 3637, 3658})
        EXPECT_FALSE(Enabled(page, id)) << id;
    EXPECT_EQ(Text(page, 3656), "120") << "shown though disabled";

    Pick(page, 3751, 3);
    EXPECT_EQ(table.XUnits().GetUnit(), TParamUnitsParams::kTempoTicks);
    for (int id : {3654, 3655, 3656, 3637, 3658})
        EXPECT_TRUE(Enabled(page, id)) << id;
    // At 120 beats a minute there are 2 × 24 = 48 ticks a second, one sample each, and 96 / 24 = 4
    // beats.
    EXPECT_EQ(Text(page, 3658), "4") << "96 ticks of 1 sample at 48 a second and 24 a beat";
    // At 60 there are 24 ticks a second, so a tick lasts 48 / 24 = 2 samples, and the same 96
    // samples make 96 / (2 × 24) = 2 beats.
    Enter(page, 3656, "60");
    EXPECT_EQ(Text(page, 3658), "2");
    EXPECT_EQ(Text(page, 3655), "2") << "the tick length follows the tempo";
}

TEST_F(TablePages, RenamingRefusesAnotherTablesName)
{
    TRealArray& mine = MakeTable(2, 1);
    mine.SetFileName(MakeStr("/tables/mine.ovt"));
    TSModul* other = Add(types::kAudioTable);
    TRealArray* theirs = NewObject<TRealArray>();
    ASSERT_TRUE(theirs->Resize(2, 1));
    theirs->SetFileName(MakeStr("/tables/theirs.ovt"));
    // The second module is both counted as a user and pointed at the table, so its name is in use
    // when the rename is tried.
    theirs->AddUser(other);
    theirs->AttachTo(other);

    TPrpPage& page = ShowTab(module, kTableTab);
    Type(page, 3630, "/tables/mine.ovt");
    EXPECT_TRUE(answers.texts.empty()) << "its own name is no change";
    Type(page, 3630, "/tables/theirs.ovt");
    EXPECT_EQ(answers.texts, std::vector<std::string>{"Name already exits!"});
    // After the refusal the field goes back to the name the table still has.
    EXPECT_EQ(Text(page, 3630), "/tables/mine.ovt");
    Type(page, 3630, "/tables/new.ovt");
    EXPECT_EQ(mine.GetFileName().Std(), "/tables/new.ovt");
}

TEST_F(TablePages, NewLeavesASharedTableToItsOtherUser)
{
    TRealArray& table = MakeTable(2, 1);
    TSModul* other = Add(types::kAudioTable);
    table.AddUser(other);
    table.AttachTo(other);
    // The reference to the table stays usable after the click below, because the other module
    // remains its user.
    TPrpPage& page = ShowTab(module, kTableTab);
    Click(page, 3593);
    EXPECT_EQ(Table(), nullptr);
    EXPECT_EQ(other->mpTable.load(), &table);
    EXPECT_EQ(table.GetUserCount(), 1);
    EXPECT_FALSE(Enabled(page, 3591));
}

TEST_F(TablePages, FunctionPageStoresInterpolationAndClip)
{
    TPrpPage& page = ShowTab(module, kFunctionTab);
    // The picked row is the stored number, so row 3, "XY", is kept as 3.
    Pick(page, 3760, 3);
    Pick(page, 3761, 1);
    Click(page, 3670);
    EXPECT_EQ(module->mpTableParams->GetInterpolation(), 3);
    EXPECT_EQ(module->mpTableParams->GetClip(), 1);
    EXPECT_EQ(module->mpTableParams->GetBackup(), 0) << "backup starts on";
    EXPECT_EQ(Picked(page, 3760), "XY");
    SaveScreenshot(page.PageWindow().Widget()->grab().toImage(), "page-table-function");
}

TEST_F(TablePages, AppearanceWritesEveryBoxAndRemembersTheKindBefore2D)
{
    TPrpPage& page = ShowTab(module, kTableAppearanceTab);
    // Set before the pick, because the page remembers the kind found at the moment 2D, which is 3,
    // is chosen.
    Params().mGraphKind = 1;
    Pick(page, 3760, 3);
    EXPECT_EQ(Params().mGraphKind, 3);
    EXPECT_EQ(Params().mPreviousGraphKind, 1);

    const bool scrollBar = Params().mShowXBar != 0;
    // Changed behind the page's back, so the page still shows "Value" ticked. Clicking "Label"
    // writes all the boxes, and that turns the value display on again.
    module->SetShowValue(false);
    Click(page, 3662); // "Label" off; "Value" is written with what the page shows
    EXPECT_FALSE(module->ShowsLabel());
    EXPECT_TRUE(module->ShowsValue()) << "the shown box wins";
    EXPECT_EQ(Params().mShowXBar != 0, scrollBar);

    auto* slider = Control<QSlider>(page, 3823);
    slider->setFocus();
    slider->setValue(50);
    // The slider was moved by code, so its command is forwarded to the page by hand. The position
    // is in percent: 50 is stored as 0.5.
    page.PageWindow().ForwardCommand(3823);
    EXPECT_FLOAT_EQ(Params().mXAxis.mAnchor, 0.5f);
    SaveScreenshot(page.PageWindow().Widget()->grab().toImage(), "page-table-appearance");
}

TEST_F(TablePages, GridsKeepTheirValuesWhileOff)
{
    TPrpPage& page = ShowTab(module, kGridTab);
    Click(page, 3670); // X grid on
    // A negative unit or multiplier is kept as 0, while the 5 is in range and stored unchanged.
    Enter(page, 3640, "-2");
    Type(page, 3636, "-3");
    Type(page, 3637, "5");
    EXPECT_EQ(Params().mXGrid.GetUnit(), 0.0f);
    EXPECT_EQ(Params().mXGrid.GetMultiplier(0), 0);
    EXPECT_EQ(Params().mXGrid.GetMultiplier(1), 5);
    // Switching the grid off disables its fields but must not clear them, so the 5 is there again
    // when the grid comes back on.
    Click(page, 3670); // off
    EXPECT_FALSE(Enabled(page, 3637));
    EXPECT_EQ(Params().mXGrid.GetMultiplier(1), 5);
    Click(page, 3670);
    EXPECT_EQ(Text(page, 3637), "5");
    EXPECT_FALSE(Params().mRowGrid.mOn) << "the other grids are untouched";
    SaveScreenshot(page.PageWindow().Widget()->grab().toImage(), "page-table-grid");
}
