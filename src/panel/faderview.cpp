/*
 * Draws a module's value as a knob, a vertical or a horizontal fader and turns mouse drags into
 * new positions. Layout picks a row of the look table and derives from it the rectangles, the
 * image and the travel in pixels, which drawing relies on, so it has to run before Draw. Draw
 * reads the module's position afresh, converts it to a pixel offset and hands that to the painter
 * of the form. A drag paints nothing itself: it sets the position through the engine, and the
 * picture follows with the next Draw.
 */
#include "panel/faderview.h"

#include "engine/controls.h"
#include "frame/drawcontext.h"
#include "frame/picture.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemble/undo.h"
#include "model/modules/smodul.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// What one look lays out: the label, where the picture starts with and
// without a label (c), the picture's image and columns, and the value field
// with its extra length (v).
struct TFaderLook {
    // The tens choose the form (1 knob, 2 vertical, 3 horizontal), the last digit the variant
    // within it.
    int type;
    TRect label;
    int top;          // c with a label
    int image;        // resource id
    int pictureLeft;  // knobs and vertical faders
    int pictureRight; // knobs and vertical faders; horizontal: the picture's bottom
    TRect value;      // relative to h (x for horizontal, y otherwise)
    int valueExtra;   // v
};

// The first row doubles as the fallback for unknown display types, so it has to stay a complete
// look. In the horizontal rows the label stands left of the picture, which makes their top an x
// coordinate.
constexpr TFaderLook kLooks[] = {
    {10, {0, 0, 48, 13}, 14, 10500, 4, 44, {4, 0, 44, 12}, 13},
    {11, {-2, 0, 46, 13}, 14, 10501, 6, 38, {4, 0, 40, 12}, 13},
    {12, {0, 0, 24, 9}, 10, 10502, 0, 22, {1, 0, 23, 9}, 9},
    {20, {0, 0, 48, 13}, 14, 10503, 15, 44, {4, 0, 44, 12}, 13},
    {21, {-2, 0, 46, 13}, 14, 10504, 15, 40, {4, 0, 40, 12}, 13},
    {22, {0, 0, 24, 9}, 10, 10505, 6, 23, {1, 0, 23, 9}, 9},
    {30, {0, 8, 44, 20}, 48, 10506, 0, 23, {0, 6, 40, 18}, 44},
    {31, {0, 8, 40, 20}, 44, 10507, 0, 21, {0, 6, 36, 18}, 40},
    {32, {0, 6, 25, 15}, 29, 10508, 0, 18, {0, 6, 22, 15}, 23},
};

const TFaderLook& LookOf(int type)
{
    for (const TFaderLook& l : kLooks)
        if (l.type == type)
            return l;
    return kLooks[0];
}

// A drawn track is at least two pixels long, so that a step has somewhere to go.
constexpr int kMinTravel = 2;
// The frames lie side by side in the knob image. The number is also the knob's travel, so an
// offset of 0 to 127 is directly a frame index.
constexpr int kKnobFrames = 128;

} // namespace

TFaderView::TForm TFaderView::Form() const
{
    // Goes through the table row instead of the raw display type, so an unknown type is treated as
    // a knob here just as in Layout.
    const int type = LookOf(Module().GetDisplayType()).type;
    return type < 20 ? TForm::Knob : type < 30 ? TForm::Vertical : TForm::Horizontal;
}

