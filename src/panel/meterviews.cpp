#include "panel/meterviews.h"

#include "engine/controls.h"
#include "engine/displays.h"
#include "engine/graphtable.h"
#include "engine/tables.h"
#include "frame/drawcontext.h"
#include "frame/picture.h"
#include "model/modules/smodul.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

constexpr int kVerticalLarge = 450, kVerticalSmall = 451, kHorizontalLarge = 452, kHorizontalSmall = 453;
constexpr int kStripFrames = 10;
// Control modes 6 to 10 pick the colour pair 0, 2, 4, 6 or 8.
constexpr int kFirstColourMode = 6;
constexpr int kColourModes = 5;
// The Level Meter's thresholds are decibels turned into powers (20 log10 2
// decibels per octave, 60 table entries per octave, twice for the square).
constexpr double kPowerEntriesPerDecibel = 2.0 * kDecibelScale;

int ImageOf(int look)
{
    switch (look) {
    case kVerticalSmall: return 9902;
    case kHorizontalLarge: return 9904;
    case kHorizontalSmall: return 9906;
    case kVerticalLarge:
    default: return 9900;
    }
}

// The meter's value: what the meter routines leave in slot 1 of the first
// voice (the input, or the Level Meter's squared peak); 0 without a block.
float MeterValue(const TSModul& m)
{
    const TMem* mem = m.mpMem;
    if (!mem || mem->mNumValues < 2 || !mem->mpValues)
        return 0.0f;
    return mem->Value(1, 0);
}

bool IsNoPoint(float y) { return !std::isfinite(y) || y == kNoPoint; }

int RoundHalfUp(float y) { return int(std::trunc(double(y) + 0.5)); }

} // namespace

// ---------------------------------------------------------------- meter

TMeterView::TMeterView(IView* parent, TSModul* module) : TCtrlView(parent, module) { module->NotifyOthers(nullptr); }

bool TMeterView::IsVertical() const
{
    const int look = Module().GetDisplayType();
    return look != kHorizontalLarge && look != kHorizontalSmall;
}

bool TMeterView::IsLevelMeter() const { return Module().IsType(types::kLevelMeter); }

void TMeterView::Layout()
{
    TCtrlView::Layout();
    mPreviousLit = mLit = 0;
    mPictureShown = Module().ShowsPicture();
    mpBitmap = GetBitmap(ImageOf(Module().GetDisplayType()));
    const int imageWidth = mpBitmap ? mpBitmap->GetWidth() : 0;
    const int imageHeight = mpBitmap ? mpBitmap->GetHeight() : 0;
    int width = 0, height = 0;
    if (IsVertical())
        LayoutVertical(imageWidth, imageHeight, width, height);
    else
        LayoutHorizontal(imageWidth, imageHeight, width, height);
    mHeader = mLabel;
    mOrigin = {mPicture.left + 1, mPicture.top + 1};
    mDrawn = mPicture.United(mValue);
    mOuter.right = mOuter.left + width;
    mOuter.bottom = mOuter.top + height;
    mLaidOut = 1;
    MakeThresholds();
    MakeColours();
}

void TMeterView::LayoutVertical(int imageWidth, int imageHeight, int& width, int& height)
{
    const TSModul& m = Module();
    mSegmentWidth = imageWidth / kStripFrames;
    mSegmentHeight = imageHeight;
    const int n = mSegmentHeight > 0 ? std::max(m.GetViewSize().y, 0) / mSegmentHeight : 0;
    mThresholds.assign(size_t(n), 0.0f);
    const int bar = n * mSegmentHeight;
    if (m.ShowsValue()) {
        mLabel = m.ShowsLabel() ? TRect{0, 0, 40, 13} : EmptyRect;
        const int l = m.ShowsLabel() ? 14 : 0;
        int d = 0;
        if (mPictureShown) {
            mPicture = {14, l, 25, bar + l + 2};
            d = RoundDown4(bar + l + 8) + 15;
        } else {
            mPicture = {15, l, 26, l + 2};
            d = l + 13;
        }
        mValue = {0, d - 13, 40, d - 1};
        width = 41;
        height = d;
    } else {
        mLabel = m.ShowsLabel() ? TRect{-2, 0, 26, 13} : EmptyRect;
        const int l = m.ShowsLabel() ? 14 : 0;
        mPicture = {6, l, 17, bar + l + 2};
        mValue = EmptyRect;
        width = 26;
        height = bar + l + 3;
    }
}

