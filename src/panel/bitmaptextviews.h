// Pictures and texts on panels. A picture control shows the picture its view
// parameters compose from the user's pictures (viewparamsdrawing.h); a
// "Bitmap Control" also reports where it is pressed on its first two outputs
// and holds its third at 1 while pressed. A text control writes its module's
// text word-wrapped, framed, sunken or on the panel itself; dragging a "Text
// View" eight pixels up or down steps through its lines. UI thread only.
#pragma once

#include "panel/ctrlview.h"

namespace qv {

class TBitmapCtrlViewParams;
class TTextViewParams;

class TBitmapCtrlView : public TCtrlView {
public:
    using TCtrlView::TCtrlView;

    void Layout() override;
    void Paint(IDrawContext& dc, TRect clip) override;
    TRect Draw(IDrawContext& dc) override;
    void RequestRedraw() override;
    void OnBeginDrag(int32_t x, int32_t y) override;
    void OnDrag(int32_t x, int32_t y) override;
    void OnEndDrag(int32_t x, int32_t y) override;
    void OnDoubleClickOutside(int32_t x, int32_t y) override;
    TBitmapCtrlViewParams* GetParams() const;

private:
    void DrawPicture(IDrawContext& dc);
    void SendOffsets(int32_t x, int32_t y);

    float mLastX = 0.0f;
    float mLastY = 0.0f;
};

class TTextCtrlView : public TCtrlView {
public:
    TTextCtrlView(IView* parent, TSModul* module);

    void Layout() override;
    void Paint(IDrawContext& dc, TRect clip) override;
    TRect Draw(IDrawContext& dc) override;
    void RequestRedraw() override;
    void OnBeginDrag(int32_t x, int32_t y) override;
    void OnDrag(int32_t x, int32_t y) override;
    void OnEndDrag(int32_t x, int32_t y) override { OnDrag(x, y); }
    TTextViewParams* GetParams() const;

private:
    void DrawBody(IDrawContext& dc);

    int mDragRow = 0;
};

} // namespace qv
