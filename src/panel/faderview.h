// Faders and knobs: the Fader module in nine looks (display types 10 to 12
// knobs, 20 to 22 vertical and 30 to 32 horizontal faders; large, medium,
// small). On a locked panel one pixel of mouse travel is one position step
// whatever the drawn travel; up and right raise the value, knobs follow the
// mouse vertically. The handle stops only at pixels of whole value steps.
// UI thread only.
#pragma once

#include "panel/ctrlview.h"

namespace qv {

class TFaderView : public TCtrlView {
public:
    using TCtrlView::TCtrlView;

    void Layout() override;
    TRect Draw(IDrawContext& dc) override;
    void Paint(IDrawContext& dc, TRect) override { PaintControl(dc); }
    void OnBeginDrag(int32_t x, int32_t y) override;
    void OnDrag(int32_t x, int32_t y) override;

    // The pixel of the handle (the knob's frame) for a position.
    int PixelOffset(int position) const;
    int Travel() const { return mTravel; }
    // The knob frame or handle offset drawn last.
    int HandleOffset() const { return mHandleOffset; }

private:
    enum class TForm { Knob, Vertical, Horizontal };
    TForm Form() const;
    void DrawPicture(IDrawContext& dc);
    void DrawVerticalTrack(IDrawContext& dc, int offset);
    void DrawHorizontalTrack(IDrawContext& dc, int offset);

    IBmp* mpBitmap = nullptr;
    TRect mKnob;
    int mFrameWidth = 0;
    int mHandleHeight = 0;
    int mShownPosition = -1;
    int mHandleOffset = 0;
    int mGrabOffset = 0;
    int mTravel = 2;
    float mPixelsPerStep = 1.0f;
};

} // namespace qv