void TFaderView::Layout()
{
    TCtrlView::Layout();
    TSModul& m = Module();
    const TFaderLook& look = LookOf(m.GetDisplayType());
    const TForm form = Form();
    const bool small = look.type % 10 == 2;
    const bool picture = m.ShowsPicture();

    mLabel = m.ShowsLabel() ? look.label : EmptyRect;
    // The picture's start along the layout direction: x for horizontal faders, y for the others.
    // Look 10 starts at 14 with a label and at 2 without.
    const int c = m.ShowsLabel() ? look.top : (form == TForm::Horizontal ? 0 : 2);
    mHeader = mLabel;
    // Offsets run from 0 to mTravel - 1. The minimum also keeps mTravel - 1 above zero for the
    // step arithmetic below.
    mTravel = std::max(form == TForm::Knob ? kKnobFrames : form == TForm::Vertical ? m.GetViewSize().y : m.GetViewSize().x,
                       kMinTravel);

    int p = 0;
    // Cleared on each layout, so that a picture switched off leaves no old geometry; the null
    // image is what makes Draw skip the picture.
    mpBitmap = nullptr;
    mFrameWidth = mHandleHeight = 0;
    mPicture = EmptyRect;
    mKnob = EmptyRect;
    if (picture) {
        mpBitmap = GetBitmap(look.image);
        const int bw = mpBitmap ? mpBitmap->GetWidth() : 0;
        const int bh = mpBitmap ? mpBitmap->GetHeight() : 0;
        switch (form) {
        case TForm::Knob: {
            mFrameWidth = bw / kKnobFrames;
            const int size = look.type == 10 ? 40 : look.type == 11 ? 32 : 22;
            mPicture = look.type == 12 ? TRect{0, c + 1, 22, c + 23} : TRect{look.pictureLeft, c, look.pictureRight, c + size};
            const int knobLeft = look.type == 12 ? 1 : look.pictureLeft;
            const int knobTop = look.type == 12 ? c + 1 : c - 1;
            mKnob = {knobLeft, knobTop, knobLeft + mFrameWidth, knobTop + bh};
            p = look.type == 10 ? 40 : look.type == 11 ? 32 : 24;
            break;
        }
        case TForm::Vertical:
            mFrameWidth = std::max(bw - 4, 0);
            mHandleHeight = bh;
            // The handle's height is added to the travel so that at offset 0 the whole handle
            // still fits above the bottom edge.
            mPicture = {look.pictureLeft, c, look.pictureRight, c + mTravel + mHandleHeight};
            p = RoundDown4(mTravel + mHandleHeight + 6);
            break;
        case TForm::Horizontal:
            mFrameWidth = bw;
            mHandleHeight = bh;
            mPicture = {c, 0, c + mFrameWidth + mTravel, look.pictureRight};
            p = RoundDown4(mFrameWidth + mTravel + 8);
            break;
        }
    }

    // The value field starts at h. Look 10 with label, picture and value has c 14 and p 40, so the
    // value spans 54 to 66 and the height is 54 + 13 = 67; with the value hidden it is 54 - 3 =
    // 51.
    const int h = c + p;
    int v = form == TForm::Horizontal ? 0 : -3;
    mValue = EmptyRect;
    if (m.ShowsValue()) {
        const TRect& r = look.value;
        mValue = form == TForm::Horizontal ? TRect{h, r.top, h + r.Width(), r.bottom}
                                           : TRect{r.left, h, r.right, h + r.Height()};
        v = look.valueExtra;
    }
    (void)small;

    int width = 0, height = 0;
    if (form == TForm::Horizontal) {
        width = h + v;
        const int b = std::max({mPicture.bottom, mLabel.bottom, mValue.bottom});
        // Based on the lowest part shown: look 30 with its picture has b 23, and 27 rounds down to
        // 24, giving a height of 23.
        height = RoundDown4(b + 4) - 1;
    } else {
        // The picture's right edge counts too, so that no look is cut off.
        width = std::max({mPicture.Width() + (form == TForm::Vertical ? 6 : 0), mPicture.right, mLabel.Width(),
                          mValue.Width()});
        height = h + v;
    }
    // Only the size is set here; the left and top edges stay where the view's position put them.
    mOuter.right = mOuter.left + width;
    mOuter.bottom = mOuter.top + height;
    mDrawn = mPicture.United(mValue);
    mLaidOut = 1;

    mShownPosition = qv::GetPosition(m);
    const int resolution = std::max(qv::GetResolution(m), 1);
    // Widened to 64 bits because travel times position can exceed an int. Draw replaces this
    // offset with the one snapped to steps.
    mHandleOffset = int((int64_t(mTravel) - 1) * mShownPosition / resolution);
    // Read as the UI's own range changes make it: the engine block's words
    // are the audio thread's while a change is on its way.
    const TControlRange shown = GetRange(m);
    const float range = std::fabs(shown.max - shown.min);
    // A travel of 101 with range 0 to 1 and step 0.25 gives 25 pixels per step. An empty range
    // gives 0, which PixelOffset takes as no snapping.
    mPixelsPerStep = range > 0.0f ? float((mTravel - 1) * shown.step / range) : 0.0f;
}

