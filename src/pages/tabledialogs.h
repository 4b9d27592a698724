// The table editing dialogs of the panel's table view: add an amount to the
// selected cells, scale them (by one factor, or faded from one factor at the
// first selected column to another at the last), rotate them cyclically
// within the selection, and set the value that two-dimensional drawing
// paints. Each acts only on "OK"; amounts, factors and the fade choice are
// remembered for the next use during the program run (not stored). A
// selection that does not lie inside the table changes nothing. None records
// an undo step or redraws: the caller does what its edits need. UI thread.
#pragma once

#include "frame/dialog.h"

namespace qv {

class ICtrlerBoolean;
class ICtrlerReal;
class TRealArray;

// Dialog ids; the panel's menu commands open them.
inline constexpr int kArrayOffsetDialog = 7348;
inline constexpr int kArrayShiftDialog = 7349;
inline constexpr int kArrayScaleDialog = 7350;
inline constexpr int kArrayDrawValueDialog = 7351;

// A rectangle of cells: first column, columns, first row, rows.
struct TCellSelection {
    int x = 0;
    int w = 0;
    int y = 0;
    int h = 0;
};

// What the dialogs remember between uses.
struct TTableDialogMemory {
    float addAmount = 0.0f;
    float firstFactor = 1.0f;
    float secondFactor = 1.0f;
    bool fade = false;
    float rotateX = 0.0f;
    float rotateY = 0.0f;
};
TTableDialogMemory& TableDialogMemory();

// A dialog on a selection of one table.
class TArrayRegionDlg : public TDlg {
protected:
    TArrayRegionDlg(int dialogId, TRealArray& table, TCellSelection selection)
        : TDlg(dialogId), mTable(table), mSelection(selection)
    {
    }
    TRealArray& mTable;
    TCellSelection mSelection;
};

// "Add To Values..."
class TArrayOffsetPrp : public TArrayRegionDlg {
public:
    TArrayOffsetPrp(TRealArray& table, TCellSelection selection);
    int OnInitDialog() override;
    void OnOK() override;

private:
    ICtrlerReal* mAmount;
};

// "Scale Value..."
class TArrayScalePrp : public TArrayRegionDlg {
public:
    TArrayScalePrp(TRealArray& table, TCellSelection selection);
    int OnInitDialog() override;
    void OnOK() override;

private:
    void OnFadeChanged();
    ICtrlerReal* mFirst;
    ICtrlerReal* mSecond;
    ICtrlerBoolean* mFade;
};

// "Rotate Cells..."
class TArrayShiftPrp : public TArrayRegionDlg {
public:
    TArrayShiftPrp(TRealArray& table, TCellSelection selection);
    int OnInitDialog() override;
    void OnOK() override;

private:
    ICtrlerReal* mX;
    ICtrlerReal* mY;
};

// "Set 2D Draw Value...": edits the caller's draw value.
class TArrayDrawValuePrp : public TDlg {
public:
    explicit TArrayDrawValuePrp(float& drawValue);
    int OnInitDialog() override;
    void OnOK() override;

private:
    float& mDrawValue;
    ICtrlerReal* mValue;
};

} // namespace qv
