/*
 * Shows a module's graph with its label, readout, mode box and two range bars, and turns mouse
 * presses on them into changes of the view ranges and the selection. Layout places the rectangles
 * and sizes pixel buffers that hang on the module's view parameters, so the module's views share
 * them. Recompute then applies the ranges and turns markers and selection into columns,
 * ComputeColumns fills one span per column, and RedrawPicture paints these into the shared
 * picture. Paint draws every part, while Draw redraws just the parts flagged invalid; mouse
 * handlers change parameters and flags and leave the drawing to those two. TSoundView supplies the
 * columns from a sound's samples.
 */
#include "panel/waveformview.h"

#include "frame/drawcontext.h"
#include "model/modules/smodul.h"
#include "model/modules/viewparams.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

using TPart = TCtrlViewParams::TPart;

constexpr int kWaveformLabelHeight = 12;
// The readout box itself is 11 rows high, from y + 4 to y + 15, so one row stays free above a
// picture that starts at y + 16.
constexpr int kReadoutHeight = 12;
// A press this close inside a thumb's end stretches the range at that end.
constexpr int kStretchZone = 7;
// Thumbs longer than this carry their chevrons.
constexpr int kChevronThumb = 12;
// The top byte is the alpha, as in Argb below: the loop lines and the selection are blended and
// let the graph show through.
constexpr uint32_t kLoopColour = 0xC0FFFFFF;
constexpr uint32_t kSelectionColour = 0x40C0C0C0;
// GetLoopRange's answer for no loop.
constexpr float kNoLoop = -1000000.0f;

uint32_t Argb(DColor& c) { return 0xFF000000u | (uint32_t(c.GetRed()) << 16) | (uint32_t(c.GetGreen()) << 8) | c.GetBlue(); }

// A raised block: the colour with a light top and left edge and a dark bottom and right one.
void DrawRaised(PICTURE& p, int x0, int y0, int x1, int y1, uint32_t colour)
{
    // Clipping comes before the edges are drawn, so a thumb that runs past its bar still gets an
    // edge at the bar's end: x0 = -5 puts the light edge at column 0.
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, p.Width());
    y1 = std::min(y1, p.Height());
    if (x1 <= x0 || y1 <= y0)
        return;
    p.FillRectOpaque(x0, y0, x1 - x0, y1 - y0, colour);
    p.HLineBlend(x0, y0, x1 - x0, 0xFFFFFFFF);
    p.VLineBlend(x0, y0, y1 - y0, 0xFFFFFFFF);
    // The dark lines come after the white ones and so own the two corners they share with them,
    // bottom left and top right.
    p.HLineBlend(x0, y1 - 1, x1 - x0, 0xFF606060);
    p.VLineBlend(x1 - 1, y0, y1 - y0, 0xFF606060);
}

void SetPixelClipped(PICTURE& p, int x, int y, uint32_t value)
{
    if (x >= 0 && y >= 0 && x < p.Width() && y < p.Height())
        p.Row(y)[x] = value;
}

// Two chevrons of five pixels pointing outward from a thumb's ends, along x
// (or, exchanged, along y).
void DrawChevrons(PICTURE& p, int s, int e, int m, bool alongX)
{
    // Each pair is the distance inward from the thumb's end and the offset across it. The tip is 3
    // pixels in and the arms 5, so with s = 0 the tip lies at 3; e is exclusive, so with e = 20
    // the mirrored tip lies at 16.
    const int offsets[5][2] = {{5, -2}, {4, -1}, {3, 0}, {4, 1}, {5, 2}};
    for (const auto& o : offsets) {
        const int a = s + o[0], b = e - 1 - o[0];
        if (alongX) {
            SetPixelClipped(p, a, m + o[1], 0);
            SetPixelClipped(p, b, m + o[1], 0);
        } else {
            SetPixelClipped(p, m + o[1], a, 0);
            SetPixelClipped(p, m + o[1], b, 0);
        }
    }
}

} // namespace

// ---------------------------------------------------------------- construction

TWaveformView::TWaveformView(IView* parent, TSModul* module) : TCtrlView(parent, module)
{
    // The shared pixels are made here, ahead of the first Layout, and the flags make the first
    // Draw paint these parts. The picture part needs no flag of its own, as redrawing the body
    // raises it.
    if (TWaveformViewParams* params = Params()) {
        Pixels();
        for (int part : {TPart::kPartLabel, TPart::kPartText, TPart::kPartBody, TPart::kPartXBar, TPart::kPartYBar})
            params->Invalidate(part);
    }
}

// Null when the module's view parameters are absent or of another kind. Many helpers below use the
// result untested, so entry points such as Paint, Draw and the drag handlers have to test it
// before they call them.
TWaveformViewParams* TWaveformView::Params() const
{
    return dynamic_cast<TWaveformViewParams*>(Module().mpViewParams.get());
}

// Finds the drawing data in the view parameters, or puts a new one there when there is none or it
// is of another type. The module must have view parameters. The reference goes stale if mpDrawing
// is replaced, so callers fetch it anew instead of storing it.
TWaveformPixels& TWaveformView::Pixels()
{
    TCtrlViewParams& params = *Module().mpViewParams;
    auto* pixels = dynamic_cast<TWaveformPixels*>(params.mpDrawing.get());
    if (!pixels) {
        params.mpDrawing = std::make_unique<TWaveformPixels>();
        pixels = static_cast<TWaveformPixels*>(params.mpDrawing.get());
    }
    return *pixels;
}

// The flags are asked and cleared for this view alone, so a part that one view has drawn stays
// pending for the other; passing nullptr instead of the view covers both.
bool TWaveformView::IsInvalid(int part) { return Params()->IsInvalid(part, this); }

void TWaveformView::ClearPart(int part) { Params()->ClearInvalid(part, this); }

// Halves go up on both sides of zero: 2.5 gives 3 and -2.5 gives -2. The sum is made in double, so
// the largest float below 0.5 still gives 0. The limit of 1e9 keeps the conversion to int defined;
// infinities become plus or minus 2^30, and NaN takes the negative one.
int TWaveformView::RoundHalfUp(float x)
{
    if (!std::isfinite(x))
        return x > 0.0f ? 1 << 30 : -(1 << 30);
    return int(std::clamp(std::floor(double(x) + 0.5), -1e9, 1e9));
}

void TWaveformView::RequestRedraw()
{
    if (IsVisible())
        TCtrlView::RequestRedraw();
}

// ---------------------------------------------------------------- layout

