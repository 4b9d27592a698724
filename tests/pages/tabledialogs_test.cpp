/*
 * Tests the dialogs that add to, scale and rotate selected table cells, and the one that sets the
 * draw value. A dialog is built on a table and a selection, run by a script, and judged by the
 * cells, the table's modified flag and the values remembered for next time. That memory is shared
 * by the dialogs and outlives them, so the fixture clears it before each test. The modified flag
 * is cleared before a step that should change nothing.
 */
#include "frame/screenshot.h"
#include "model/modules/table.h"
#include "pages/tabledialogs.h"
#include "scripteddialogs.h"

#include <gtest/gtest.h>

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>

#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

// A one-row table of five cells holding 1, 2, 3, 4, 5; a cell of row r holds 10 r more.
struct TableDialogs : testing::Test {
    TableDialogs()
    {
        TableDialogMemory() = {};
        table.Resize(5, 1);
        Fill();
    }
    void Fill()
    {
        // Arguments are value, first column, columns, first row, rows. Column 2 of row 1 gets 10 +
        // 2 + 1 = 13.
        for (int c = 0; c < table.GetWidth(); ++c)
            for (int r = 0; r < table.GetHeight(); ++r)
                table.FillRegion(float(10 * r + c + 1), c, 1, r, 1);
        // Clears the flag after filling, so that a later IsModified speaks only for the dialog
        // under test.
        table.SetModified(false);
    }
    std::vector<float> Row(int r = 0) const
    {
        const float* row = table.Cells().Row(r);
        return {row, row + table.GetWidth()};
    }
    // Runs the dialog, typing the given texts into its edits, then OK or Cancel.
    int Run(TDlg& dlg, std::vector<std::pair<int, const char*>> typed, bool ok = true,
            std::function<void(QDialog&)> more = nullptr)
    {
        // The lambda refers to this call's arguments, so it is good only until Run returns. A test
        // that calls DoModal itself must put its own function in dialogs.run first.
        dialogs.run = [&](QDialog& d) {
            for (auto [id, text] : typed)
                TypeInto(d, id, text);
            // Runs after the texts are typed and before the dialog ends, so a box ticked here
            // finds the edits already filled.
            if (more)
                more(d);
            ok ? d.accept() : d.reject();
        };
        return dlg.DoModal();
    }

    TScriptedDialogs dialogs;
    TRealArray table;
};

} // namespace

TEST_F(TableDialogs, AddChangesTheSelectionAndRemembersTheAmount)
{
    // A selection is first column, columns, first row, rows: here columns 1 to 3, so the cells 1
    // and 5 at the ends must stay as they are.
    TArrayOffsetPrp add(table, {1, 3, 0, 1});
    EXPECT_EQ(Run(add, {{3640, "0.5"}}), kDialogOk);
    EXPECT_EQ(Row(), (std::vector<float>{1, 2.5f, 3.5f, 4.5f, 5}));
    EXPECT_TRUE(table.IsModified());

    table.SetModified(false);
    TArrayOffsetPrp again(table, {0, 5, 0, 1});
    dialogs.run = [](QDialog& d) {
        EXPECT_EQ(Shown(d, 3640), QStringLiteral("0.5")) << "the last amount comes back";
        SaveScreenshot(d.grab().toImage(), "table-add-dialog");
        TypeInto(d, 3640, "0");
        d.accept();
    };
    again.DoModal();
    EXPECT_FALSE(table.IsModified()) << "adding 0 touches nothing";
    // An amount of 0 leaves the table alone but still replaces the remembered 0.5.
    EXPECT_EQ(TableDialogMemory().addAmount, 0.0f);
}

TEST_F(TableDialogs, ScaleFadesAcrossTheSelectedColumnsOnlyWhenFadeIsTicked)
{
    auto tickFade = [](QDialog& d) { InDialog<QCheckBox>(d, 3670).click(); };
    TArrayScalePrp fade(table, {0, 5, 0, 1});
    Run(fade, {{3640, "1"}, {3641, "0"}}, true, tickFade);
    // The factor runs evenly from the first edit to the second: over five columns it falls by 1/4
    // each, giving 1, 0.75, 0.5, 0.25 and 0.
    EXPECT_EQ(Row(), (std::vector<float>{1, 2 * 0.75f, 3 * 0.5f, 4 * 0.25f, 0}));

    // Fade off again: every cell takes the first factor, whatever the second edit shows.
    TArrayScalePrp plain(table, {0, 2, 0, 1});
    dialogs.run = [](QDialog& d) {
        EXPECT_TRUE(InDialog<QCheckBox>(d, 3670).isChecked()) << "the choice was remembered";
        EXPECT_TRUE(InDialog<QLineEdit>(d, 3641).isEnabled());
        SaveScreenshot(d.grab().toImage(), "table-scale-dialog");
        InDialog<QCheckBox>(d, 3670).click();
        EXPECT_FALSE(InDialog<QLineEdit>(d, 3641).isEnabled());
        TypeInto(d, 3640, "2");
        TypeInto(d, 3641, "7");
        d.accept();
    };
    plain.DoModal();
    // Only columns 0 and 1 are selected, so 1 and 1.5 are doubled. The 7 typed into the disabled
    // edit has no effect.
    EXPECT_EQ(Row(), (std::vector<float>{2, 3, 1.5f, 1, 0}));

    table.SetModified(false);
    TArrayScalePrp unity(table, {0, 5, 0, 1});
    // Needs no second factor, because the dialog before it was accepted with fade off and that
    // choice is remembered.
    Run(unity, {{3640, "1"}});
    EXPECT_FALSE(table.IsModified()) << "scaling by 1 changes nothing";
}

