// The XY pad: a pad under the label, with the X and Y values read out
// between them. Pressing and dragging on the pad sets both of the module's
// positions at once (X from left to right, Y from the bottom row up), and the
// module's third output is 1 while the button is held; on a selected pad the
// arrow keys step the positions and Tab switches the cursor kind.
//
// The pad is a picture kept with the module's XY view parameters and shared
// by its instrument-panel and ensemble-panel views. One view (the
// instrument panel's, or the only one) keeps the trail: on every redraw it
// blends the pad towards the background colour (an opaque background clears
// it, a translucent one leaves a fading trail), plots the signals wired to the
// pad's four inputs by the cursor kind, and draws the cross at the pad's
// position. Both views copy the picture to the screen when it changed for
// them. UI thread only.
#pragma once

#include "panel/ctrlview.h"

namespace qv {

class PICTURE;
class TXYViewParams;

class TXYView : public TCtrlView {
public:
    // Cursor kinds: what the wired inputs draw (0 a point ... 6 two pairs
    // of cross hairs); 7 draws nothing and keeps fading the pad.
    static constexpr int kCursorKinds = 8;

    TXYView(IView* parent, TSModul* module);

    void Layout() override;
    void Paint(IDrawContext& dc, TRect) override;
    TRect Draw(IDrawContext& dc) override;
    void OnBeginDrag(int32_t x, int32_t y) override;
    void OnDrag(int32_t x, int32_t y) override;
    void OnEndDrag(int32_t x, int32_t y) override;
    void RequestRedraw() override;
    int HandleKey(int key) override;

    TXYViewParams* GetParams() const;
    const TStr& YText() const { return mYText; }

private:
    void SetFromPoint(TPoint p);
    void UpdateTexts();
    void DrawReadout(IDrawContext& dc);
    void UpdateTrail();
    void DrawPad(IDrawContext& dc);
    bool KeepsTrail() const;

    int mExtentX = 0;
    int mExtentY = 0;
    TStr mYText;
};

// Whether a signal arrives at one of the pad's four inputs.
bool HasInputs(const TXYViewParams& params);
// Plots one row of input values (two points in the module's units) into the
// pad picture by the cursor kind, in colour 2.
void PlotRow(TXYViewParams& params, PICTURE& pad, float x1, float y1, float x2, float y2);

} // namespace qv