void TWaveformView::Layout()
{
    // The rows are stacked with y as the height used so far. With label, readout and a 100 by 50
    // picture, the label takes rows 0 to 12, the readout 16 to 27 and the picture 28 to 78, and
    // the X bar starts at 83.
    TCtrlView::Layout();
    mLineColour = Argb(Colour(24));
    mFillColour = Argb(Colour(25));
    mBackground = Argb(Colour(21));
    DColor& panel = Colour(0);
    // The bars' trough is the panel colour at three quarters; multiplying before dividing keeps
    // the precision, so 200 gives 150.
    mTrough = 0xFF000000u | (uint32_t(panel.GetRed() * 3 / 4) << 16) | (uint32_t(panel.GetGreen() * 3 / 4) << 8) |
              uint32_t(panel.GetBlue() * 3 / 4);
    TWaveformViewParams* params = Params();
    TSModul& m = Module();
    const TPoint size = m.GetViewSize();
    int y = 0;
    mLabel = mHeader = EmptyRect;
    if (m.ShowsLabel()) {
        mLabel = mHeader = {4, 0, size.x + 4, kWaveformLabelHeight};
        y = kWaveformLabelHeight;
    }
    mModeBox = mValue = EmptyRect;
    if (m.ShowsValue()) {
        // Only array parameters with a visible picture get the mode box, and the readout then
        // starts to the right of it. In other cases mModeBox stays empty, which DrawModeBox and
        // AreaAt rely on.
        if (dynamic_cast<TArrayViewParams*>(params) && m.ShowsPicture()) {
            mModeBox = {4, y + 4, 15, y + 15};
            mValue = {16, y + 4, size.x + 4, y + 15};
        } else {
            mValue = {4, y + 4, size.x + 4, y + 15};
        }
        y += kReadoutHeight;
    }
    if (m.ShowsPicture())
        mPicture = {4, y + 4, size.x + 4, y + 4 + size.y};
    else
        mPicture = {4, y + 4, size.x + 4, y + 4};
    mDrawn = mPicture.United(mValue);
    // The bars sit 5 pixels off the picture, which leaves room for the frames drawn around both. A
    // bar that isn't shown keeps an empty rectangle, and that alone turns off its drawing and its
    // mouse area.
    mXBar = mYBar = EmptyRect;
    if (m.ShowsPicture() && params) {
        if (params->mShowXBar) {
            mXBar = {mPicture.left, mPicture.bottom + 5, mPicture.right,
                     mPicture.bottom + 5 + TWaveformViewParams::kBarThickness};
            mDrawn.Union(mXBar);
        }
        if (params->mShowYBar) {
            mYBar = {mPicture.right + 5, mPicture.top, mPicture.right + 5 + TWaveformViewParams::kBarThickness,
                     mPicture.bottom};
            mDrawn.Union(mYBar);
        }
    }
    // The 4 added on the right and at the bottom match the margin of 4 that the rectangles start
    // with on the left.
    mOuter.right = mOuter.left + mDrawn.right + 4;
    mOuter.bottom = mOuter.top + mDrawn.bottom + 4;
    // These are the last column and the last row, not sizes: a picture 100 wide has mW = 99. Loops
    // up to them are therefore inclusive, and widths are written as mW + 1. They stay at 0 for an
    // empty picture.
    mW = std::max(mPicture.Width() - 1, 0);
    mH = std::max(mPicture.Height() - 1, 0);
    mLaidOut = 1;
    if (!params)
        return;
    TWaveformPixels& pixels = Pixels();
    const int width = mPicture.Width(), height = mPicture.Height();
    // Only a new size throws the shared contents away. The column and mark lists must keep the
    // picture's size because they are indexed by pixel, and the backups go because they hold
    // pixels at positions of the old picture.
    if (pixels.picture.Width() != width || pixels.picture.Height() != height) {
        if (width > 0 && height > 0 && pixels.picture.Resize(width, height))
            pixels.picture.Fill(mBackground);
        pixels.columns.assign(size_t(width), {height / 2, height / 2, 1});
        pixels.xMarks.assign(size_t(width), 0);
        pixels.yMarks.assign(size_t(height), 0);
        pixels.backups.clear();
    }
    // The pixel factors follow the new size.
    params->mXAxis.SetPixelLength(width);
    // Y gets one pixel less than its height while X gets the full width. ComputeXThumb accordingly
    // reads the range's end at the picture's width, one past the last column, and ComputeYThumb
    // reads it at mH, the last row itself.
    params->mYAxis.SetPixelLength(height - 1);
    // Reset before Recompute, which sends both axes through SetScale with the new pixel lengths.
    // Freeze copies the applied width into the user's range, so the real value has to be back in
    // place before a bar is dragged.
    params->mXAxis.mAppliedWidth = params->mYAxis.mAppliedWidth = -1.0f;
    params->RangesChanged();
    Recompute();
    if (!mXBar.IsEmpty() && pixels.xBar.Resize(mXBar.Width(), TWaveformViewParams::kBarThickness))
        pixels.xBar.Fill(mTrough);
    if (!mYBar.IsEmpty() && pixels.yBar.Resize(TWaveformViewParams::kBarThickness, mYBar.Height()))
        pixels.yBar.Fill(mTrough);
}

// ---------------------------------------------------------------- coordinates

float TWaveformView::IndexToColumn(float index) { return Params()->mXAxis.ToPixel(index); }

// These rows count upward from the bottom of the picture; the drawing code turns them over with mH
// - row.
float TWaveformView::ValueToRow(float value) { return Params()->mYAxis.ToPixel(value); }

// The limits are sorted first, since std::clamp needs the lower one first and the bottom value may
// be the larger. A row beyond the picture, such as mH + 1 in ShowRangeInfo, thus never yields a
// value outside the range.
float TWaveformView::RowToValue(float row)
{
    const float v = Params()->mYAxis.FromPixel(row);
    return std::clamp(v, std::min(GetBottomValue(), GetTopValue()), std::max(GetBottomValue(), GetTopValue()));
}

// Takes an x of the view, not of the picture. No data is answered before the clamp, whose upper
// limit of length - 1 would otherwise lie below 0.
int TWaveformView::PixelToIndex(int32_t x)
{
    const int length = GetLength();
    if (length <= 0)
        return 0;
    return std::clamp(RoundHalfUp(Params()->mXAxis.FromPixel(float(x - mPicture.left))), 0, length - 1);
}

// A marker outside the visible range gives -1 instead of the nearest column, so it disappears
// rather than sticking to the picture's edge. A negative index means there is no marker.
int TWaveformView::MarkerColumn(float index)
{
    if (index < 0.0f)
        return -1;
    const int column = RoundHalfUp(IndexToColumn(index));
    return column >= 0 && column <= mW ? column : -1;
}

// The label and the readout count as None, which is why OnDoubleClickOutside tests the readout by
// itself.
TWaveformView::TArea TWaveformView::AreaAt(int32_t x, int32_t y) const
{
    const TPoint p{x, y};
    if (mPicture.Contains(p))
        return TArea::Picture;
    if (mXBar.Contains(p))
        return TArea::XBar;
    if (mYBar.Contains(p))
        return TArea::YBar;
    if (mModeBox.Contains(p))
        return TArea::ModeBox;
    return TArea::None;
}

// ---------------------------------------------------------------- ranges

