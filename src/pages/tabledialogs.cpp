/*
 * Registers the layouts of the table editing dialogs at program start and runs them. The
 * remembered values fill a dialog's controls when it opens, except that the draw-value dialog
 * starts from its caller's variable. On OK the values are read back and passed to the table with
 * the selected rectangle. The control numbers tie each layout to the constructor that wraps its
 * controls, so both must change together.
 */
#include "pages/tabledialogs.h"

#include "frame/ctrler.h"
#include "model/modules/table.h"
#include "pages/dialogform.h"

#include <algorithm>

#include <QtWidgets/QWidget>

namespace qv {

namespace {

// The bool exists only so that its initializer runs during static initialization and registers the
// four layouts.
const bool kTemplates = [] {
    RegisterDialogTemplate(kArrayOffsetDialog, MakeStr("Add"), [](QWidget& w) {
        TDialogForm form(w);
        form.Edit(3640, "Add:");
        form.OkCancel();
    });
    RegisterDialogTemplate(kArrayScaleDialog, MakeStr("Scale"), [](QWidget& w) {
        TDialogForm form(w);
        form.Edit(3640, "Scale:");
        form.Edit(3641, "->");
        form.Check(3670, "Fade");
        form.OkCancel();
    });
    RegisterDialogTemplate(kArrayShiftDialog, MakeStr("Rotate"), [](QWidget& w) {
        TDialogForm form(w);
        // X comes first on screen but has the higher number; the constructor pairs mX with 3641
        // and mY with 3640 in the same way.
        form.Edit(3641, "X:");
        form.Edit(3640, "Y:");
        form.OkCancel();
    });
    RegisterDialogTemplate(kArrayDrawValueDialog, MakeStr("2D Draw Value"), [](QWidget& w) {
        TDialogForm form(w);
        form.Edit(3640, "Value:");
        form.OkCancel(false);
    });
    return true;
}();

} // namespace

TTableDialogMemory& TableDialogMemory()
{
    // Built at the first call and kept until the program ends, so all dialogs share one set of
    // values.
    static TTableDialogMemory memory;
    return memory;
}

// ---------------------------------------------------------------- Add

TArrayOffsetPrp::TArrayOffsetPrp(TRealArray& table, TCellSelection selection)
    : TArrayRegionDlg(kArrayOffsetDialog, table, selection), mAmount(QueryICtrlerReal(NewCtrlerReal(*this, 3640)))
{
}

int TArrayOffsetPrp::OnInitDialog()
{
    mAmount->Enable(1);
    mAmount->SetValue(TableDialogMemory().addAmount);
    return 1;
}

void TArrayOffsetPrp::OnOK()
{
    const float amount = mAmount->GetValue();
    // Adding zero would change no cell, so the table is left alone, but the zero is still
    // remembered.
    if (amount != 0.0f)
        mTable.AddToRegion(amount, mSelection.x, mSelection.w, mSelection.y, mSelection.h);
    TableDialogMemory().addAmount = amount;
}

// ---------------------------------------------------------------- Scale

TArrayScalePrp::TArrayScalePrp(TRealArray& table, TCellSelection selection)
    : TArrayRegionDlg(kArrayScaleDialog, table, selection), mFirst(QueryICtrlerReal(NewCtrlerReal(*this, 3640))),
      mSecond(QueryICtrlerReal(NewCtrlerReal(*this, 3641))),
      mFade(QueryICtrlerBoolean(NewCtrlerBoolean(*this, 3670, TableDialogMemory().fade, [this] { OnFadeChanged(); })))
{
}

int TArrayScalePrp::OnInitDialog()
{
    const TTableDialogMemory& memory = TableDialogMemory();
    mFirst->Enable(1);
    mFirst->SetValue(memory.firstFactor);
    // The second factor counts only when fading, so its field can be edited only while the box is
    // checked.
    mSecond->Enable(memory.fade);
    mSecond->SetValue(memory.secondFactor);
    mFade->SetCheck(memory.fade);
    return 1;
}

// Remembered at once, so that a cancelled dialog keeps the choice.
void TArrayScalePrp::OnFadeChanged()
{
    TableDialogMemory().fade = mFade->GetCheck() != 0;
    mSecond->Enable(mFade->GetCheck());
}

void TArrayScalePrp::OnOK()
{
    const float first = mFirst->GetValue();
    const float second = mSecond->GetValue();
    // Without fade both ends get the first factor: 2 and 5 scale by 2 throughout, while with fade
    // they run from 2 to 5.
    const float last = mFade->GetCheck() ? second : first;
    mTable.ScaleRegion(first, last, mSelection.x, mSelection.w, mSelection.y, mSelection.h);
    // Both factors are kept, even if the second was not used, so turning fade on later brings it
    // back.
    TableDialogMemory().firstFactor = first;
    TableDialogMemory().secondFactor = second;
}

// ---------------------------------------------------------------- Rotate

TArrayShiftPrp::TArrayShiftPrp(TRealArray& table, TCellSelection selection)
    : TArrayRegionDlg(kArrayShiftDialog, table, selection), mX(QueryICtrlerReal(NewCtrlerReal(*this, 3641))),
      mY(QueryICtrlerReal(NewCtrlerReal(*this, 3640)))
{
}

int TArrayShiftPrp::OnInitDialog()
{
    mX->SetValue(TableDialogMemory().rotateX);
    mY->SetValue(TableDialogMemory().rotateY);
    return 1;
}

void TArrayShiftPrp::OnOK()
{
    const float x = mX->GetValue();
    const float y = mY->GetValue();
    // Whole cells, truncated towards zero; limited first so that the
    // conversion stays defined for any typed number.
    auto cells = [](float amount) { return int(std::clamp(amount, -1e9f, 1e9f)); };
    // The test is on the typed numbers, not on whole cells: 0.5 passes it but rotates by 0 cells.
    if (x != 0.0f || y != 0.0f)
        mTable.RotateRegion(mSelection.x, mSelection.w, cells(x), mSelection.y, mSelection.h, cells(y));
    // Remembers the number as typed, so 2.7 turns the cells by 2 and shows as 2.7 next time.
    TableDialogMemory().rotateX = x;
    TableDialogMemory().rotateY = y;
}

// ---------------------------------------------------------------- 2D draw value

TArrayDrawValuePrp::TArrayDrawValuePrp(float& drawValue)
    : TDlg(kArrayDrawValueDialog), mDrawValue(drawValue), mValue(QueryICtrlerReal(NewCtrlerReal(*this, 3640)))
{
}

int TArrayDrawValuePrp::OnInitDialog()
{
    mValue->Enable(1);
    mValue->SetValue(mDrawValue);
    return 1;
}

// Writes through the reference given to the constructor, so the caller's variable must outlive the
// dialog.
void TArrayDrawValuePrp::OnOK() { mDrawValue = mValue->GetValue(); }

} // namespace qv
