/*
 * Draws a pad that shows an x/y position or rows of table values, and turns mouse drags and arrow
 * keys into new positions for the module. Layout fixes the rectangles and the value-to-pixel
 * scale, which must exist before anything is plotted. On a Draw, the texts are refreshed, then one
 * view ages the pad by blending the background colour over it and plots the new marks, and then
 * the pad is copied to the screen if its part is invalid. The pad is kept between redraws, so
 * older marks show as a fading trail. Paint only copies what is already there.
 */
#include "panel/xyview.h"

#include "engine/controls.h"
#include "engine/sources.h"
#include "frame/drawcontext.h"
#include "frame/picture.h"
#include "frame/wnd.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemble/undo.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"
#include "model/modules/viewparams.h"
#include "panel/viewparamsdrawing.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

constexpr int kInputs = 4;
// The output and slot that are set to 1 when a drag begins and back to 0 when it ends.
constexpr int kButtonOutput = 2;
constexpr int kButtonSlot = 2;
// PlotRow has no case for this kind, so no rows are plotted; Draw fades the pad for it after
// showing it, instead of before plotting.
constexpr int kNoCursorKind = 7;
// A background this translucent or more fades the pad on every redraw.
constexpr uint32_t kFadingAlpha = 252;
constexpr uint32_t kRaisedColour = 0xFFC0C0C0;
// Pixel coordinates far off the pad stay far off, without overflowing.
constexpr float kFarOff = 1e6f;

// A coordinate in pixels, truncated; what is not a number lies far off.
int32_t ToPixel(float v)
{
    // This test has to come first: std::clamp passes a NaN through, and converting a NaN to an
    // integer is undefined.
    if (!std::isfinite(v))
        return int32_t(-kFarOff);
    return int32_t(std::clamp(v, -kFarOff, kFarOff));
}

struct TPadPoint {
    int32_t x, y;
};

// Y is flipped, because values grow upwards and rows downwards. With mYOrigin 1 and 100 pixels per
// unit, y = 0.25 gives 75 + 0.5, truncated to row 75.
TPadPoint PadPoint(const TXYViewParams& p, float x, float y)
{
    return {ToPixel((x - p.mXOrigin) * p.mXPixelsPerUnit + 0.5f), ToPixel((p.mYOrigin - y) * p.mYPixelsPerUnit + 0.5f)};
}

void PlotPixel(PICTURE& pad, TPadPoint p, uint32_t colour) { pad.FillRectBlendCorners(p.x, p.y, p.x + 1, p.y + 1, colour); }

void PlotCrossHairs(PICTURE& pad, TPadPoint p, uint32_t colour)
{
    pad.FillRectBlendCorners(p.x, 0, p.x + 1, pad.Height(), colour);
    pad.FillRectBlendCorners(0, p.y, pad.Width(), p.y + 1, colour);
}

} // namespace

// One connected port among the first kInputs is enough; missing ports are skipped. The answer
// decides whether UpdateTrail plots the module's table rows.
bool HasInputs(const TXYViewParams& params)
{
    const TSModul* m = params.GetModule();
    for (int i = 0; i < kInputs; ++i)
        if (const TInPort* port = InPortAt(m, i); port && port->mNumConnections > 0)
            return true;
    return false;
}

// A row with a value that is not a number has no place on the pad.
void PlotRow(TXYViewParams& params, PICTURE& pad, float x1, float y1, float x2, float y2)
{
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2))
        return;
    const TPadPoint a = PadPoint(params, x1, y1), b = PadPoint(params, x2, y2);
    const uint32_t c = params.mColour2;
    switch (params.mCursorKind) {
    case 0: PlotPixel(pad, a, c); break;
    case 1:
        PlotPixel(pad, a, c);
        PlotPixel(pad, b, c);
        break;
    case 2: pad.FillRectBlendCorners(a.x, a.y, b.x, b.y, c); break;
    case 3: {
        // The frame takes a corner with a width and a height, so the two points are first sorted;
        // they may come in either order.
        const int32_t left = std::min(a.x, b.x), top = std::min(a.y, b.y);
        DrawRaisedFrame(pad, left, top, std::max(a.x, b.x) - left, std::max(a.y, b.y) - top, kRaisedColour);
        break;
    }
    case 4:
        pad.FillRectBlendCorners(a.x, a.y, a.x + 1, b.y, c);
        pad.FillRectBlendCorners(b.x, a.y, b.x + 1, b.y, c);
        pad.FillRectBlendCorners(a.x, a.y, b.x, a.y + 1, c);
        pad.FillRectBlendCorners(a.x, b.y, b.x, b.y + 1, c);
        // Right and bottom ends are exclusive, so with b to the lower right of a the four sides
        // above leave out b's own pixel, which is added here.
        PlotPixel(pad, b, c);
        break;
    case 5: PlotCrossHairs(pad, a, c); break;
    case 6:
        PlotCrossHairs(pad, a, c);
        PlotCrossHairs(pad, b, c);
        break;
    default: break;
    }
}