bool TWaveformView::ApplyAxis(TViewRange& axis, bool fit, float start, float width, int barPart,
                              int32_t& marksStale)
{
    // When fitting, the position is the point at the anchor's fraction of the range: start 0,
    // width 1000 and an anchor of 0.5 give position 500. Otherwise the range the user set is
    // applied as it stands.
    if (fit) {
        axis.mPosition = start + width * axis.mAnchor;
        axis.mWidth = width;
    }
    // Both calls are made before either result is tested; joined in one condition, a changed
    // position would skip applying the scale.
    const int moved = axis.SetMarker(axis.mPosition);
    const int scaled = axis.SetScale(axis.mWidth);
    if (!moved && !scaled)
        return false;
    // Only a real change reaches this point, so calling this on each redraw is cheap. The stale
    // flag makes the grid marks be computed again, and mRedrawPicture makes the next Draw compute
    // the columns again.
    marksStale = 1;
    TWaveformViewParams& params = *Params();
    params.Invalidate(TPart::kPartBody);
    params.Invalidate(barPart);
    Module().mRedrawPicture = 1;
    return true;
}

// An automatic axis follows the whole length, so it adapts by itself when the data grow or shrink.
void TWaveformView::FitX()
{
    TWaveformViewParams& p = *Params();
    ApplyAxis(p.mXAxis, p.mXAxis.mAutomatic != 0, 0.0f, float(GetLength()), TPart::kPartXBar, p.mXMarksStale);
}

void TWaveformView::FitY()
{
    TWaveformViewParams& p = *Params();
    ApplyAxis(p.mYAxis, p.mYAxis.mAutomatic != 0, GetBottomValue(), GetTopValue() - GetBottomValue(),
              TPart::kPartYBar, p.mYMarksStale);
}

// The value limits are set before the axes are applied, and the marker and selection columns are
// worked out last because they are converted with the axes as just applied. Without a picture
// nothing is updated.
void TWaveformView::Recompute()
{
    TWaveformViewParams& p = *Params();
    TSModul& m = Module();
    if (!m.ShowsPicture())
        return;
    p.mYAxis.SetLimits(GetBottomValue(), GetTopValue());
    p.mYAxis.SetScaleLimits(1e-7f, GetTopValue() - GetBottomValue());
    FitX();
    FitY();
    mLoopStartColumn = mLoopEndColumn = -1;
    if (p.mShowLoop) {
        float start = kNoLoop, end = kNoLoop;
        m.GetLoopRange(start, end);
        // Both ends must have been given. If GetLoopRange leaves its arguments alone they still
        // hold kNoLoop, and no loop is shown. An end scrolled out of view gets -1 by itself, while
        // the other is still drawn.
        if (start > kNoLoop && end > kNoLoop) {
            mLoopStartColumn = MarkerColumn(start);
            mLoopEndColumn = MarkerColumn(end);
        }
    }
    mReadColumn = p.mShowReadPosition ? MarkerColumn(m.GetPlayPosition()) : -1;
    mWriteColumn = p.mShowWritePosition ? MarkerColumn(m.GetTapePosition()) : -1;
    // These columns are not limited to the picture, since a selection may begin or end out of
    // view; DrawColumns cuts them to what it paints. With no selection the last column of -1 lies
    // left of any start, so nothing is painted.
    if (p.mXLength > 0) {
        mSelectFirst = RoundHalfUp(IndexToColumn(float(p.mXStart)));
        mSelectLast = RoundHalfUp(IndexToColumn(float(p.mXStart + p.mXLength)));
    } else {
        mSelectFirst = mSelectLast = -1;
    }
}

// ---------------------------------------------------------------- grid marks

void TWaveformView::ComputeGridMarks(std::vector<int>& marks, const TGridParams& grid, const TViewRange& axis,
                                     float limit)
{
    // Each entry stands for one pixel along the axis: 0 is no line, otherwise the level plus 1,
    // which DrawGrid uses as its colour index. Levels are written in ascending order, so the
    // higher one wins where two fall on the same pixel.
    std::fill(marks.begin(), marks.end(), 0);
    TWaveformViewParams& params = *Params();
    params.Invalidate(TPart::kPartBody);
    params.Invalidate(TPart::kPartFrame);
    if (!grid.mOn)
        return;
    const float start = axis.FromPixel(0.0f);
    const float end = std::min(axis.FromPixel(float(axis.mPixelLength)), limit);
    for (int level = 0; level < grid.GetLevelCount(); ++level) {
        const float spacing = grid.GetSpacing(level);
        if (!grid.IsLevelVisible(level, axis))
            continue;
        // SnapDown can land before the visible start and the loop then steps into view: with start
        // 130 and spacing 100 it gives 100, and the first mark is at 200.
        float v = grid.SnapDown(level, start);
        while (v < start)
            v += spacing;
        for (; v <= end; v += spacing) {
            const int at = RoundHalfUp(axis.ToPixel(v));
            // The range's end can round to one past the last pixel, for X at the full width, so
            // each position is tested against the list.
            if (at >= 0 && at < int(marks.size()))
                marks[size_t(at)] = level + 1;
        }
    }
}

// The flag lives in the parameters beside marks that both views share, so whichever view comes
// first does the work for both. Passing the length as limit stops the lines at the end of the data
// when the range reaches beyond it.
void TWaveformView::ComputeXGridMarks()
{
    TWaveformViewParams& p = *Params();
    if (!p.mXMarksStale)
        return;
    p.mXMarksStale = 0;
    ComputeGridMarks(Pixels().xMarks, p.mXGrid, p.mXAxis, float(GetLength()));
}

// The large limit means the value axis has no end of data: its lines run through the whole visible
// range.
void TWaveformView::ComputeYGridMarks()
{
    TWaveformViewParams& p = *Params();
    if (!p.mYMarksStale)
        return;
    p.mYMarksStale = 0;
    ComputeGridMarks(Pixels().yMarks, p.GetYGrid(), p.mYAxis, 1e30f);
}

// ---------------------------------------------------------------- columns

void TWaveformView::ResetColumns()
{
    // State 1 makes a line graph draw nothing in a column, so columns left unset by ComputeColumns
    // stay blank there.
    const int h = mPicture.Height();
    std::fill(Pixels().columns.begin(), Pixels().columns.end(), TWaveformPixels::TColumn{h / 2, h / 2, 1});
}

// State 0 is a span at least partly in view, -1 one wholly below the picture and 1 one wholly
// above it. With mH = 99, a span from row 20 to row 120 becomes 20 to 99 with state 0. The caller
// must pass an x within the picture.
void TWaveformView::SetColumnSpan(int x, float minimum, float maximum)
{
    const float low = ValueToRow(minimum), high = ValueToRow(maximum);
    TWaveformPixels::TColumn& c = Pixels().columns[size_t(x)];
    if (high < 0.0f) {
        c = {RoundHalfUp(std::max(low, 0.0f)), 0, -1};
    } else if (low > float(mH)) {
        c = {mH, mH, 1};
    } else {
        c = {std::clamp(RoundHalfUp(low), 0, mH), std::clamp(RoundHalfUp(high), 0, mH), 0};
    }
}

// ---------------------------------------------------------------- the picture

