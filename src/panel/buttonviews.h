// Buttons, switches and lamps: small controls drawn with frames of one strip
// image. Four-frame strips hold off, off pressed, on, on pressed; the lamp
// strip holds five colours as (off, on) pairs. A button sets position 64
// while it is held and 0 at release (what that sends is the module's button
// mode); a switch row selects its input (position p selects input n - 1 - p,
// so the top row is the highest position); a toggle switch flips between its
// first and last position; a lamp lights while its input is not 0.
// UI thread only.
#pragma once

#include "panel/ctrlview.h"

namespace qv {

class TButtonView : public TCtrlView {
public:
    using TCtrlView::TCtrlView;

    void Layout() override;
    TRect Draw(IDrawContext& dc) override;
    void Paint(IDrawContext& dc, TRect) override { PaintControl(dc); }
    void OnBeginDrag(int32_t x, int32_t y) override;
    void OnEndDrag(int32_t x, int32_t y) override;
    // The strip frame Draw shows.
    int Frame() const;

private:
    IBmp* mpBitmap = nullptr;
    int mFrameWidth = 0;
    TPoint mBitmapAt;
    int mPressed = 0;
};

class TSwitchView : public TCtrlView {
public:
    using TCtrlView::TCtrlView;

    void Layout() override;
    TRect Draw(IDrawContext& dc) override;
    void Paint(IDrawContext& dc, TRect) override;
    void OnBeginDrag(int32_t x, int32_t y) override;
    void OnEndDrag(int32_t x, int32_t y) override;
    int Rows() const { return mRows; }
    // The strip frame row i (0 at the top) shows.
    int Frame(int row) const;

private:
    bool IsWide() const;
    int InputCount() const;
    TRect RowRect(int row) const;

    IBmp* mpBitmap = nullptr;
    int mFrameWidth = 0;
    int mRowHeight = 0;
    TPoint mFirstRow;
    TRect mEntries;
    int mRows = 0;
    int mToggle = 0;
    int mPressed = 0;
};

class TLampView : public TCtrlView {
public:
    using TCtrlView::TCtrlView;

    void Layout() override;
    TRect Draw(IDrawContext& dc) override;
    void Paint(IDrawContext& dc, TRect) override { PaintControl(dc); }
    void RequestRedraw() override;
    int IsDragArea(int32_t, int32_t) override { return 1; }
    int Frame() const { return mColourPair + (mLit ? 1 : 0); }

private:
    IBmp* mpBitmap = nullptr;
    int mFrameWidth = 0;
    int mColourPair = 0;
    TRect mLamp;
    int mLit = 0;
};

} // namespace qv