TXYView::TXYView(IView* parent, TSModul* module) : TCtrlView(parent, module) { module->NotifyOthers(nullptr); }

// Null when the module's view parameters are of another type. Callers test for it, except
// UpdateTrail, which relies on Draw having done so.
TXYViewParams* TXYView::GetParams() const { return dynamic_cast<TXYViewParams*>(Module().mpViewParams.get()); }

void TXYView::Layout()
{
    TCtrlView::Layout();
    TSModul& m = Module();
    const TPoint size = m.GetViewSize();
    mLabel = m.ShowsLabel() ? TRect{4, 0, size.x + 4, 12} : EmptyRect;
    // The height taken by the rows above the pad. With label and value shown and a size of 100 x
    // 80, the value box is {4, 16, 104, 27}, this ends at 24 and the pad is {4, 28, 104, 108}.
    int a = m.ShowsLabel() ? 12 : 0;
    mValue = EmptyRect;
    if (m.ShowsValue()) {
        mValue = {4, a + 4, size.x + 4, a + 15};
        a += 12;
    }
    mPicture = {4, a + 4, size.x + 4, size.y + a + 4};
    mHeader = mLabel;
    mDrawn = mPicture.United(mValue);
    mOuter.right = mOuter.left + mDrawn.right + 4;
    mOuter.bottom = mOuter.top + mDrawn.bottom + 4;
    mLaidOut = 1;
    if (TXYViewParams* params = GetParams()) {
        SetViewRect(*params, mPicture, this);
        // Plotting uses the origin and pixels per unit held in the parameters, so they are brought
        // up to date after the pad's rectangle is set.
        params->UpdateScale(GetRange(m));
        params->mColour2 = Colour(24).Argb();
        params->Invalidate(TCtrlViewParams::kPartPicture);
    }
    m.SetDisplayRefresh(1);
    // The distance from the first to the last pixel, so that SetFromPoint reaches the full
    // resolution on the last pixel itself.
    mExtentX = mPicture.Width() - 1;
    mExtentY = mPicture.Height() - 1;
}

// ---------------------------------------------------------------- readout

void TXYView::UpdateTexts()
{
    TXYViewParams* params = GetParams();
    if (!params)
        return;
    auto text = [](const TStr& label, float value) {
        TStr t = label;
        if (!label.IsEmpty())
            t.Append(MakeStr(": "));
        TStr number;
        number.SetNumber(value, 5);
        t.Append(number);
        return t;
    };
    params->SetLabel(text(params->mXLabel, GetDisplayValue(Module())));
    const TStr y = text(params->mYLabel, GetDisplayValueY(Module()));
    if (y.Differs(mYText)) {
        mYText = y;
        params->Invalidate(TCtrlViewParams::kPartText);
    }
}

void TXYView::DrawReadout(IDrawContext& dc)
{
    TXYViewParams* params = GetParams();
    if (!params)
        return;
    if (Module().ShowsValue() && !mValue.IsEmpty()) {
        const TRect& r = mValue;
        dc.SelectFont(Font(kSmallFont));
        dc.MoveTo(r.left - 1, r.top - 1);
        dc.LineTo(r.right, r.top - 1, *StdBlack);
        dc.LineTo(r.right, r.bottom, *StdBlack);
        dc.LineTo(r.left - 1, r.bottom, *StdBlack);
        dc.LineTo(r.left - 1, r.top - 1, *StdBlack);
        dc.FillRect(r, *StdLightGray);
        dc.DrawText({r.left + 2, r.top + 1}, r, *StdTransparent, *StdBlack, params->GetText());
        dc.DrawText({r.left + r.Width() / 2 + 2, r.top + 1}, r, *StdTransparent, *StdBlack, mYText);
    }
    // Cleared even when the value box is hidden; otherwise the part would stay invalid and every
    // Draw would come back here.
    params->ClearInvalid(TCtrlViewParams::kPartText, this);
}