void TWaveformView::DrawGrid(int start, int end)
{
    TWaveformPixels& pixels = Pixels();
    PICTURE& p = pixels.picture;
    // Marks are stored from the bottom up, hence mH - r. The loops are also bounded by the list
    // sizes, because the other view may have resized the shared lists since this view's layout.
    for (int r = 0; r <= mH && r < int(pixels.yMarks.size()); ++r)
        if (const int mark = pixels.yMarks[size_t(r)])
            p.HLineBlend(start, mH - r, end - start + 1, TWaveformViewParams::kGridColours[size_t(mark)]);
    for (int x = start; x <= end && x < int(pixels.xMarks.size()); ++x)
        if (const int mark = pixels.xMarks[size_t(x)])
            p.VLineBlend(x, 0, mH + 1, TWaveformViewParams::kGridColours[size_t(mark)]);
}

// Keeps the pixels a marker is about to cover, so it must run before the marker is drawn. A
// two-dimensional graph keeps a single cell, other graphs the whole column.
void TWaveformView::SaveMarkerColumn(int column, int row)
{
    TWaveformPixels& pixels = Pixels();
    const bool cell = Params()->mGraphKind == TWaveformViewParams::kTwoDimensional;
    if (pixels.backups.size() >= TWaveformPixels::kMaxBackups)
        return;
    // When two markers share a column, only the first may save it. By the second call the column
    // already contains the first marker's line, and restoring that copy would leave the line in
    // the picture.
    for (const auto& b : pixels.backups)
        if (b.column == column && (!cell || b.row == row))
            return;
    TWaveformPixels::TBackup backup{column, row, {}};
    PICTURE& p = pixels.picture;
    if (cell) {
        backup.pixels.push_back(p.Row(row)[column]);
    } else {
        // A row of -1 tells RestoreMarkerColumns that the entry holds a whole column from the top
        // down.
        backup.row = -1;
        for (int y = 0; y < p.Height(); ++y)
            backup.pixels.push_back(p.Row(y)[column]);
    }
    pixels.backups.push_back(std::move(backup));
}

// Undoes the marker lines without painting the graph again. The list is emptied so that the next
// DrawMarkers saves afresh; the result tells whether any pixels were put back.
int TWaveformView::RestoreMarkerColumns()
{
    TWaveformPixels& pixels = Pixels();
    if (pixels.backups.empty())
        return 0;
    PICTURE& p = pixels.picture;
    for (const auto& b : pixels.backups) {
        if (b.row >= 0) {
            p.Row(b.row)[b.column] = b.pixels[0];
        } else {
            for (int y = 0; y < p.Height() && y < int(b.pixels.size()); ++y)
                p.Row(y)[b.column] = b.pixels[size_t(y)];
        }
    }
    pixels.backups.clear();
    return 1;
}

void TWaveformView::DrawMarkers()
{
    PICTURE& p = Pixels().picture;
    // Columns out of view, including the -1 for no marker, are skipped here, so callers need no
    // test. The read and write lines come after the loop lines and are blended over them where
    // they meet.
    auto line = [&](int column, uint32_t colour) {
        if (column < 0 || column > mW)
            return;
        SaveMarkerColumn(column, -1);
        p.VLineBlend(column, 0, mH + 1, colour);
    };
    if (Params()->mShowLoop) {
        line(mLoopStartColumn, kLoopColour);
        line(mLoopEndColumn, kLoopColour);
    }
    line(mReadColumn, kReadColour);
    line(mWriteColumn, kWriteColour);
}

void TWaveformView::DrawColumns(int start, int end)
{
    TWaveformPixels& pixels = Pixels();
    PICTURE& p = pixels.picture;
    // The picture is shared, and the other view may have given it another size; the row and column
    // numbers of this view would then not fit it.
    if (p.Width() != mW + 1 || p.Height() != mH + 1)
        return;
    start = std::clamp(start, 0, mW);
    end = std::clamp(end, 0, mW);
    // Gives picture rows counted from the top, limited to the picture, so a zero value out of view
    // puts the base line on the nearest edge.
    auto rowOf = [&](float v) { return std::clamp(mH - RoundHalfUp(ValueToRow(v)), 0, mH); };
    const int top = rowOf(GetTopValue()), bottom = rowOf(GetBottomValue()), zero = rowOf(GetZeroValue());
    if (top > bottom)
        return;
    p.FillRectOpaque(start, 0, end - start + 1, mH + 1, mBackground);
    TWaveformViewParams& params = *Params();
    const int kind = params.mGraphKind;
    for (int x = start; x <= end && kind != TWaveformViewParams::kTwoDimensional; ++x) {
        const TWaveformPixels::TColumn& c = pixels.columns[size_t(x)];
        const int low = mH - c.low, high = mH - c.high; // as picture rows from the top
        // The bar is filled from the zero row to the far end of the span, then the span itself is
        // drawn over it in the line colour. With zero at row 50 and a span from 20 to 30, rows 20
        // to 50 are filled and 20 to 30 are overdrawn.
        if (kind == TWaveformViewParams::kBarGraph) {
            if (c.state == 0) {
                const int a = std::min(zero, high), b = std::max(zero, low);
                p.VLineBlend(x, a, b - a + 1, mFillColour);
                p.VLineBlend(x, high, low - high + 1, mLineColour);
            } else if (c.state == 1) {
                // The value lies above the view, so the bar runs from the top edge to the zero
                // row; the branch below does the same from the zero row to the bottom edge.
                p.VLineBlend(x, 0, zero + 1, mFillColour);
            } else {
                p.VLineBlend(x, zero, mH - zero + 1, mFillColour);
            }
        } else if (c.state == 0) {
            p.VLineBlend(x, high, low - high + 1, mLineColour);
        }
    }
    // The order matters: grid and selection go over the graph and the markers come last, so that
    // the columns saved under the markers already contain everything else. RedrawMarkers depends
    // on this.
    DrawGrid(start, end);
    if (params.mEditMode != TWaveformViewParams::kDrawMode && params.ShowsSelection() && mSelectFirst <= end &&
        mSelectLast >= start) {
        const int a = std::max(mSelectFirst, start), b = std::min(mSelectLast, end);
        if (b >= a)
            p.FillRectBlend(a, 0, b - a + 1, mH + 1, kSelectionColour);
    }
    DrawMarkers();
    params.ClearInvalid(TPart::kPartBody, nullptr); // for both of the module's views
    params.Invalidate(TPart::kPartPicture);
}

void TWaveformView::RedrawPicture()
{
    // The whole picture is painted anew, so the saved columns are dropped, not restored; put back
    // later, they would paste old graph pixels into the new picture.
    ClearBackups();
    if (HasData()) {
        DrawColumns(0, mW);
        return;
    }
    PICTURE& p = Pixels().picture;
    if (p.Width() > 0)
        p.Fill(mBackground);
    DrawGrid(0, mW);
    Params()->Invalidate(TPart::kPartPicture);
}

