// Meters and graphs: two panel controls that only show what the engine left
// in the module's block and never take a press.
//
// A meter ("Meter", "Level Meter") is a bar of lit segments in four looks
// (display types 450 to 453: vertical or horizontal, large or small), cut
// from one strip image of ten frames, five colour pairs of an unlit and a lit
// frame. Each segment has a threshold from the module's range: it lights while
// the value lies above it. The "Level Meter" spaces its thresholds evenly in
// decibels and compares them with the squared peak the engine collects, so its
// thresholds are powers too; its top third warns in other colours.
//
// A graph shows the curve of an envelope, filter, equaliser or shaper, or the
// Scope's trace: one height per pixel column, filled below the curve and
// joined from column to column by vertical pieces.
//
// Both views read the engine when the module asks them to redraw (the meter
// list on the tool box's timer, engine/displays.h), and only then post the
// redraw; drawing reads only what they kept. UI thread only.
#pragma once

#include "panel/ctrlview.h"

#include <vector>

namespace qv {

class TMeterView : public TCtrlView {
public:
    TMeterView(IView* parent, TSModul* module);

    void Layout() override;
    TRect Draw(IDrawContext& dc) override;
    void Paint(IDrawContext& dc, TRect) override { PaintControl(dc); }
    void RequestRedraw() override;
    int IsDragArea(int32_t, int32_t) override { return 1; }

    int SegmentCount() const { return int(mThresholds.size()); }
    int LitCount() const { return mLit; }
    // The strip frame segment s shows (0 the lowest).
    int Frame(int segment) const;
    float Threshold(int segment) const { return mThresholds[size_t(segment)]; }

private:
    bool IsVertical() const;
    bool IsLevelMeter() const;
    void LayoutVertical(int imageWidth, int imageHeight, int& width, int& height);
    void LayoutHorizontal(int imageWidth, int imageHeight, int& width, int& height);
    void MakeThresholds();
    void MakeColours();
    void DrawSegments(IDrawContext& dc, int from, int to);
    void DrawPictureFrame(IDrawContext& dc);

    IBmp* mpBitmap = nullptr;
    TPoint mOrigin;
    int mSegmentWidth = 0;
    int mSegmentHeight = 0;
    int mPreviousLit = 0;
    int mLit = 0;
    bool mPictureShown = false;
    float mShownValue = 0.0f;
    std::vector<float> mThresholds;
    std::vector<int> mColourPairs;
};

class TGraphView : public TCtrlView {
public:
    TGraphView(IView* parent, TSModul* module);

    void Layout() override;
    TRect Draw(IDrawContext& dc) override;
    void Paint(IDrawContext& dc, TRect) override { PaintControl(dc); }
    void RequestRedraw() override;
    int IsDragArea(int32_t, int32_t) override { return 1; }

private:
    // Another view of the module computes the curve while it is on screen.
    bool LeavesCurveToOtherView() const;
    void DrawColumn(IDrawContext& dc, int column, float y, float previous, bool scope);
    void DrawScopeLevel(IDrawContext& dc);
};

} // namespace qv