// ---------------------------------------------------------------- drawing

void TXYView::DrawPad(IDrawContext& dc)
{
    if (TXYViewParams* params = GetParams())
        if (IBmp* pad = GetPicture(*params, this); pad && pad->Width() > 0)
            dc.DrawBitmap(*pad, {0, 0}, mPicture);
}

// Draws everything whatever is marked invalid, but leaves the trail alone, so that a repaint of
// the window does not fade it an extra step.
void TXYView::Paint(IDrawContext& dc, TRect)
{
    dc.SelectFont(Font(kLabelFont));
    UpdateTexts();
    DrawLabelCentred(dc);
    DrawReadout(dc);
    DrawPad(dc);
    DrawBlackFrame(dc, mDrawn);
    DrawBevelFrame(dc, mDrawn, 1);
    Drawn();
}

// The instrument panel's view keeps the trail; the ensemble panel's only
// while the other is not on screen.
bool TXYView::KeepsTrail() const
{
    const TCtrlView* instrumentView = AsCtrlView(Module().GetPanelView());
    return !instrumentView || instrumentView == this || !instrumentView->IsVisible();
}

TRect TXYView::Draw(IDrawContext& dc)
{
    TXYViewParams* params = GetParams();
    if (!params)
        return Drawn();
    UpdateTexts();
    if (params->IsInvalid(TCtrlViewParams::kPartText, this))
        DrawReadout(dc);
    // Must come before the test of the picture part, since it plots the new marks and marks that
    // part invalid.
    if (KeepsTrail())
        UpdateTrail();
    if (params->IsInvalid(TCtrlViewParams::kPartPicture, this)) {
        DrawPad(dc);
        params->ClearInvalid(TCtrlViewParams::kPartPicture, this);
    }
    const TCtrlView* ensembleView = AsCtrlView(Module().GetEnsembleView());
    // Here the pad is faded after it was copied to the screen, so its content is seen once at full
    // strength. The ensemble view does this if there is one, so that two views do not fade it
    // twice; the new Invalidate gets the faded pad shown next time.
    if (params->mCursorKind == kNoCursorKind && (!ensembleView || ensembleView == this))
        if (IBmp* pad = GetPicture(*params, this); pad && pad->Width() > 0) {
            pad->FillRectBlend(0, 0, pad->Width(), pad->Height(), params->mColour3);
            params->Invalidate(TCtrlViewParams::kPartPicture);
        }
    return Drawn();
}

void TXYView::UpdateTrail()
{
    TXYViewParams& params = *GetParams();
    IBmp* pad = GetPicture(params, this);
    if (!pad || pad->Width() <= 0 || pad->Height() <= 0)
        return;
    TSModul& m = Module();
    const bool inputs = HasInputs(params);
    if (params.mCursorKind == kNoCursorKind) {
        params.Invalidate(TCtrlViewParams::kPartPicture);
    } else if (inputs) {
        // One fade for the whole round, before the voices' rows, so that no voice dims another's
        // marks. Columns 0 to 3 of a voice's row are x1, y1, x2 and y2.
        pad->FillRectBlend(0, 0, pad->Width(), pad->Height(), params.mColour3);
        const int voices = m.mpMem ? std::max(m.mpMem->mNumVoices, 1) : 1;
        for (int i = 0; i < voices; ++i)
            PlotRow(params, *pad, m.GetTableValue(i, 0), m.GetTableValue(i, 1), m.GetTableValue(i, 2),
                    m.GetTableValue(i, 3));
        params.Invalidate(TCtrlViewParams::kPartPicture);
    }
    const TPoint cursor{ToPixel((GetDisplayValue(m) - params.mXOrigin) * params.mXPixelsPerUnit),
                        ToPixel((params.mYOrigin - GetDisplayValueY(m)) * params.mYPixelsPerUnit)};
    // With a nearly opaque background, an unmoved cursor and no inputs the pad stays as it is. A
    // more translucent one needs repeated blends for old marks to vanish, even while the cursor
    // rests.
    if ((params.mColour3 >> 24) <= kFadingAlpha || !cursor.Equal(params.mLastCursor) || inputs) {
        // With inputs the fade was done above or, for kNoCursorKind, is left to Draw; another one
        // here would shorten the trail.
        if (!inputs)
            pad->FillRectBlend(0, 0, pad->Width(), pad->Height(), params.mColour3);
        if (params.mGridKind != 0) {
            // Used here as the arm lengths of a cross in pixels: dx = 3 at column 10 covers
            // columns 7 to 13.
            const int dx = params.mXDivisions, dy = params.mYDivisions;
            pad->FillRectBlendCorners(cursor.x - dx, cursor.y, cursor.x + dx + 1, cursor.y + 1, params.mColour1);
            pad->FillRectBlendCorners(cursor.x, cursor.y - dy, cursor.x + 1, cursor.y + dy + 1, params.mColour1);
        }
        params.Invalidate(TCtrlViewParams::kPartPicture);
    }
    params.mLastCursor = cursor;
}