// The cheap path for moving play positions: the saved columns are put back and the markers drawn
// at their new places, with no graph or grid work. It works only on a picture that still has this
// view's width. The result is nonzero when the picture has to be copied to the screen again.
int TWaveformView::RedrawMarkers()
{
    if (!HasData() || !Module().ShowsPicture() || Pixels().picture.Width() != mW + 1)
        return 0;
    const int restored = RestoreMarkerColumns();
    DrawMarkers();
    TWaveformViewParams& params = *Params();
    params.ClearInvalid(TPart::kPartBody, nullptr); // for both of the module's views
    const int drawn = restored || (mReadColumn >= 0 && mReadColumn <= mW) || (mWriteColumn >= 0 && mWriteColumn <= mW);
    if (drawn)
        params.Invalidate(TPart::kPartPicture);
    return drawn;
}

// ---------------------------------------------------------------- bars

void TWaveformView::ComputeXThumb()
{
    // Maps the visible range onto the bar: with a bar of 200 pixels and 1000 frames, a view from
    // 250 to 500 gives a thumb from 50 to 100. A length of 0 or 1 fills the bar and avoids the
    // division by zero.
    const int bar = mXBar.Width(), length = GetLength();
    if (length <= 1) {
        mXThumbStart = 0;
        mXThumbEnd = bar;
        return;
    }
    const TViewRange& axis = Params()->mXAxis;
    const float perIndex = float(bar) / float(length);
    mXThumbStart = RoundHalfUp(axis.FromPixel(0.0f) * perIndex);
    mXThumbEnd = RoundHalfUp(axis.FromPixel(float(mPicture.Width())) * perIndex);
}

TViewRange& TWaveformView::YBarAxis() { return Params()->mYAxis; }

void TWaveformView::ComputeYThumb()
{
    const int bar = mYBar.Height();
    const float range = GetTopValue() - GetBottomValue();
    // Written as a negation so that a NaN range also ends up here, with a thumb over the whole
    // bar.
    if (!(range > 0.0f)) {
        mYThumbStart = 0;
        mYThumbEnd = bar;
        return;
    }
    const TViewRange& axis = Params()->mYAxis;
    // Bar rows count from the top while values grow upward. For a range of -1 to 1 on a bar of
    // 100, a view from 0 to 1 gives a thumb from 0 to 50. The two ends are sorted afterwards.
    auto fromBottom = [&](float v) { return bar - RoundHalfUp((v - GetBottomValue()) / range * float(bar)); };
    const int a = fromBottom(axis.FromPixel(float(mH))), b = fromBottom(axis.FromPixel(0.0f));
    mYThumbStart = std::min(a, b);
    mYThumbEnd = std::max(a, b);
}

void TWaveformView::DrawBar(IDrawContext& dc, bool xBar)
{
    const TRect& r = xBar ? mXBar : mYBar;
    TWaveformViewParams& params = *Params();
    if (r.IsEmpty() || !Module().ShowsPicture())
        return;
    TBmp& bar = xBar ? Pixels().xBar : Pixels().yBar;
    if (bar.Width() <= 0)
        return;
    // The bar is rebuilt from the bare trough each time, which removes the old thumb. Without data
    // no thumb is drawn and the trough stays empty.
    bar.Fill(mTrough);
    if (xBar)
        ComputeXThumb();
    else
        ComputeYThumb();
    const int s = xBar ? mXThumbStart : mYThumbStart, e = xBar ? mXThumbEnd : mYThumbEnd;
    const int thickness = TWaveformViewParams::kBarThickness;
    if (HasData()) {
        if (xBar)
            DrawRaised(bar, s, 0, e, thickness, params.XBarColour());
        else
            DrawRaised(bar, 0, s, thickness, e, params.YBarColour());
        // Each chevron reaches 5 pixels in from its end, so on a shorter thumb the two would run
        // into each other.
        if (e - s > kChevronThumb)
            DrawChevrons(bar, s, e, thickness / 2, xBar);
    }
    dc.DrawBitmap(bar, {0, 0}, r);
    dc.MoveTo(r.left - 1, r.bottom);
    dc.LineTo(r.left - 1, r.top - 1, Colour(22));
    dc.LineTo(r.right, r.top - 1, Colour(22));
    dc.LineTo(r.right, r.bottom, Colour(21));
    dc.LineTo(r.left - 1, r.bottom, Colour(21));
    DrawBevelFrame(dc, r, 1);
    ClearPart(xBar ? TPart::kPartXBar : TPart::kPartYBar);
}

// ---------------------------------------------------------------- readout and mode box

void TWaveformView::DrawReadoutArea(IDrawContext& dc)
{
    if (mValue.IsEmpty())
        return;
    DrawBlackFrame(dc, mValue);
    dc.FillRect(mValue, *StdLightGray);
    dc.DrawText({mValue.left + 2, mValue.top + 1}, mValue, *StdLightGray, *StdBlack, Params()->GetText());
}

void TWaveformView::DrawModeBox(IDrawContext& dc)
{
    if (mModeBox.IsEmpty() || !Module().ShowsValue() || !Module().ShowsPicture())
        return;
    // Indexed by the edit mode. Mode 0 and values past the table leave the box blank, and the
    // range test below keeps the index within the table.
    static const char* const kModeLetters[] = {"", "D", "S", "A", "R"};
    const int mode = Params()->mEditMode;
    dc.FillRect(mModeBox, *StdLightGray);
    if (mode >= 1 && mode <= 4)
        dc.DrawTextCentred(mModeBox.top + 1, mModeBox, *StdLightGray, *StdBlack, MakeStr(kModeLetters[mode]));
    DrawBlackFrame(dc, mModeBox);
}

void TWaveformView::DrawPictureOnScreen(IDrawContext& dc)
{
    TBmp& picture = Pixels().picture;
    if (Module().ShowsPicture() && picture.Width() > 0)
        dc.DrawBitmap(picture, {0, 0}, mPicture);
    ClearPart(TPart::kPartPicture);
}

// ---------------------------------------------------------------- paint and draw

bool TWaveformView::ComputesPicture()
{
    // The panel's own view does the computing while it is visible; another view does it only when
    // there is no such view or it is hidden. The results are shared, so one view's work serves
    // both.
    TCtrlView* own = AsCtrlView(Module().GetPanelView());
    return !own || !own->IsVisible() || own == this;
}

void TWaveformView::Paint(IDrawContext& dc, TRect clip)
{
    TWaveformViewParams* params = Params();
    if (!params)
        return;
    dc.SelectFont(Font(kSmallFont));
    TrackSource();
    TSModul& m = Module();
    // Columns and marks are computed from the ranges that Recompute has just applied, so it has to
    // come first.
    if (IsVisible() && m.ShowsPicture() && ComputesPicture()) {
        Recompute();
        ComputeColumns();
        ComputeXGridMarks();
        ComputeYGridMarks();
    }
    DrawLabelCentred(dc);
    DrawReadoutArea(dc);
    DrawBar(dc, true);
    DrawBar(dc, false);
    DrawModeBox(dc);
    if (m.ShowsPicture()) {
        RedrawPicture();
        DrawPictureOnScreen(dc);
        DrawBlackFrame(dc, mPicture);
    }
    if (m.ShowsValue() || m.ShowsPicture()) {
        TRect all = mPicture.United(mValue);
        all.Union(mModeBox);
        DrawBevelFrame(dc, all, 1);
    }
    // The clip is moved into the view's own coordinates, in which the part rectangles are kept.
    // The call has to follow all the drawing, because the drawing clears the very flags it may
    // raise again.
    const TPoint origin = dc.GetOrigin();
    clip.Offset({-origin.x, -origin.y});
    KeepPartsOutside(clip);
    Drawn();
}

