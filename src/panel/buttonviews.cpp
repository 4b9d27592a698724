/*
 * Lays out, draws and plays three kinds of strip-image control. Each Layout turns the module's
 * settings into rectangles and fetches the strip; Draw then copies the frame chosen by the
 * module's position, or for the lamp by the state last read from the engine, and ends in Drawn()
 * so that later redraw requests get through. Presses go the other way: the button and switch
 * handlers change the position through qv::SetPosition and ask for a redraw. Layout must run
 * before Draw, which takes its frame width and strip from it.
 */
#include "panel/buttonviews.h"

#include "engine/controls.h"
#include "engine/event.h"
#include "frame/drawcontext.h"
#include "frame/picture.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemble/undo.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"

#include <algorithm>

namespace qv {

namespace {

// The position a held button takes; Frame() shows this and anything above it as on.
constexpr int kOn = 64;
constexpr int kFourFrames = 4;

// ---- buttons

struct TButtonLook {
    int type;
    int image;
    TRect label;
    int top; // a with a label
    TRect image0; // the image rectangle with a = 0
    TPoint bitmapAt; // with a = 0
    int valueTop;    // b - a with a picture
    TRect value0;    // the value rectangle with b = 0
    int width;
    int extraWith;    // height = b + extraWith with a value
    int extraWithout; // height = b + extraWithout without
};

// Worked example for type 40 with label, picture and value: a = 14, the picture spans 14 to 34, b
// = 14 + 20 = 34, the value spans 34 to 46 and the height is 34 + 13 = 47. Without the value the
// height is 34 - 3 = 31.
constexpr TButtonLook kButtons[] = {
    {40, 9600, {0, 0, 48, 13}, 14, {7, 0, 40, 20}, {8, 0}, 20, {4, 0, 44, 12}, 48, 13, -3},
    {41, 9601, {-2, 0, 46, 13}, 14, {7, 0, 37, 16}, {8, -1}, 16, {4, 0, 40, 12}, 44, 13, -3},
    {42, 9602, {0, 0, 24, 9}, 10, {0, 0, 22, 13}, {0, 0}, 12, {1, 0, 23, 9}, 24, 9, 1},
};

const TButtonLook& ButtonLook(int type)
{
    for (const TButtonLook& l : kButtons)
        if (l.type == type)
            return l;
    // A display type that is not in the table gets the look of type 40 instead of failing.
    return kButtons[0];
}

// ---- switches

constexpr int kNarrowModeA = 5;
constexpr int kToggleModeA = 11;
constexpr int kNarrowToggleMode = 12;
constexpr int kBigSwitchLook = 50;

// ---- lamps

constexpr int kLampImage = 9800;
constexpr int kLampFrames = 10;
constexpr int kFirstLampMode = 6;

} // namespace

// ---------------------------------------------------------------- button

void TButtonView::Layout()
{
    TCtrlView::Layout();
    TSModul& m = Module();
    const TButtonLook& look = ButtonLook(m.GetDisplayType());
    mLabel = m.ShowsLabel() ? look.label : EmptyRect;
    mHeader = mLabel;
    const int a = m.ShowsLabel() ? look.top : 2;
    mpBitmap = nullptr;
    mPicture = EmptyRect;
    int b = a;
    if (m.ShowsPicture()) {
        mpBitmap = GetBitmap(look.image);
        // Without a strip the frame width stays 0 and Draw skips the image, but the layout still
        // keeps its room.
        mFrameWidth = mpBitmap ? mpBitmap->GetWidth() / kFourFrames : 0;
        mPicture = {look.image0.left, a, look.image0.right, a + look.image0.bottom};
        mBitmapAt = {look.bitmapAt.x, a + look.bitmapAt.y};
        b = a + look.valueTop;
    }
    mValue = m.ShowsValue() ? TRect{look.value0.left, b, look.value0.right, b + look.value0.bottom} : EmptyRect;
    // ApplyPosition has set mOuter to an empty rectangle at the control's position; a layout only
    // extends it to the right and down.
    mOuter.right = mOuter.left + look.width;
    mOuter.bottom = mOuter.top + b + (m.ShowsValue() ? look.extraWith : look.extraWithout);
    mDrawn = mPicture.United(mValue);
    mLaidOut = 1;
}

// The held state adds one to the off or on frame, so position 64 while pressed gives frame 3 and
// position 0 at rest gives frame 0.
int TButtonView::Frame() const { return (qv::GetPosition(Module()) >= kOn ? 2 : 0) + (mPressed ? 1 : 0); }

TRect TButtonView::Draw(IDrawContext& dc)
{
    if (mpBitmap && mFrameWidth > 0)
        dc.DrawBitmap(*mpBitmap, {Frame() * mFrameWidth, 0},
                      {mBitmapAt.x, mBitmapAt.y, mBitmapAt.x + mFrameWidth, mBitmapAt.y + mpBitmap->GetHeight()});
    DrawValue(dc);
    return Drawn();
}

// Unlike a switch, a button records no undo step here: its position falls back to 0 at release.
void TButtonView::OnBeginDrag(int32_t, int32_t)
{
    mPressed = 1;
    qv::SetPosition(Module(), kOn);
    RequestRedraw();
}

void TButtonView::OnEndDrag(int32_t, int32_t)
{
    mPressed = 0;
    qv::SetPosition(Module(), 0);
    RequestRedraw();
}

// ---------------------------------------------------------------- switch

int TSwitchView::InputCount() const { return Module().mNumInPorts; }

// Modes 5 and 12 give the 24 pixel control, which has no room for input names; any other mode
// gives the 48 pixel one.
bool TSwitchView::IsWide() const
{
    const int mode = Module().mControlMode;
    return mode != kNarrowModeA && mode != kNarrowToggleMode;
}

void TSwitchView::Layout()
{
    TCtrlView::Layout();
    TSModul& m = Module();
    const int n = InputCount();
    // Flipping needs two inputs to flip between; with fewer, a toggle mode is laid out as an
    // ordinary switch.
    mToggle = n >= 2 && (m.mControlMode == kToggleModeA || m.mControlMode == kNarrowToggleMode);
    // A 2x2 switch has two rows whatever its input count, and a switch without inputs still gets
    // one row to show.
    mRows = mToggle ? 1 : m.IsType(types::kAudioSwitch2x2) ? 2 : std::max(n, 1);
    const bool big = m.GetDisplayType() == kBigSwitchLook;
    const bool wide = IsWide();
    const int e = m.ShowsLabel() ? 12 : 0;
    mpBitmap = GetBitmap(big ? 9700 : 9701);
    mFrameWidth = mpBitmap ? mpBitmap->GetWidth() / kFourFrames : 0;
    const int imageHeight = mpBitmap ? mpBitmap->GetHeight() : 0;
    const int rowSpan = big ? 16 : 12;
    TRect label;
    if (big) {
        label = wide ? TRect{0, 0, 48, 13} : TRect{-2, 0, 26, 13};
        mPicture = wide ? TRect{24, e, 44, e + 16 * mRows} : TRect{2, e, 22, e + 16 * mRows};
        mFirstRow = {mPicture.left + 1, e + 2};
        // The rows are drawn at this pitch, but OnBeginDrag divides by a fixed 16 or 12. The two
        // agree when the big strip is 15 high and the small one 12, so a new strip image has to
        // keep those heights.
        mRowHeight = imageHeight + 1;
        mEntries = wide ? TRect{4, e + 4, 43, e + 17} : EmptyRect;
    } else {
        label = wide ? TRect{-2, 0, 46, 13} : TRect{-4, 0, 25, 13};
        mPicture = wide ? TRect{22, e, 38, e + 12 * mRows} : TRect{2, e, 18, e + 12 * mRows};
        mFirstRow = {mPicture.left + 1, e + 1};
        mRowHeight = imageHeight;
        mEntries = wide ? TRect{4, e + 2, 37, e + 12} : EmptyRect;
    }
    mLabel = e ? label : EmptyRect;
    mHeader = mLabel;
    mValue = EmptyRect;
    mOuter.right = mOuter.left + (wide ? 48 : 24);
    // A big wide switch with a label and four rows is 15 + 16 * 4 = 79 high, and 3 + 64 = 67
    // without the label.
    mOuter.bottom = mOuter.top + (big ? (e > 0 ? 15 : 3) : e) + rowSpan * mRows;
    mDrawn = mPicture;
    mLaidOut = 1;
}

TRect TSwitchView::RowRect(int row) const
{
    const int top = mFirstRow.y + row * mRowHeight;
    return {mFirstRow.x, top, mFirstRow.x + mFrameWidth, top + mRowHeight};
}

// With several rows the lit one is counted from the bottom: of four rows, position 3 lights row 0.
// A single row has no neighbour to compare with, so a toggle is on at any position above 0 and a
// plain one at position 0. An unlit row shows the pressed frame only when it is the sole row.
int TSwitchView::Frame(int row) const
{
    const int position = qv::GetPosition(Module());
    bool on;
    if (mRows == 1)
        on = mToggle ? position > 0 : position == 0;
    else
        on = position == mRows - 1 - row;
    if (on)
        return mPressed ? 3 : 2;
    return mRows == 1 && mPressed ? 1 : 0;
}

TRect TSwitchView::Draw(IDrawContext& dc)
{
    if (mpBitmap && mFrameWidth > 0)
        for (int row = 0; row < mRows; ++row) {
            const TRect r = RowRect(row);
            dc.DrawBitmap(*mpBitmap, {Frame(row) * mFrameWidth, 0},
                          {r.left, r.top, r.right, r.top + mpBitmap->GetHeight()});
        }
    return Drawn();
}

void TSwitchView::Paint(IDrawContext& dc, TRect)
{
    DrawLabel(dc);
    TSModul& m = Module();
    // Input names appear in modes 0 and 11 only, and a toggle, having one row, shows just its
    // first input's name.
    if ((m.mControlMode == 0 || m.mControlMode == kToggleModeA) && !mEntries.IsEmpty()) {
        dc.SelectFont(Font(m.GetDisplayType() == kBigSwitchLook ? kLabelFont : kSmallFont));
        for (int row = 0; row < mRows; ++row) {
            TInPort* input = InPortAt(&m, row);
            if (!input)
                continue;
            TRect r = mEntries;
            r.Offset({0, row * mRowHeight});
            dc.DrawText({r.left, r.top}, r, *StdTransparent, Colour(9), input->mName);
        }
    }
    Draw(dc);
}

void TSwitchView::OnBeginDrag(int32_t, int32_t y)
{
    TSModul& m = Module();
    mPressed = 1;
    const int current = qv::GetPosition(m);
    // Recorded before the change, with the old position, so that undo has a value to go back to.
    if (TEnsemble* e = Ensemble())
        e->Undo().RecordUndoNow(UndoKind::kControlChange, &m, current);
    const int n = InputCount();
    int position;
    if (mToggle) {
        // From 0 a toggle goes to its last input, so with four inputs it alternates between 0 and
        // 3; a 2x2 switch stops at 1.
        position = current != 0 ? 0 : (m.IsType(types::kAudioSwitch2x2) || n < 3 ? 1 : n - 1);
    } else {
        const int span = m.GetDisplayType() == kBigSwitchLook ? 16 : 12;
        // Measured up from the bottom edge: with the picture from 12 to 76 and a span of 16, a
        // press at y = 20 gives 56 / 16 = 3, the top row.
        position = (mPicture.bottom - y) / span;
    }
    if (position != current)
        qv::SetPosition(m, position);
    RequestRedraw();
}

void TSwitchView::OnEndDrag(int32_t, int32_t)
{
    mPressed = 0;
    RequestRedraw();
}

// ---------------------------------------------------------------- lamp

void TLampView::Layout()
{
    TCtrlView::Layout();
    TSModul& m = Module();
    mpBitmap = GetBitmap(kLampImage);
    mFrameWidth = mpBitmap ? mpBitmap->GetWidth() / kLampFrames : 0;
    const int imageHeight = mpBitmap ? mpBitmap->GetHeight() : 0;
    mLabel = m.ShowsLabel() ? TRect{-2, 0, 26, 13} : EmptyRect;
    const int a = m.ShowsLabel() ? 14 : 0;
    mHeader = mLabel;
    mPicture = {4, a, 20, a + 16};
    mLamp = {7, a, 7 + mFrameWidth, a + imageHeight};
    // Modes 6 to 10 pick the colour; any other shows the first.
    const int pair = m.mControlMode - kFirstLampMode;
    // Mode 8 gives pair 2, so the lamp uses frames 4 (off) and 5 (on).
    mColourPair = pair >= 0 && pair <= 4 ? 2 * pair : 0;
    mValue = EmptyRect;
    mOuter.right = mOuter.left + 24;
    mOuter.bottom = mOuter.top + imageHeight + a + 1;
    mDrawn = mPicture;
}

// The lamp reads its state when the engine asks for a redraw: the engine's
// meter routine keeps it in the first voice's slot 0, from the lamp's input
// and range. A lamp without an engine block stays dark.
void TLampView::RequestRedraw()
{
    // The state is read before the base class decides whether to post, so a redraw already pending
    // shows the newest value.
    if (!IsVisible())
        return;
    TMem* mem = Module().mpMem;
    mLit = mem && mem->mNumValues > 0 && mem->mpValues && TEventVoice{mem, 0}.SlotInt(0) != 0;
    TCtrlView::RequestRedraw();
}

TRect TLampView::Draw(IDrawContext& dc)
{
    if (mpBitmap && mFrameWidth > 0)
        dc.DrawBitmap(*mpBitmap, {Frame() * mFrameWidth, 0}, mLamp);
    return Drawn();
}

} // namespace qv