// Snaps the handle to whole value steps. With travel 101, resolution 1000 and 25 pixels per step,
// position 600 lies at 60, which is 2.4 steps, so the handle stands at 50.
int TFaderView::PixelOffset(int position) const
{
    const int resolution = std::max(qv::GetResolution(Module()), 1);
    // The end is returned directly, since snapping could stop short of it: with 30 pixels per step
    // the last whole step would be at 90 instead of 100.
    if (position >= resolution)
        return mTravel - 1;
    const double raw = double(mTravel - 1) * position / resolution;
    // Written as a negation so that a NaN is caught along with zero and negative values.
    if (!(mPixelsPerStep > 0.0f) || !std::isfinite(mPixelsPerStep))
        return int(raw);
    return int(std::trunc(std::trunc(raw / mPixelsPerStep) * mPixelsPerStep + 0.5));
}

TRect TFaderView::Draw(IDrawContext& dc)
{
    mShownPosition = qv::GetPosition(Module());
    // A position below zero would otherwise put the handle outside the track.
    mHandleOffset = std::clamp(PixelOffset(mShownPosition), 0, mTravel - 1);
    // The painters dereference the image, so they may only be reached when there is one.
    if (mpBitmap)
        DrawPicture(dc);
    DrawValue(dc);
    return Drawn();
}

void TFaderView::DrawPicture(IDrawContext& dc)
{
    switch (Form()) {
    case TForm::Knob: {
        const int frame = std::clamp(mHandleOffset, 0, kKnobFrames - 1);
        dc.DrawBitmap(*mpBitmap, {frame * mFrameWidth, 0}, mKnob);
        break;
    }
    case TForm::Vertical: DrawVerticalTrack(dc, mHandleOffset); break;
    case TForm::Horizontal: DrawHorizontalTrack(dc, mHandleOffset); break;
    }
}

// The offset counts upwards: the handle's top is at r - o, so r is its place at offset 0.
void TFaderView::DrawVerticalTrack(IDrawContext& dc, int o)
{
    const int type = Module().GetDisplayType();
    const int g = mPicture.left, y0 = mPicture.top, y1 = mPicture.bottom;
    const int x1 = g + mFrameWidth, r = y0 + mTravel, H = mHandleHeight;
    const int m = type == 22 ? 2 : 3;
    // What the handle left goes back to the panel colour, beside the track and at the corners its
    // edges leave open, so that a move looks as the fader painted afresh.
    dc.FillRect({g, y0, g + 2 + mpBitmap->GetWidth(), y1 + 1}, Colour(0));
    // Seven marks at a whole-pixel distance; the remainder of the division stays beyond the last
    // one. Travel 101 gives a spacing of 16, the last mark 96 below the first.
    for (int k = 0; k <= 6; ++k) {
        const int y = y0 + m + 3 + k * ((mTravel - 1) / 6);
        dc.MoveTo(x1 + 6, y);
        dc.LineTo(x1 + 6 + m, y, Colour(9));
    }
    // Each line starts where the previous one ended, so the order of the calls shapes the frame;
    // moving one breaks the sides after it.
    dc.MoveTo(x1 + 2, y0);
    dc.LineTo(g, y0, Colour(2));
    dc.LineTo(g, y1, Colour(2));
    dc.LineTo(x1 + 2, y1, Colour(1));
    dc.LineTo(x1 + 2, y0, Colour(1));
    dc.MoveTo(x1 + 1, y0 + 1);
    dc.LineTo(g + 1, y0 + 1, Colour(22));
    dc.LineTo(g + 1, y1 - 1, Colour(22));
    dc.LineTo(x1 + 1, y1 - 1, Colour(21));
    dc.LineTo(x1 + 1, y0 + 1, Colour(21));
    // Skipped when the handle is within two pixels of its upper end, where no groove is left above
    // it.
    if (o < mTravel - 2) {
        dc.MoveTo(x1, r - o);
        dc.LineTo(x1, y0 + 2, Colour(4));
        dc.LineTo(g + 2, y0 + 2, Colour(5));
        dc.LineTo(g + 2, r - o, Colour(5));
        dc.FillRect({g + 3, y0 + 3, x1, r - o}, Colour(3));
    }
    // The groove below the handle has its own colours, so the part already covered by the value
    // stands out. It begins once the handle is two pixels up.
    if (o > 1) {
        dc.MoveTo(g + 2, r - o + H);
        dc.LineTo(g + 2, y1 - 2, Colour(8));
        dc.LineTo(x1, y1 - 2, Colour(8));
        dc.LineTo(x1, r - o + H - 1, Colour(7));
        dc.FillRect({g + 3, r - o + H, x1, y1 - 2}, Colour(6));
    }
    // Comes last, so that the handle lies over the groove and the frame.
    dc.DrawBitmapAt(*mpBitmap, {g + 2, r - o});
}

