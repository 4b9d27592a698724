/*
 * Lays out and paints the frames that macros and instruments show around their contents inside
 * another panel. Each Layout takes the bounds of the contained views, adds margins and room for a
 * title, and keeps the result in mOuter and mHeader; empty bounds take a branch of their own.
 * Paint then draws in coordinates that start at the frame's corner, with sizes taken from mOuter,
 * so Layout has to run before it. The macro also settles in Layout whether it has a title strip,
 * which Paint reads back.
 */
#include "panel/subpanelviews.h"

#include "frame/drawcontext.h"
#include "frame/textwidth.h"
#include "model/ensemble/ensemble.h"
#include "model/modules/instr.h"
#include "model/modules/smodul.h"
#include "panel/borrowedbmp.h"

#include <algorithm>

namespace qv {

namespace {

// The control mode in which a macro has no title strip, just a thin frame with its name set into
// the top edge.
constexpr int kUntitledMode = 5;
constexpr int kMargin = 8;
// An instrument's title bar with no controls below it, and where its name starts.
constexpr int kBareTitleWidth = 80;
constexpr int kTitleIndent = 8;

// The title strip's colours: background, light edge, dark edge.
struct TTitleColours {
    // These are indices for Colour(), not colour values.
    int background;
    int light;
    int dark;
};

// The dark lines come second and start on the same bottom left pixel as the light ones, so that
// corner ends up dark.
void DrawStripEdges(IDrawContext& dc, const TRect& r, IColor& light, IColor& dark)
{
    dc.MoveTo(r.left, r.bottom - 1);
    dc.LineTo(r.left, r.top, light);
    dc.LineTo(r.right, r.top, light);
    dc.MoveTo(r.left, r.bottom - 1);
    dc.LineTo(r.right - 1, r.bottom - 1, dark);
    dc.LineTo(r.right - 1, r.top, dark);
}

} // namespace

// ---------------------------------------------------------------- macro

void TMacroView::Layout()
{
    TCtrlView::Layout();
    mTitled = Module().mControlMode != kUntitledMode;
    mLabel = mPicture = mValue = mDrawn = EmptyRect;
    const TRect u = ContainedBounds();
    // Without contents the frame shrinks to no size at the corner it already has.
    if (u.IsEmpty()) {
        mOuter.right = mOuter.left;
        mOuter.bottom = mOuter.top;
        mHeader = EmptyRect;
        return;
    }
    // Contents from 100,100 to 200,150 give a titled frame from 92,84 to 208,158 and an untitled
    // one from 92,88. The added height holds the room above and below: 24 is 16 + 8, and 20 is 12
    // + 8.
    mOuter.left = u.left - kMargin;
    mOuter.right = mOuter.left + u.Width() + 2 * kMargin;
    mOuter.top = u.top - (mTitled ? 16 : 12);
    mOuter.bottom = mOuter.top + u.Height() + (mTitled ? 24 : 20);
    mHeader = {0, 0, mOuter.Width(), 14};
}

void TMacroView::Paint(IDrawContext& dc, TRect)
{
    DrawLabel(dc);
    TSModul& m = Module();
    const int w = mOuter.Width(), h = mOuter.Height();
    dc.SelectFont(Font(kRegularFont));
    if (mTitled) {
        const TTitleColours t = m.IsSelected() ? TTitleColours{11, 12, 13} : TTitleColours{17, 18, 19};
        dc.MoveTo(0, 13);
        dc.LineTo(0, h - 2, Colour(1));
        dc.LineTo(w - 2, h - 2, Colour(20));
        dc.LineTo(w - 2, 12, Colour(20));
        dc.MoveTo(w - 3, 13);
        dc.LineTo(0, 13, Colour(1));
        const TRect strip{1, 1, w - 2, 12};
        dc.FillRect(strip, Colour(t.background));
        dc.DrawText({7, 2}, strip, Colour(t.background), *StdWhite, m.mName);
        DrawStripEdges(dc, strip, Colour(t.light), Colour(t.dark));
        return;
    }
    dc.MoveTo(0, 5);
    dc.LineTo(0, h - 2, Colour(2));
    dc.LineTo(w - 2, h - 2, Colour(2));
    dc.LineTo(w - 2, 5, Colour(2));
    dc.LineTo(0, 5, Colour(2));
    dc.MoveTo(1, 6);
    dc.LineTo(1, h - 2, Colour(1));
    dc.MoveTo(0, h - 1);
    dc.LineTo(w - 1, h - 1, Colour(1));
    dc.LineTo(w - 1, 4, Colour(1));
    dc.MoveTo(w - 3, 6);
    dc.LineTo(1, 6, Colour(1));
    // An empty name gives a rectangle of no width. A name 40 pixels wide runs from 9 to 49 and its
    // background from 5 to 52, which interrupts the frame's top line.
    const int right = m.mName.IsEmpty() ? 5 : dc.GetTextWidth(m.mName) + 12;
    dc.DrawText({9, 0}, {5, 0, right, 12}, Colour(0), Colour(m.IsSelected() ? 10 : 9), m.mName);
}

void TMacroView::OnDoubleClickOutside(int32_t, int32_t) { Module().StructureTitle(); }

// ---------------------------------------------------------------- instrument

void TInstrView::Layout()
{
    TSModul& m = Module();
    if (m.mpInstr)
        m.mpInstr->EngineInstr()->UpdateColours();
    TCtrlView::Layout();
    mLabel = mPicture = mValue = mDrawn = EmptyRect;
    const TRect u = ContainedBounds();
    // A name 50 pixels wide needs 66 and gets the minimum of 80; one of 100 pixels gets 116.
    if (u.IsEmpty()) {
        // A bare title bar, wide enough for the whole name.
        mOuter.right = mOuter.left + std::max(kBareTitleWidth, TextWidth(Font(kRegularFont), m.mName) + 2 * kTitleIndent);
        mOuter.bottom = mOuter.top + 16;
    } else {
        mOuter = {u.left - kMargin, u.top - 20, u.right + kMargin, u.bottom + kMargin};
    }
    mHeader = {0, 0, mOuter.Width(), 16};
}

void TInstrView::Paint(IDrawContext& dc, TRect)
{
    DrawLabel(dc);
    TSModul& m = Module();
    TInstr* instr = m.mpInstr ? m.mpInstr->EngineInstr() : nullptr;
    if (instr)
        instr->SetPatternOrigin(dc.GetOrigin());
    const int w = mOuter.Width(), h = mOuter.Height();
    const TPicture* picture = m.mPanelPicture.Get();
    // On an unlocked panel the instrument's own pattern fills the whole frame. Otherwise the
    // module's picture is tiled below the title, and a missing or empty picture leaves a plain
    // fill.
    if (!IsPanelLocked() && instr) {
        TBorrowedBmp pattern(instr->GetPanelPicture(), TInstr::kPictureSize, TInstr::kPictureSize);
        dc.DrawBitmapTiled({0, 0, w, h}, pattern);
    } else if (picture && picture->width > 0 && picture->height > 0) {
        TBorrowedBmp bmp(*picture);
        dc.DrawBitmapTiled({0, 16, w, h}, bmp);
    } else {
        dc.FillRect({0, 0, w, h}, Colour(0));
    }
    // The frame: light on the left below the title, dark inside at the
    // bottom and right, black outside.
    dc.MoveTo(0, 15);
    dc.LineTo(0, h - 1, Colour(1));
    dc.MoveTo(1, h - 2);
    dc.LineTo(w - 2, h - 2, Colour(2));
    dc.LineTo(w - 2, 15, Colour(2));
    dc.MoveTo(0, h - 1);
    dc.LineTo(w - 1, h - 1, *StdBlack);
    dc.LineTo(w - 1, -1, *StdBlack);
    const TTitleColours t = m.IsSelected() || m.mHighlighted ? TTitleColours{11, 12, 13} : TTitleColours{14, 15, 16};
    const TRect strip{1, 1, w - 2, 15};
    // Drawn after the frame lines and one pixel short of the width, so the black line on the right
    // stays visible beside the title.
    dc.FillRect({0, 0, w - 1, 15}, Colour(t.background));
    dc.SelectFont(Font(kRegularFont));
    dc.DrawText({kTitleIndent, 3}, strip, Colour(t.background), Colour(23), m.mName);
    DrawStripEdges(dc, {0, 0, w - 1, 15}, Colour(t.light), Colour(t.dark));
}

void TInstrView::OnDoubleClickOutside(int32_t, int32_t) { Module().PanelTitle(true); }

} // namespace qv