void TMeterView::LayoutHorizontal(int imageWidth, int imageHeight, int& width, int& height)
{
    const TSModul& m = Module();
    mSegmentWidth = imageWidth;
    mSegmentHeight = imageHeight / kStripFrames;
    const int n = mSegmentWidth > 0 ? std::max(m.GetViewSize().x, 0) / mSegmentWidth : 0;
    mThresholds.assign(size_t(n), 0.0f);
    const int bar = n * mSegmentWidth;
    mLabel = m.ShowsLabel() ? TRect{0, 4, 40, 16} : EmptyRect;
    const int l = m.ShowsLabel() ? 44 : 0;
    mValue = EmptyRect;
    if (mPictureShown) {
        mPicture = {l, 3, bar + l + 2, mSegmentHeight + 4};
        if (m.ShowsValue()) {
            const int at = RoundDown4(bar + l + 8);
            mValue = {at, 2, at + 40, 14};
            width = at + 44;
        } else {
            width = bar + l + 2;
        }
    } else {
        mPicture = {l, 3, l, mSegmentHeight + 4};
        if (m.ShowsValue())
            mValue = {l, 2, l + 40, 14};
        width = m.ShowsValue() ? l + 41 : l + 1;
    }
    height = 16;
}

void TMeterView::MakeThresholds()
{
    // The range as the UI's own changes make it: the engine block's words
    // are the audio thread's while a change is on its way.
    const bool hasRange = Module().mpMem != nullptr;
    const TControlRange range = GetRange(Module());
    const float lo = hasRange ? range.min : 0.0f;
    const float hi = hasRange ? range.max : 1.0f;
    const int n = SegmentCount();
    for (int i = 0; i < n; ++i) {
        const float v = lo + (hi - lo) * float(i) / float(n);
        mThresholds[size_t(i)] = IsLevelMeter() ? PitchLookup(v, kPowerEntriesPerDecibel, kPitchCentre) : v;
    }
}

void TMeterView::MakeColours()
{
    const int mode = Module().mControlMode - kFirstColourMode;
    // A mode outside the five colour modes shows the first pair.
    const int pair = mode >= 0 && mode < kColourModes ? 2 * mode : 0;
    const int n = SegmentCount();
    mColourPairs.assign(size_t(n), pair);
    if (!IsLevelMeter() || pair == 0)
        return;
    // The top third warns: the second pair up to the last but one segment,
    // the first pair at the top.
    for (int s = 2 * n / 3; s < n; ++s)
        mColourPairs[size_t(s)] = s == n - 1 ? 0 : 2;
}

int TMeterView::Frame(int segment) const
{
    const int pair = mColourPairs[size_t(segment)];
    return segment < mLit ? pair + 1 : pair;
}

// The value is read before the redraw is asked for; the lit count changes
// only after the last change was drawn, so a fast meter never skips a frame
// half drawn.
void TMeterView::RequestRedraw()
{
    if (!IsVisible())
        return;
    const float value = MeterValue(Module());
    if (Module().ShowsValue() && value != mShownValue) {
        TCtrlView::RequestRedraw();
        mShownValue = value;
    }
    if (mLit != mPreviousLit)
        return;
    const auto above = std::find_if(mThresholds.begin(), mThresholds.end(), [value](float t) { return value <= t; });
    const int lit = int(above - mThresholds.begin());
    if (lit != mLit) {
        mLit = lit;
        TCtrlView::RequestRedraw();
    }
}

TRect TMeterView::Draw(IDrawContext& dc)
{
    if (mPictureShown && mpBitmap) {
        if (mLit == mPreviousLit)
            DrawSegments(dc, 0, SegmentCount());
        else
            DrawSegments(dc, std::min(mLit, mPreviousLit), std::max(mLit, mPreviousLit));
        DrawPictureFrame(dc);
    }
    mPreviousLit = mLit;
    DrawValue(dc);
    return Drawn();
}

void TMeterView::DrawSegments(IDrawContext& dc, int from, int to)
{
    const int n = SegmentCount(), w = mSegmentWidth, h = mSegmentHeight;
    for (int s = from; s < to; ++s) {
        const int frame = Frame(s);
        if (IsVertical()) {
            const int top = mOrigin.y + (n - s - 1) * h;
            dc.DrawBitmap(*mpBitmap, {frame * w, 0}, {mOrigin.x, top, mOrigin.x + w, top + h});
        } else {
            const int left = mOrigin.x + s * w;
            dc.DrawBitmap(*mpBitmap, {0, frame * h}, {left, mOrigin.y, left + w, mOrigin.y + h});
        }
    }
}

void TMeterView::DrawPictureFrame(IDrawContext& dc)
{
    const TRect& r = mPicture;
    // The housing's gap after the last segment.
    if (IsVertical()) {
        dc.MoveTo(r.left + 1, r.bottom - 1);
        dc.LineTo(r.right - 1, r.bottom - 1, Colour(21));
    } else {
        dc.MoveTo(r.right - 1, r.top + 1);
        dc.LineTo(r.right - 1, r.bottom - 1, Colour(21));
    }
    dc.MoveTo(r.left, r.bottom);
    dc.LineTo(r.left, r.top, Colour(2));
    dc.LineTo(r.right, r.top, Colour(2));
    dc.LineTo(r.right, r.bottom, Colour(1));
    dc.LineTo(r.left, r.bottom, Colour(1));
}