// A paint clipped to a piece of the view (its label, when a value change asks for a redraw) reached
// the screen only there: the parts it drew elsewhere stay for the next Draw, or a table loaded anew
// would keep range bars without thumbs until the panel is opened again.
void TWaveformView::KeepPartsOutside(const TRect& clip)
{
    // A part must lie wholly inside the clip to count as drawn; one that is cut by its edge is
    // redrawn in full.
    const auto inside = [&clip](const TRect& r) {
        return clip.left <= r.left && r.right <= clip.right && clip.top <= r.top && r.bottom <= clip.bottom;
    };
    const std::pair<int, const TRect*> parts[] = {{TPart::kPartText, &mValue}, {TPart::kPartXBar, &mXBar},
                                                  {TPart::kPartYBar, &mYBar}, {TPart::kPartModeBox, &mModeBox},
                                                  {TPart::kPartPicture, &mPicture}};
    for (const auto& [part, rect] : parts)
        if (!rect->IsEmpty() && !inside(*rect))
            Params()->Invalidate(part);
}

TRect TWaveformView::Draw(IDrawContext& dc)
{
    TWaveformViewParams* params = Params();
    if (!params)
        return Drawn();
    dc.SelectFont(Font(kSmallFont));
    TSModul& m = Module();
    if (IsVisible()) {
        TrackSource();
        Recompute();
        if (m.ShowsPicture()) {
            // Columns and grid marks are computed again only on this request, raised for instance
            // by ApplyAxis when a range changed. The body flag then decides between painting the
            // whole picture and just moving the markers.
            if (m.mRedrawPicture) {
                ComputeColumns();
                ComputeXGridMarks();
                ComputeYGridMarks();
                m.mRedrawPicture = 0;
            }
            if (IsInvalid(TPart::kPartBody))
                RedrawPicture();
            else
                RedrawMarkers();
        }
    }
    if (IsInvalid(TPart::kPartLabel)) {
        DrawLabelCentred(dc);
        ClearPart(TPart::kPartLabel);
    }
    if (IsInvalid(TPart::kPartText)) {
        DrawReadoutArea(dc);
        ClearPart(TPart::kPartText);
    }
    if (IsInvalid(TPart::kPartXBar))
        DrawBar(dc, true);
    if (IsInvalid(TPart::kPartYBar))
        DrawBar(dc, false);
    ClearPart(TPart::kPartFrame);
    if (IsInvalid(TPart::kPartModeBox)) {
        DrawModeBox(dc);
        ClearPart(TPart::kPartModeBox);
    }
    // Tested after the picture has been worked on, since RedrawPicture and RedrawMarkers raise
    // this flag when there is something new to copy.
    if (IsInvalid(TPart::kPartPicture))
        DrawPictureOnScreen(dc);
    return Drawn();
}

// ---------------------------------------------------------------- readouts

TStr TWaveformView::FormatValue(float value, int code)
{
    // Codes 5 and 6 turn frames into time: 22050 at a rate of 44100 reads 500 ms. Without a rate
    // they give an empty text instead of dividing by zero. Codes 1 and 3 round while 4 cuts off,
    // so 2.7 reads 3 or 2; its limits keep the conversion within int.
    const float rate = GetSampleRate();
    switch (code) {
    case 0: return FormatStr("%.6g", double(value));
    case 1: return FormatStr("%d", RoundHalfUp(value));
    case 2: return FormatStr("%.6g %%", double(value) * 100.0);
    case 3: return FormatStr("%d", RoundHalfUp(value));
    case 4: return FormatStr("%d", std::isfinite(value) ? int(std::clamp(value, -2e9f, 2e9f)) : 0);
    case 5: return rate > 0.0f ? FormatStr("%.6g ms", double(value) / double(rate) * 1000.0) : TStr();
    case 6: return rate > 0.0f ? FormatStr("%.8g s", double(value) / double(rate)) : TStr();
    case 7: return TStr();
    default: return MakeStr("?");
    }
}

void TWaveformView::ShowRangeInfo()
{
    TWaveformViewParams& p = *Params();
    const TViewRange& x = p.mXAxis;
    // The end is taken at mW + 1, the right edge of the last column, so the text covers the full
    // width. The value range is read from the upper end to the lower, and RowToValue holds both
    // within the limits.
    TStr text = MakeStr("View Range = [") + p.mXUnits.FormatValue(x.FromPixel(0.0f), false) + MakeStr(" - ") +
                p.mXUnits.FormatValue(x.FromPixel(float(mW + 1)), false) + MakeStr("] Value Range = [") +
                FormatValue(RowToValue(float(mH + 1)), GetFormatCode()) + MakeStr(" - ") +
                FormatValue(RowToValue(0.0f), GetFormatCode()) + MakeStr("]");
    p.SetText(text);
}

void TWaveformView::ShowSelectionInfo()
{
    TWaveformViewParams& p = *Params();
    p.SetText(MakeStr("Selection = [") + p.mXUnits.FormatValue(float(p.mXStart), false) + MakeStr(" - ") +
              p.mXUnits.FormatValue(float(p.mXStart + p.mXLength), false) + MakeStr("]"));
}

// ---------------------------------------------------------------- mouse

int TWaveformView::IsDragArea(int32_t x, int32_t y)
{
    // Gives 0 only on a locked panel over the picture, a bar or the mode box; an unlocked panel
    // gives 1 everywhere.
    return IsPanelLocked() && AreaAt(x, y) != TArea::None ? 0 : 1;
}

void TWaveformView::OnBeginDrag(int32_t x, int32_t y)
{
    if (!Params())
        return;
    // The area is remembered for the whole drag, so a bar goes on following the pointer after it
    // has left the bar.
    mPressArea = AreaAt(x, y);
    mPress = mLast = {x, y};
    switch (mPressArea) {
    case TArea::Picture: PicturePress(x, y); break;
    case TArea::XBar: XBarPress(x); break;
    case TArea::YBar: YBarPress(y); break;
    case TArea::ModeBox: Params()->ToggleSelectMode(); break;
    case TArea::None: break;
    }
    RequestRedraw();
}

void TWaveformView::OnDrag(int32_t x, int32_t y)
{
    if (!Params())
        return;
    switch (mPressArea) {
    case TArea::Picture: PictureDrag(x, y); break;
    case TArea::XBar: XBarDrag(x); break;
    case TArea::YBar: YBarDrag(y); break;
    default: break;
    }
    // Updated after the handlers, because the bar drags work on the distance from the previous
    // point.
    mLast = {x, y};
    RequestRedraw();
}