// The vertical track turned on its side: the offset grows to the right, and the part left of the
// handle gets the colours 6 to 8.
void TFaderView::DrawHorizontalTrack(IDrawContext& dc, int o)
{
    const int type = Module().GetDisplayType();
    const int l = mPicture.left, x2 = mPicture.right;
    const int m = type == 32 ? 2 : 3, n = type == 32 ? 5 : 6;
    const int y0 = m + 3, y1 = mHandleHeight + m + 1, r = l + mFrameWidth;
    dc.FillRect({l, m, x2 + 1, y0}, Colour(0));
    dc.FillRect({l, y1 + 1, x2 + 1, m + mHandleHeight}, Colour(0));
    for (int k = 0; k <= 6; ++k) {
        const int x = l + n + k * ((mTravel - 1) / 6);
        dc.MoveTo(x, 0);
        dc.LineTo(x, m, Colour(9));
    }
    dc.MoveTo(x2, y0);
    dc.LineTo(l, y0, Colour(2));
    dc.LineTo(l, y1, Colour(2));
    dc.LineTo(x2, y1, Colour(1));
    dc.LineTo(x2, y0, Colour(1));
    dc.MoveTo(x2 - 1, y0 + 1);
    dc.LineTo(l + 1, y0 + 1, Colour(22));
    dc.LineTo(l + 1, y1 - 1, Colour(22));
    dc.LineTo(x2 - 1, y1 - 1, Colour(21));
    dc.LineTo(x2 - 1, y0 + 1, Colour(21));
    if (o < mTravel - 2) {
        dc.MoveTo(o + r, y0 + 2);
        dc.LineTo(x2 - 1, y0 + 2, Colour(5));
        dc.MoveTo(x2 - 2, y0 + 3);
        dc.LineTo(x2 - 2, y1 - 2, Colour(4));
        dc.LineTo(o + r - 1, y1 - 2, Colour(4));
        dc.FillRect({o + r, y0 + 3, x2 - 2, y1 - 2}, Colour(3));
    }
    if (o > 1) {
        dc.MoveTo(o + l, y0 + 2);
        dc.LineTo(l + 2, y0 + 2, Colour(8));
        dc.LineTo(l + 2, y1 - 2, Colour(8));
        dc.LineTo(o + l + 1, y1 - 2, Colour(7));
        dc.FillRect({l + 3, y0 + 3, o + l + 1, y1 - 2}, Colour(6));
    }
    dc.DrawBitmapAt(*mpBitmap, {o + l + 1, m});
}

// Remembers the distance between position and pointer, so the control does not jump to the
// pointer. Horizontal: position 40 pressed at x 100 stores -60, and x 110 then gives 50. Otherwise
// y is added, because moving up has to raise the value.
void TFaderView::OnBeginDrag(int32_t x, int32_t y)
{
    const int position = qv::GetPosition(Module());
    mGrabOffset = Form() == TForm::Horizontal ? position - x : position + y;
}

void TFaderView::OnDrag(int32_t x, int32_t y)
{
    TSModul& m = Module();
    // Recorded before SetPosition below, while the module still has the old position.
    if (TEnsemble* e = Ensemble())
        e->Undo().RecordUndoNow(UndoKind::kControlChange, &m, qv::GetPosition(m));
    const int wanted = Form() == TForm::Horizontal ? x + mGrabOffset : mGrabOffset - y;
    // One pixel of mouse movement is one position, whatever the travel. The inner max keeps the
    // upper bound from falling below the lower one, which std::clamp requires.
    const int position = std::clamp(wanted, 0, std::max(qv::GetResolution(m), 0));
    // Movement across the fader's direction, or further past an end already shown, sends nothing
    // to the engine.
    if (position != mShownPosition)
        qv::SetPosition(m, position);
}

} // namespace qv