void TXYView::RequestRedraw()
{
    if (IsVisible())
        TCtrlView::RequestRedraw();
}

// ---------------------------------------------------------------- playing

// A pad one pixel wide or high has no travel on that axis: the press leaves
// that position alone. A position is sent only when it differs from the
// module's, so that moves within one step send nothing.
void TXYView::SetFromPoint(TPoint p)
{
    TSModul& m = Module();
    // Recorded before either position changes, so that the undo step holds the old x position.
    if (TEnsemble* e = Ensemble())
        e->Undo().RecordUndoNow(UndoKind::kControlChange, &m, qv::GetPosition(m));
    if (mExtentX > 0) {
        const int resolution = std::max(GetResolution(m), 0);
        // Scales pixels to steps, in 64 bits so the product cannot overflow. With a resolution of
        // 127 and an extent of 99, pixel 50 gives 6350 / 99 = 64 and pixel 99 gives 127.
        const int x = std::clamp(int(int64_t(p.x - mPicture.left) * resolution / mExtentX), 0, resolution);
        if (x != qv::GetPosition(m))
            qv::SetPosition(m, x);
    }
    if (mExtentY > 0) {
        const int resolution = std::max(GetResolutionY(m), 0);
        // Counted from the bottom row, which gives 0, up to the top row, which gives the full
        // resolution.
        const int y = std::clamp(int(int64_t(mPicture.bottom - p.y - 1) * resolution / mExtentY), 0, resolution);
        if (y != GetPositionY(m))
            SetPositionY(m, y);
    }
    m.SetDisplayRefresh(1);
}

void TXYView::OnBeginDrag(int32_t x, int32_t y)
{
    SetFromPoint(ClampPointToRect({x, y}, mPicture));
    // Sent after the position, so that the pressed point is already set when the output goes to 1;
    // the release likewise sets its last position before the 0.
    OutputValue(Module(), kButtonOutput, kButtonSlot, 1.0f);
}

void TXYView::OnDrag(int32_t x, int32_t y) { SetFromPoint(ClampPointToRect({x, y}, mPicture)); }

void TXYView::OnEndDrag(int32_t x, int32_t y)
{
    SetFromPoint(ClampPointToRect({x, y}, mPicture));
    OutputValue(Module(), kButtonOutput, kButtonSlot, 0.0f);
}

// Returns 1 for a key it has used and 0 for others. Arrows move one step, with up raising y; Tab
// steps through the cursor kinds and wraps to 0 after the last.
int TXYView::HandleKey(int key)
{
    TSModul& m = Module();
    switch (key) {
    case kKeyUp: SetPositionY(m, MovePositionY(m, 1)); return 1;
    case kKeyDown: SetPositionY(m, MovePositionY(m, -1)); return 1;
    case kKeyLeft: qv::SetPosition(m, MovePosition(m, -1)); return 1;
    case kKeyRight: qv::SetPosition(m, MovePosition(m, 1)); return 1;
    case kKeyTab:
        if (TXYViewParams* params = GetParams()) {
            params->mCursorKind = (params->mCursorKind + 1) % kCursorKinds;
            RequestRedraw();
        }
        return 1;
    default: return 0;
    }
}

} // namespace qv
