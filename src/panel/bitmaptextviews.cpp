/*
 * Draws the picture and text displays of a panel and turns mouse drags on them into module output
 * values. Layout places label and body, Paint draws everything, and Draw redraws only a body whose
 * part is marked invalid for this view. The view parameters hold the content and those marks, so a
 * change has to invalidate a part there before Draw will show it, and drawing clears the mark
 * again.
 */
#include "panel/bitmaptextviews.h"

#include "engine/controls.h"
#include "engine/sources.h"
#include "frame/drawcontext.h"
#include "frame/picture.h"
#include "model/modules/smodul.h"
#include "model/modules/viewparams.h"
#include "panel/borrowedbmp.h"
#include "panel/viewparamsdrawing.h"

#include <cstdlib>

namespace qv {

namespace {

constexpr int kLabelHeight = 16;
constexpr int kBorder = 4;
constexpr int kLineStep = 8;

bool IsTextViewModule(const TSModul& m) { return m.IsType(types::kTextView); }

// The label strip and the display below it, for pictures and texts alike.
struct TBoxLayout {
    TRect label;
    TRect body;
};

// Coordinates are relative to the view's outer top-left corner. A 100 by 50 view with a label gets
// the label {4, 4, 104, 16} and the body {4, 20, 104, 70}; without one the body is {4, 4, 104,
// 54}.
TBoxLayout BoxLayout(const TSModul& m)
{
    const TPoint size = m.GetViewSize();
    const int a = m.ShowsLabel() ? kLabelHeight : 0;
    return {m.ShowsLabel() ? TRect{kBorder, kBorder, size.x + kBorder, kLabelHeight} : EmptyRect,
            {kBorder, a + kBorder, size.x + kBorder, size.y + a + kBorder}};
}

} // namespace

// ---------------------------------------------------------------- pictures

TBitmapCtrlViewParams* TBitmapCtrlView::GetParams() const
{
    return dynamic_cast<TBitmapCtrlViewParams*>(Module().mpViewParams.get());
}

void TBitmapCtrlView::Layout()
{
    TCtrlView::Layout();
    const TBoxLayout box = BoxLayout(Module());
    mLabel = mHeader = box.label;
    mPicture = box.body;
    mValue = EmptyRect;
    // The body's right and bottom already include the first border, so one more closes the box: a
    // body ending at 104 makes it 108 wide.
    mOuter.right = mOuter.left + mPicture.right + kBorder;
    mOuter.bottom = mOuter.top + mPicture.bottom + kBorder;
    mDrawn = mPicture;
    mLaidOut = 1;
    if (TBitmapCtrlViewParams* params = GetParams()) {
        // The rendered picture depends on size and background colour, so it is marked invalid and
        // given both before Render runs.
        params->Invalidate(TCtrlViewParams::kPartPicture);
        // Packs the colour as opaque ARGB: red 0x12, green 0x34 and blue 0x56 give 0xFF123456.
        params->mColour3 = 0xFF000000u | (Colour(0).GetRed() << 16) | (Colour(0).GetGreen() << 8) | Colour(0).GetBlue();
        SetViewRect(*params, mPicture, this);
        Render(*params, this);
    }
}

void TBitmapCtrlView::DrawPicture(IDrawContext& dc)
{
    TBitmapCtrlViewParams* params = GetParams();
    if (!params)
        return;
    // Shortcut for a plain picture: the stored image is drawn directly without rendering, and
    // nothing is drawn when it is missing or has no width.
    if (IsPictureOnly(Module()) && params->mForegroundChoice == 0) {
        if (const TPicture* picture = params->mForeground.Get(); picture && picture->width > 0) {
            TBorrowedBmp bmp(*picture);
            dc.DrawBitmap(bmp, {0, 0}, mPicture);
        }
        return;
    }
    Render(*params, this);
    if (IBmp* picture = GetPicture(*params, this); picture && picture->Width() > 0)
        dc.DrawBitmap(*picture, {0, 0}, mPicture);
}

void TBitmapCtrlView::Paint(IDrawContext& dc, TRect)
{
    dc.SelectFont(Font(kLabelFont));
    DrawLabelCentred(dc);
    if (TBitmapCtrlViewParams* params = GetParams()) {
        // A full paint cannot rely on earlier output, so the picture is invalidated first. The
        // body mark is cleared only after drawing, which keeps the next Draw from repeating the
        // work.
        params->Invalidate(TCtrlViewParams::kPartPicture);
        const TPoint origin = dc.GetOrigin();
        params->SetViewPoint(origin.x, origin.y, this);
        DrawPicture(dc);
        params->ClearInvalid(TCtrlViewParams::kPartBody, this);
    }
    Drawn();
}

TRect TBitmapCtrlView::Draw(IDrawContext& dc)
{
    TBitmapCtrlViewParams* params = GetParams();
    if (IsVisible() && params) {
        Render(*params, this);
        if (params->IsInvalid(TCtrlViewParams::kPartBody, this)) {
            DrawPicture(dc);
            params->ClearInvalid(TCtrlViewParams::kPartBody, this);
        }
    }
    return Drawn();
}

void TBitmapCtrlView::RequestRedraw()
{
    if (IsVisible())
        TCtrlView::RequestRedraw();
}

// Where the picture was pressed, relative to its top-left, also outside it.
void TBitmapCtrlView::SendOffsets(int32_t x, int32_t y)
{
    const float dx = float(x - mPicture.left), dy = float(y - mPicture.top);
    // An axis is sent only when it changed: with the picture's left at 4, a press at x 14 sends
    // 10, and a drag straight down from there sends only the vertical offset.
    if (dx != mLastX)
        OutputValue(Module(), 0, 0, dx);
    if (dy != mLastY)
        OutputValue(Module(), 1, 1, dy);
    mLastX = dx;
    mLastY = dy;
}

// The position goes out before the 1 on output 2, so that value arrives with the offsets already
// current. OnEndDrag keeps the same order for the 0.
void TBitmapCtrlView::OnBeginDrag(int32_t x, int32_t y)
{
    if (IsPictureOnly(Module()))
        return;
    SendOffsets(x, y);
    OutputValue(Module(), 2, 2, 1.0f);
}

void TBitmapCtrlView::OnDrag(int32_t x, int32_t y)
{
    if (!IsPictureOnly(Module()))
        SendOffsets(x, y);
}

void TBitmapCtrlView::OnEndDrag(int32_t x, int32_t y)
{
    if (IsPictureOnly(Module()))
        return;
    SendOffsets(x, y);
    OutputValue(Module(), 2, 2, 0.0f);
}

// Inside an interactive picture a double click counts as a release and sends 0 on output 2;
// anywhere else, or on a plain picture, it opens the properties.
void TBitmapCtrlView::OnDoubleClickOutside(int32_t x, int32_t y)
{
    if (IsPictureOnly(Module()) || !mPicture.Contains({x, y}))
        OpenProperties();
    else
        OnEndDrag(x, y);
}

// ---------------------------------------------------------------- texts

TTextCtrlView::TTextCtrlView(IView* parent, TSModul* module) : TCtrlView(parent, module)
{
    module->NotifyOthers(nullptr);
}

TTextViewParams* TTextCtrlView::GetParams() const
{
    return dynamic_cast<TTextViewParams*>(Module().mpViewParams.get());
}

void TTextCtrlView::Layout()
{
    TCtrlView::Layout();
    const TBoxLayout box = BoxLayout(Module());
    mLabel = mHeader = box.label;
    mPicture = EmptyRect;
    // The text takes the value rectangle and the picture rectangle stays empty, the reverse of the
    // picture view.
    mValue = box.body;
    mDrawn = mValue;
    mOuter.right = mOuter.left + mValue.right + kBorder;
    mOuter.bottom = mOuter.top + mValue.bottom + kBorder;
    mLaidOut = 1;
}

void TTextCtrlView::DrawBody(IDrawContext& dc)
{
    TTextViewParams* params = GetParams();
    if (!params)
        return;
    dc.SelectFont(Font(kLabelFont));
    const TStr text = params->GetText();
    const TRect& r = mValue;
    switch (params->mDisplayFlag) {
    case 1:
        DrawBlackFrame(dc, r);
        DrawWrappedText(dc, r, *StdLightGray, *StdBlack, text, params->mAlignment);
        break;
    case 2:
        DrawWrappedText(dc, r, Colour(21), Colour(23), text, params->mAlignment);
        // The edges are drawn over the finished text area: top and left in black, bottom and right
        // in Colour(1).
        dc.MoveTo(r.right - 1, r.top);
        dc.LineTo(r.left, r.top, *StdBlack);
        dc.LineTo(r.left, r.bottom, *StdBlack);
        dc.MoveTo(r.left + 1, r.bottom);
        dc.LineTo(r.right, r.bottom, Colour(1));
        dc.LineTo(r.right, r.top, Colour(1));
        break;
    default: DrawWrappedText(dc, r, Colour(0), Colour(9), text, params->mAlignment); break;
    }
    params->ClearInvalid(TCtrlViewParams::kPartText, this);
}

void TTextCtrlView::Paint(IDrawContext& dc, TRect)
{
    dc.SelectFont(Font(kLabelFont));
    DrawLabelCentred(dc);
    DrawBody(dc);
    if (TTextViewParams* params = GetParams(); params && params->mDisplayFlag == 1)
        DrawBevelFrame(dc, mValue, 1);
    Drawn();
}

TRect TTextCtrlView::Draw(IDrawContext& dc)
{
    TTextViewParams* params = GetParams();
    if (IsVisible() && params && params->IsInvalid(TCtrlViewParams::kPartText, this))
        DrawBody(dc);
    return Drawn();
}

// A redraw asked for by the engine (a position played by MIDI, a snapshot
// recalled) means the text may be another.
void TTextCtrlView::RequestRedraw()
{
    if (!IsVisible())
        return;
    // Draw skips text that is not marked invalid, so the mark has to be set before the redraw is
    // requested.
    if (TTextViewParams* params = GetParams())
        params->Invalidate(TCtrlViewParams::kPartText);
    TCtrlView::RequestRedraw();
}

// The picture rectangle is empty here, but its top is subtracted from both rows that OnDrag
// compares, so it cancels out.
void TTextCtrlView::OnBeginDrag(int32_t, int32_t y) { mDragRow = y - mPicture.top; }

// Scrolls one line per 8 pixels, and only in text view modules whose parameters are of the control
// kind.
void TTextCtrlView::OnDrag(int32_t, int32_t y)
{
    auto* params = dynamic_cast<TTextCtrlViewParams*>(GetParams());
    if (!params || !IsTextViewModule(Module()))
        return;
    const int d = (y - mPicture.top) - mDragRow;
    // A shorter move keeps the old start row, so slow drags add up: two moves of 5 pixels make 10
    // and scroll one line.
    if (std::abs(d) < kLineStep)
        return;
    // The start moves to the current row, dropping the remainder: 20 pixels scroll 2 lines and the
    // other 4 are not carried over.
    mDragRow = y - mPicture.top;
    // The line is the control's position: a move, which the audio thread makes while blocks run.
    const int line = params->WrappedLineIndex(params->GetLineIndex() + d / kLineStep);
    SetTextViewLine(Module(), line);
    OutputValue(Module(), 0, 0, float(line));
    RequestRedraw();
}

} // namespace qv