void TWaveformView::OnEndDrag(int32_t x, int32_t y)
{
    if (!Params())
        return;
    // A release counts only when both it and the last drag point lie in the picture. Otherwise,
    // and after bar drags, the columns are requested anew and the name replaces the range text in
    // the readout.
    if (mPressArea == TArea::Picture && mPicture.Contains({x, y}) && mPicture.Contains(mLast)) {
        PictureRelease(x, y);
    } else {
        Module().mRedrawPicture = 1;
        ShowName();
    }
    mPress = mLast = {-1000, -1000};
    mPressArea = TArea::None;
    mXDrag = mYDrag = TBarDrag::None;
    RequestRedraw();
}

void TWaveformView::OnLButtonDblClk(int32_t x, int32_t y) { OnDoubleClickOutside(x, y); }

void TWaveformView::OnDoubleClickOutside(int32_t x, int32_t y)
{
    TWaveformViewParams* params = Params();
    if (!params)
        return TCtrlView::OnDoubleClickOutside(x, y);
    switch (AreaAt(x, y)) {
    case TArea::Picture: PictureDoubleClick(x, y); break;
    case TArea::XBar: BarDoubleClick(params->mXAxis, TPart::kPartXBar); break;
    case TArea::YBar: BarDoubleClick(YBarAxis(), TPart::kPartYBar); break;
    case TArea::ModeBox: break;
    case TArea::None:
        // A double click on the readout is swallowed; anywhere else outside the active areas the
        // base class handles it.
        if (!mValue.Contains({x, y}))
            TCtrlView::OnDoubleClickOutside(x, y);
        break;
    }
    RequestRedraw();
}

void TWaveformView::PicturePress(int32_t x, int32_t y)
{
    switch (Params()->mEditMode) {
    case TWaveformViewParams::kDrawMode: DrawPress(x, y); break;
    case TWaveformViewParams::kSelectMode: SelectPress(x, y); break;
    case TWaveformViewParams::kAddMode: AddPress(x, y); break;
    case TWaveformViewParams::kRotateMode: RotatePress(x, y); break;
    default: break;
    }
}

void TWaveformView::PictureDrag(int32_t x, int32_t y)
{
    switch (Params()->mEditMode) {
    case TWaveformViewParams::kDrawMode: DrawDrag(x, y); break;
    case TWaveformViewParams::kSelectMode: SelectDrag(x, y); break;
    case TWaveformViewParams::kAddMode: AddDrag(x, y); break;
    case TWaveformViewParams::kRotateMode: RotateDrag(x, y); break;
    default: break;
    }
}

void TWaveformView::PictureRelease(int32_t x, int32_t y)
{
    switch (Params()->mEditMode) {
    case TWaveformViewParams::kDrawMode: DrawRelease(x, y); break;
    case TWaveformViewParams::kSelectMode: SelectRelease(x, y); break;
    case TWaveformViewParams::kAddMode: AddRelease(x, y); break;
    case TWaveformViewParams::kRotateMode: RotateRelease(x, y); break;
    default: break;
    }
}

namespace {

// The selection snaps to the finest grid level drawn, when asked to.
int FinestSnapLevel(TWaveformViewParams& p)
{
    return p.mSnapSelection ? p.mXGrid.FindFinestLevel(p.mXAxis) : -1;
}

} // namespace

void TWaveformView::SelectPress(int32_t x, int32_t)
{
    if (!HasData())
        return;
    TWaveformViewParams& p = *Params();
    // The limit is the length, not the last index, because this is a boundary between frames and a
    // selection must be able to reach the very end.
    int index = std::clamp(RoundHalfUp(p.mXAxis.FromPixel(float(x - mPicture.left))), 0, GetLength());
    if (const int level = FinestSnapLevel(p); level >= 0)
        index = int(p.mXGrid.SnapDown(level, float(index)));
    // A length of 0 means no selection to Recompute, so a press alone removes the old one and only
    // a drag makes a new one.
    p.SetXRange(index, 0);
    ShowSelectionInfo();
    p.Invalidate(TPart::kPartBody);
}

void TWaveformView::SelectDrag(int32_t x, int32_t)
{
    if (!HasData())
        return;
    TWaveformViewParams& p = *Params();
    const int index = std::clamp(RoundHalfUp(p.mXAxis.FromPixel(float(x - mPicture.left))), 0, GetLength());
    // The pressed point is worked out again from its pixel, without the snapping SelectPress
    // applied, so that both ends can snap outward: pressed at 130 and dragged to 270 with a
    // spacing of 100, the selection becomes 100 to 300.
    const int pressed = std::clamp(RoundHalfUp(p.mXAxis.FromPixel(float(mPress.x - mPicture.left))), 0, GetLength());
    int low = std::min(index, pressed), high = std::max(index, pressed);
    if (const int level = FinestSnapLevel(p); level >= 0) {
        low = int(p.mXGrid.SnapDown(level, float(low)));
        high = int(p.mXGrid.SnapUp(level, float(high)));
    }
    // A drag that covers nothing still selects one frame, since a length of 0 would show no
    // selection.
    p.SetXRange(low, high == low ? 1 : high - low);
    ShowSelectionInfo();
    p.Invalidate(TPart::kPartBody);
}

void TWaveformView::SelectRelease(int32_t x, int32_t y)
{
    SelectDrag(x, y);
    ShowName();
}

void TWaveformView::XBarPress(int32_t x)
{
    if (!HasData())
        return;
    ComputeXThumb();
    const int at = x - mXBar.left;
    // A press anywhere else on the bar moves the range, even beside the thumb. For a thumb from 50
    // to 100, pixels 93 to 99 stretch the end and 50 to 56 the start. On a thumb shorter than 14
    // pixels the zones overlap and the end, tested first, wins.
    mXDrag = TBarDrag::Move;
    if (at >= mXThumbEnd - kStretchZone && at < mXThumbEnd) {
        mXDrag = TBarDrag::Stretch;
        mXStretch = 1.0f;
    } else if (at >= mXThumbStart && at < mXThumbStart + kStretchZone) {
        mXDrag = TBarDrag::Stretch;
        mXStretch = -1.0f;
    }
}

void TWaveformView::YBarPress(int32_t y)
{
    if (!HasData())
        return;
    ComputeYThumb();
    const int at = y - mYBar.top;
    mYDrag = TBarDrag::Move;
    if (at >= mYThumbEnd - kStretchZone && at < mYThumbEnd) {
        mYDrag = TBarDrag::Stretch;
        mYStretch = -1.0f; // the thumb's lower end is the range's start
    } else if (at >= mYThumbStart && at < mYThumbStart + kStretchZone) {
        mYDrag = TBarDrag::Stretch;
        mYStretch = 1.0f;
    }
}

// Takes the range as last applied for the user's own, so a drag on an automatic axis continues
// from what is on the screen. Clearing the flag keeps the next FitX or FitY from overwriting it.
void TWaveformView::Freeze(TViewRange& axis)
{
    axis.mAutomatic = 0;
    axis.mPosition = axis.mAppliedPosition;
    axis.mWidth = axis.mAppliedWidth;
}