TEST_F(TableDialogs, FadeChoiceIsRememberedEvenWhenCancelled)
{
    TArrayScalePrp scale(table, {0, 5, 0, 1});
    // The two kinds of memory part here: the tick survives the cancel, while the typed 3 is
    // dropped and the factor stays at 1.
    Run(scale, {{3640, "3"}}, false, [](QDialog& d) { InDialog<QCheckBox>(d, 3670).click(); });
    EXPECT_TRUE(TableDialogMemory().fade);
    EXPECT_EQ(TableDialogMemory().firstFactor, 1.0f) << "factors only on OK";
    EXPECT_EQ(Row(), (std::vector<float>{1, 2, 3, 4, 5}));
}

TEST_F(TableDialogs, RotateMovesWholeCellsWithinTheSelection)
{
    struct TCase {
        const char* x;
        const char* y;
        std::vector<float> row;
    };
    // Only columns 1 to 3 turn, and cells pushed out at one end come in at the other. 1.9 counts
    // as one whole step right, so 2, 3, 4 becomes 4, 2, 3; -1 turns left into 3, 4, 2.
    for (const TCase& c : {TCase{"1.9", "0", {1, 4, 2, 3, 5}}, TCase{"-1", "0", {1, 3, 4, 2, 5}},
                           TCase{"0", "0", {1, 2, 3, 4, 5}}}) {
        // Restores the row, as each case is written against 1 to 5 and not against the previous
        // rotation.
        Fill();
        TArrayShiftPrp rotate(table, {1, 3, 0, 1});
        Run(rotate, {{3641, c.x}, {3640, c.y}});
        EXPECT_EQ(Row(), c.row) << c.x;
        EXPECT_EQ(TableDialogMemory().rotateX, std::stof(c.x)) << "remembered as typed";
    }
    table.Resize(3, 2);
    Fill();
    TArrayShiftPrp down(table, {0, 3, 0, 2});
    // With two rows, one step down swaps them: the bottom row comes round to the top.
    Run(down, {{3641, "0"}, {3640, "1"}});
    EXPECT_EQ(Row(0), (std::vector<float>{11, 12, 13}));
    EXPECT_EQ(Row(1), (std::vector<float>{1, 2, 3}));
}

TEST_F(TableDialogs, ASelectionOutsideTheTableChangesNothing)
{
    // One selection runs past the last column, one starts before the first, and one names a row
    // the table lacks. The first two still overlap real cells, so this shows that such a selection
    // is refused whole and not trimmed.
    for (TCellSelection outside : {TCellSelection{4, 2, 0, 1}, TCellSelection{-1, 2, 0, 1}, TCellSelection{0, 2, 1, 1}}) {
        TArrayOffsetPrp add(table, outside);
        Run(add, {{3640, "1"}});
        TArrayScalePrp scale(table, outside);
        Run(scale, {{3640, "2"}});
        TArrayShiftPrp rotate(table, outside);
        Run(rotate, {{3641, "1"}});
        EXPECT_EQ(Row(), (std::vector<float>{1, 2, 3, 4, 5}));
        EXPECT_FALSE(table.IsModified());
    }
}

TEST_F(TableDialogs, DrawValueIsSetOnlyOnOk)
{
    // The dialog writes its result into this variable, so the variable has to outlive the dialog.
    float drawValue = 0.25f;
    TArrayDrawValuePrp dlg(drawValue);
    dialogs.run = [](QDialog& d) {
        EXPECT_EQ(Shown(d, 3640), QStringLiteral("0.25"));
        EXPECT_EQ(FindControl(d, kDialogCancel), nullptr) << "OK only";
        TypeInto(d, 3640, "-3.5");
        d.accept();
    };
    dlg.DoModal();
    EXPECT_EQ(drawValue, -3.5f);
}