// ---------------------------------------------------------------- graph

TGraphView::TGraphView(IView* parent, TSModul* module) : TCtrlView(parent, module) { module->NotifyOthers(nullptr); }

void TGraphView::Layout()
{
    TCtrlView::Layout();
    const TSModul& m = Module();
    const TPoint size = m.GetViewSize();
    mLabel = m.ShowsLabel() ? TRect{4, 0, size.x + 4, 13} : EmptyRect;
    const int a = m.ShowsLabel() ? 12 : 0;
    mHeader = mLabel;
    mPicture = {4, a + 4, size.x + 4, size.y + a + 4};
    mValue = EmptyRect;
    mOuter.right = mOuter.left + mPicture.right + 4;
    mOuter.bottom = mOuter.top + mPicture.bottom + 4;
    mDrawn = mPicture;
    mLaidOut = 1;
}

bool TGraphView::LeavesCurveToOtherView() const
{
    const TCtrlView* instrumentView = AsCtrlView(Module().GetPanelView());
    return instrumentView && instrumentView != this && instrumentView->IsVisible();
}

void TGraphView::RequestRedraw()
{
    if (!IsVisible())
        return;
    TSModul& m = Module();
    m.SetDisplayRefresh(0);
    TCtrlView::RequestRedraw();
    if (LeavesCurveToOtherView())
        return;
    if (GetPolyDisplayFkt(&m))
        RecomputeGraph(m);
    else
        std::fill(m.mTableValues.begin(), m.mTableValues.end(), kNoPoint);
}

TRect TGraphView::Draw(IDrawContext& dc)
{
    TSModul& m = Module();
    const bool scope = m.IsType(types::kScope);
    const float* columns = m.GetTableData();
    const int width = std::min<int>(mPicture.Width(), int(m.mTableValues.size()));
    for (int j = 0; j < width; ++j)
        DrawColumn(dc, j, columns[j], j > 0 ? columns[j - 1] : columns[j], scope);
    // Columns the table does not reach are empty.
    if (width < mPicture.Width())
        dc.FillRect({mPicture.left + width, mPicture.top, mPicture.right, mPicture.bottom}, Colour(21));
    if (scope)
        DrawScopeLevel(dc);
    DrawBlackFrame(dc, mPicture);
    DrawBevelFrame(dc, mPicture, 1);
    return Drawn();
}

// Rows count up from the bottom row (0) to the top row (a); under the curve
// the fill, from the lower to the higher of this and the previous height the
// line, above it the background.
void TGraphView::DrawColumn(IDrawContext& dc, int column, float y, float previous, bool scope)
{
    const int x = mPicture.left + column;
    const int bottom = mPicture.bottom - 1;
    const int a = mPicture.Height() - 1;
    DColor& background = Colour(21);
    DColor& fill = scope ? background : Colour(25);
    auto paintRows = [&](int from, int to, DColor& colour) { // rows from..to, both included
        if (from <= to)
            dc.FillRect({x, bottom - to, x + 1, bottom - from + 1}, colour);
    };
    if (IsNoPoint(y)) {
        paintRows(0, a, background);
        return;
    }
    if (IsNoPoint(previous))
        previous = y;
    const int m = RoundHalfUp(std::clamp(previous, -1e9f, 1e9f));
    const int o = RoundHalfUp(std::clamp(y, -1e9f, 1e9f));
    const int low = std::min(m, o), high = std::max(m, o);
    if (high < 0) {
        paintRows(0, a, background);
    } else if (low > a) {
        paintRows(0, a, fill);
    } else {
        paintRows(0, low - 1, fill);
        const int lineTop = std::min(high, a);
        paintRows(std::max(low, 0), lineTop, Colour(24));
        paintRows(lineTop + 1, a, background);
    }
}

// The Scope's level as a dotted line: a dot every fourth pixel; none for a
// level off the display.
void TGraphView::DrawScopeLevel(IDrawContext& dc)
{
    const float e = ScopeLevel(Module());
    if (!(e >= -1.0f && e <= 1.0f))
        return;
    const int a = mPicture.Height() - 1;
    const int y = mPicture.top + int(std::trunc(((1.0 - double(e)) * a + 1.0) / 2.0));
    for (int x = mPicture.left; x < mPicture.right; ++x)
        if (x % 4 == 0)
            dc.FillRect({x, y, x + 1, y + 1}, *StdLightGray);
}

} // namespace qv