// The distance is in the axis' units, not pixels. A stretch moves just one end, the end for a
// positive direction and the start otherwise.
void TWaveformView::MoveAxis(TViewRange& axis, float d, bool stretch, float direction)
{
    if (axis.mAutomatic)
        Freeze(axis);
    if (!stretch)
        axis.SetPosition(axis.mPosition + d);
    else if (direction > 0.0f)
        axis.SetEnd(axis.GetEnd() + d);
    else
        axis.SetStart(axis.GetStart() + d);
}

void TWaveformView::MoveXRange(float fraction)
{
    TViewRange& axis = Params()->mXAxis;
    const int length = GetLength();
    if (length <= 1) {
        axis.mAutomatic = 1;
        return;
    }
    // A share of the bar is taken as the same share of the whole length, which makes the thumb
    // keep pace with the pointer: 10 pixels on a bar of 200 with 1000 frames move the range by 50.
    // With at most one frame there is nothing to scroll and the axis goes back to automatic.
    MoveAxis(axis, float(length) * fraction, mXDrag == TBarDrag::Stretch, mXStretch);
}

void TWaveformView::MoveYRange(float fraction)
{
    MoveAxis(YBarAxis(), (GetTopValue() - GetBottomValue()) * fraction, mYDrag == TBarDrag::Stretch, mYStretch);
}

void TWaveformView::XBarDrag(int32_t x)
{
    if (mXDrag == TBarDrag::None || mXBar.Width() <= 0)
        return;
    const float fraction = float(x - mLast.x) / float(mXBar.Width());
    if (fraction == 0.0f)
        return;
    MoveXRange(fraction);
    // Applies the moved range at once, so that the text made next shows the new values.
    Recompute();
    ShowRangeInfo();
    Params()->Invalidate(TPart::kPartXBar);
}

void TWaveformView::YBarDrag(int32_t y)
{
    if (mYDrag == TBarDrag::None || mYBar.Height() <= 0)
        return;
    // Subtracted the other way round from the X bar, because screen rows grow downward and
    // dragging up must raise the range.
    const float fraction = float(mLast.y - y) / float(mYBar.Height());
    if (fraction == 0.0f)
        return;
    MoveYRange(fraction);
    Recompute();
    ShowRangeInfo();
    Params()->Invalidate(TPart::kPartYBar);
}

void TWaveformView::BarDoubleClick(TViewRange& axis, int part)
{
    // Switches between the automatic range and the user's own. The press that came before the
    // double click has started a bar drag, which is ended here so that later moves don't scroll.
    axis.mAutomatic = axis.mAutomatic ? 0 : 1;
    Params()->Invalidate(part);
    mXDrag = mYDrag = TBarDrag::None;
    OpenProperties();
}

// ---------------------------------------------------------------- sounds

TSoundView::TSoundView(IView* parent, TSModul* module) : TWaveformView(parent, module)
{
    // Both ranges start automatic and show the whole sound. Edit mode 0 matches no case of the
    // picture's press, drag and release handlers, so these do nothing in the picture.
    if (TWaveformViewParams* p = Params()) {
        p->mXAxis.mAutomatic = 1;
        p->mYAxis.mAutomatic = 1;
        p->SetShowWritePosition(0);
        p->SetGraphKind(TWaveformViewParams::kLineGraph);
        p->SetEditMode(0);
        TrackSource();
        p->mXUnits.SetUnit(TParamUnitsParams::kMilliseconds);
    }
    ShowName();
}

void TSoundView::ShowName()
{
    if (TWaveformViewParams* p = Params())
        p->SetText(mShown.name);
}

void TSoundView::TrackSource()
{
    ISoundLayer* layer = GetSoundLayer();
    // Without a sound layer an empty description is used, so the comparison below also notices
    // when a sound goes away.
    TShownSound shown = layer ? layer->ShownSound(Module()) : TShownSound{};
    if (!layer && Module().IsTapedeck())
        shown.name = MakeStr("No buffer!");
    // Compared before mShown is overwritten. ShowName has to wait until after the assignment, as
    // it reads the name from mShown.
    const bool changed = shown.source != mShown.source || shown.frames != mShown.frames;
    mShown = shown;
    if (TWaveformViewParams* p = Params(); p && mShown.rate > 0.0f)
        p->mXUnits.SetSamplesPerSec(mShown.rate);
    if (changed) {
        ShowName();
        if (TWaveformViewParams* p = Params())
            p->RangesChanged();
    }
}

// The source is looked up first, so that the ranges are never worked out against a sound that has
// been replaced since the last redraw.
void TSoundView::Recompute()
{
    TrackSource();
    TWaveformView::Recompute();
}

// Raising the body flag on every call sends Draw through the full repaint instead of the marker
// path.
void TSamplerView::Recompute()
{
    TSoundView::Recompute();
    // A grain cloud's grains move every block.
    if (Module().IsType(types::kGrainCloud))
        Params()->Invalidate(TPart::kPartBody);
}

void TSoundView::ComputeColumns()
{
    ResetColumns();
    if (!HasData() || mPicture.Width() <= 0)
        return;
    const TViewRange& axis = Params()->mXAxis;
    const float scale = axis.mPixelsPerUnit;
    // From one pixel per frame upward a single frame per column is enough. Below that, eight
    // evenly spaced frames stand for the column: at 100 frames per column the step is 12.5 and the
    // first column reads frames 0, 12, 25, 37, 50, 62, 75 and 87. Peaks between them are not seen,
    // but the cost per column stays fixed however long the sound is.
    const int n = scale >= 1.0f ? 1 : 8;
    // The frame at the picture's left edge: position 500 with the anchor at pixel 50 and 0.1
    // pixels per frame gives 500 - 500 = 0. It goes negative when the range starts before the
    // sound.
    const double first = std::trunc(double(axis.mAppliedPosition) - double(axis.mAnchorPixel) / double(scale));
    const double step = 1.0 / double(scale) / n;
    // Counts on through all columns, and each index is multiplied out from it, so rounding errors
    // of the step don't add up across the picture.
    int64_t t = 0;
    for (int x = 0; x <= mW; ++x) {
        // The extremes start reversed, so the first sample within -1 to 1 replaces both.
        float maximum = -1.0f, minimum = 1.0f;
        for (int k = 0; k < n; ++k, ++t) {
            const double index = first + std::trunc(double(t) * step);
            // Frames before the start or past the end count as silence, which draws a flat line at
            // zero there.
            if (index < 0.0 || index >= double(mShown.frames)) {
                maximum = std::max(maximum, 0.0f);
                minimum = std::min(minimum, 0.0f);
                continue;
            }
            // All channels go into one span, so the column shows the widest swing of any of them.
            for (int c = 0; c < mShown.channels; ++c) {
                const float v = mShown.sample(mShown.source, int(index), c);
                maximum = std::max(maximum, v);
                minimum = std::min(minimum, v);
            }
        }
        SetColumnSpan(x, minimum, maximum);
    }
}

} // namespace qv
