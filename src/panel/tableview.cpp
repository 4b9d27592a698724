/*
 * Shows a module's table either as a graph of one row or as a two-dimensional map of coloured
 * cells, and turns mouse and keys into edits, selections and view changes. Recompute brings the
 * shared view parameters in line with the table, ComputeColumns prepares columns or cell maps from
 * them, and RedrawPicture draws the result with the voice markers on top. Each edit mode has a
 * press, a drag and a release; the press stores the starting point that the drag continues from.
 * Strokes record undo at the press, so a whole stroke is one step. In a graph mYAxis holds values
 * and mRowAxis picks the row, while in two dimensions mRowAxis is the vertical axis.
 */
#include "panel/tableview.h"
#include "panel/tablecommands.h"

#include "frame/wnd.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemble/undo.h"
#include "model/modules/mem.h"
#include "model/modules/smodul.h"
#include "model/modules/table.h"
#include "model/modules/viewparams.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

using TPart = TCtrlViewParams::TPart;

// Table strokes record the ensemble as it was, as property changes do.
// Picture pixels along the selection's outline whose index has this bit are skipped (dashes).
constexpr int kDashBit = 4;

// Brings a position into 0 to size - 1, also from below zero, where the % operator would stay
// negative: with size 8, -1 becomes 7 and 9 becomes 1. A size of 0 gives 0.
int Wrap(int p, int size) { return size > 0 ? int(p - int64_t(size) * int64_t(std::floor(double(p) / size))) : 0; }

// An amount to its step: only whole steps count, so nothing changes until the
// amount crosses a multiple of the step.
float WholeSteps(float amount, float step) { return step > 0.0f ? step * std::trunc(amount / step) : amount; }

} // namespace

TArrayView::TArrayView(IView* parent, TSModul* module) : TWaveformView(parent, module)
{
    ApplyTableOnOwner(&Module());
    mPress = {-1, -1};
    // ShowName writes into the parameters, so it must not run without them.
    if (Params())
        ShowName();
}

// An unchecked cast: the parameters must exist and be those of a table. Layout and HandleKey also
// run without them and therefore test first.
TArrayViewParams& TArrayView::TableParams() const { return static_cast<TArrayViewParams&>(*Params()); }

// Null while the module has no table, so each caller has to test the result.
TRealArray* TArrayView::Table() const { return Module().mpTable.load(std::memory_order_relaxed); }

const TArrayModParams* TArrayView::Settings() const { return Module().mpTableParams.get(); }

// In this view modes 1 and 3 take the nearest column and modes 2 and 3 the nearest row; see
// IndexAt and RowAt. Without settings the mode is 0, which does neither.
int TArrayView::PositionMode() const { return Settings() ? Settings()->GetInterpolation() : 0; }

bool TArrayView::Clips() const { return Settings() && Settings()->GetClip(); }

bool TArrayView::IsTwoDimensional() const
{
    return Params()->mGraphKind == TWaveformViewParams::kTwoDimensional;
}

// ---------------------------------------------------------------- the data

int TArrayView::GetLength() { return Table() ? Table()->GetWidth() : 1; }

float TArrayView::GetSampleRate() { return Table() ? Table()->XUnits().GetSamplesPerSec() : 0.0f; }

float TArrayView::GetZeroValue() { return Table() ? Table()->GetDefault() : 0.0f; }

// Without a table this 1 and the 0 of GetBottomValue keep the value range from being empty.
float TArrayView::GetTopValue() { return Table() ? Table()->GetMaximum() : 1.0f; }

float TArrayView::GetBottomValue() { return Table() ? Table()->GetMinimum() : 0.0f; }

int TArrayView::GetFormatCode() { return Table() ? Table()->GetDisplayFormat() : 0; }

// Module inputs 0 and 1 give the read position as column and row, inputs 2 and 3 the write
// position. Each value is converted from the table's units to cells and then mapped as the
// settings ask. A negative voice stands for the voice of the last note; without a table, settings
// or module memory the positions keep their initial values.
TArrayView::TVoicePositions TArrayView::GetVoicePositions(int voice)
{
    TVoicePositions positions;
    TRealArray* table = Table();
    TSModul& m = Module();
    if (!table || !Settings() || !m.mpMem)
        return positions;
    if (voice < 0)
        voice = m.LastNoteVoice();
    auto cell = [&](int xInput, int yInput) {
        const float x = table->MapColumn(table->ToXUnits(m.GetTableValue(voice, xInput)), *Settings());
        const float y = table->MapRow(table->ToYUnits(m.GetTableValue(voice, yInput)), *Settings());
        return TCell{x, y};
    };
    positions.read = cell(0, 1);
    positions.write = cell(2, 3);
    return positions;
}

void TArrayView::Recompute()
{
    TArrayViewParams& p = TableParams();
    TSModul& m = Module();
    TRealArray* table = Table();
    p.TakeWiredMoves();
    // A table attached anew (a file loaded into the module) is shown with its own ranges and name.
    if (table != mShownTable) {
        mShownTable = table;
        // No real width is -1, so this marks the ranges applied so far as outdated and they are
        // worked out again for the new table.
        p.mXAxis.mAppliedWidth = p.mYAxis.mAppliedWidth = p.mRowAxis.mAppliedWidth = -1.0f;
        p.RangesChanged();
        ShowName();
    }
    if (table && table->IsModified()) {
        // The modified flag belongs to the table and not to a view. Whichever view sees it first
        // must therefore tell every user of the table before clearing it, or the other displays
        // would miss the change.
        for (TSModul* user : table->Users())
            if (auto* params = dynamic_cast<TWaveformViewParams*>(user->mpViewParams.get()))
                params->ContentChanged();
        table->SetModified(false);
        // Unlike the modified flag, which is used up here, this one keeps the knowledge that the
        // table differs from its file.
        table->SetUnsaved(true);
        m.mRedrawPicture = 1;
    }
    mPositions = GetVoicePositions(-1);
    // A positive value asks for the two-dimensional display, a negative one for a graph. It is
    // settled before the axes are set up, because their limits depend on the kind.
    if (p.mPendingKindSwitch) {
        p.SetTwoDimensional(p.mPendingKindSwitch > 0);
        p.mPendingKindSwitch = 0;
    }
    const int rows = table ? table->GetHeight() : 1;
    if (IsTwoDimensional()) {
        // Here the axis runs along the edges of the cells, so 4 rows span 0 to 4. In a graph it
        // picks a single row, so there the limits are 0 to 3.
        p.mRowAxis.SetLimits(0.0f, float(rows));
        p.mRowAxis.SetScaleLimits(1.0f, float(std::max(rows, 1)));
        ApplyAxis(p.mRowAxis, p.mRowAxis.mAutomatic != 0, 0.0f, float(rows), TPart::kPartYBar, p.mYMarksStale);
    } else {
        // The tiny fallback keeps the smallest scale above zero when the table has no step or
        // there is no table.
        const float step = table && table->GetStep() > 0.0f ? table->GetStep() : 1e-7f;
        p.mYAxis.SetLimits(GetBottomValue(), GetTopValue());
        p.mYAxis.SetScaleLimits(step, GetTopValue() - GetBottomValue());
        p.mRowAxis.SetLimits(0.0f, float(rows - 1));
        // A graph shows whole rows, so a position of 2.7 becomes 2. If the marker reports a
        // change, another row is shown and the content counts as changed.
        p.mRowAxis.SetPosition(std::trunc(p.mRowAxis.mPosition));
        if (p.mRowAxis.SetMarker(p.mRowAxis.mPosition))
            p.ContentChanged();
        FitY();
    }
    FitX();
    // A column of -1 means that the marker isn't drawn.
    mLoopStartColumn = mLoopEndColumn = mReadColumn = mWriteColumn = -1;
    if (!IsTwoDimensional()) {
        const float row = p.mRowAxis.mAppliedPosition;
        // A position is marked in the graph when it lies at most one row away from the row shown:
        // with row 3 shown, a read position in row 3.6 is marked and one in row 4.5 is not.
        if (p.mShowReadPosition && std::fabs(mPositions.read.y - row) <= 1.0f)
            mReadColumn = MarkerColumn(mPositions.read.x);
        if (p.mShowWritePosition && std::fabs(mPositions.write.y - row) <= 1.0f)
            mWriteColumn = MarkerColumn(mPositions.write.x);
    }
    if (p.mXLength > 0) {
        // The last column comes from the start plus the length, which is the end of the last
        // selected cell and not its beginning.
        mSelectFirst = RoundHalfUp(IndexToColumn(float(p.mXStart)));
        mSelectLast = RoundHalfUp(IndexToColumn(float(p.mXStart + p.mXLength)));
    } else {
        mSelectFirst = mSelectLast = -1;
    }
    if (IsInvalid(TPart::kPartBody))
        m.mRedrawPicture = 1;
}

// ---------------------------------------------------------------- layout

void TArrayView::Layout()
{
    TArrayViewParams* p = dynamic_cast<TArrayViewParams*>(Params());
    if (p) {
        p->mRowAxis.mAppliedWidth = -1.0f;
        p->mRowAxis.SetScale(0.0f);
    }
    TWaveformView::Layout();
    if (!p)
        return;
    // The picture's height is known only after the base layout, so the row axis gets its pixel
    // length and its scale here. The applied width is reset once more so that the new scale takes
    // effect.
    p->mRowAxis.SetPixelLength(mPicture.Height());
    p->mRowAxis.mAppliedWidth = -1.0f;
    p->mRowAxis.SetScale(p->mRowAxis.mWidth);
    if (TRealArray* table = Table())
        table->UpdateDisplayColours();
    TWaveformPixels& pixels = Pixels();
    // One entry per pixel of the picture. The zeros hold until RebuildCellMaps fills them in, and
    // DrawPicture2D refuses to draw when the row map doesn't match the height. The lower limit of
    // 0 keeps a negative size from turning into a huge one.
    pixels.columnMap.assign(size_t(std::max(mPicture.Width(), 0)), 0);
    pixels.rowMap.assign(size_t(std::max(mPicture.Height(), 0)), 0);
}

// ---------------------------------------------------------------- columns

void TArrayView::ComputeColumns()
{
    TArrayViewParams& p = TableParams();
    TRealArray* table = Table();
    // In two dimensions the picture is looked up cell by cell, so the cell maps take the place of
    // the columns.
    if (IsTwoDimensional()) {
        if (table)
            p.mRowGrid.SetUnit(table->YUnits().GetUnitSize(false));
        RebuildCellMaps();
        return;
    }
    ResetColumns();
    if (!table || mPicture.Width() <= 0)
        return;
    p.mXGrid.SetUnit(table->XUnits().GetUnitSize(false));
    const TViewRange& axis = p.mXAxis;
    const float row = p.mRowAxis.mAppliedPosition;
    const int mode = PositionMode();
    const bool clip = Clips();
    const float start = axis.FromPixel(0.0f);
    // The distance in table cells between two neighbouring pixels. Below one pixel per cell the
    // graph counts as dense, as a pixel column then covers more than one cell.
    const float step = 1.0f / axis.mPixelsPerUnit;
    const bool dense = axis.mPixelsPerUnit < 1.0f;
    // Dense columns drop the interpolation between table columns but keep the one between rows:
    // modes 2 and 3 become 2, and modes 0 and 1 become 0.
    const int denseMode = (mode == 2 || mode == 3) ? 2 : 0;
    for (int x = 0; x <= mW; ++x) {
        const float index = start + float(x) * step;
        if (!dense) {
            const float v = table->GetValue(index, row, mode, clip);
            SetColumnSpan(x, v, v);
            continue;
        }
        // A dense column spans the lowest to the highest of eight evenly spaced samples. At 0.25
        // pixels per cell a column covers 4 cells and is sampled every half cell.
        float minimum = table->GetValue(index, row, denseMode, clip), maximum = minimum;
        for (int k = 1; k < 8; ++k) {
            const float v = table->GetValue(index + step * float(k) / 8.0f, row, denseMode, clip);
            minimum = std::min(minimum, v);
            maximum = std::max(maximum, v);
        }
        SetColumnSpan(x, minimum, maximum);
    }
    if (p.mGraphKind == TWaveformViewParams::kLineGraph || p.mGraphKind == TWaveformViewParams::kBarGraph)
        JoinColumns();
}

// Lines and bars have no gaps: each column reaches the one before it.
void TArrayView::JoinColumns()
{
    std::vector<TWaveformPixels::TColumn>& columns = Pixels().columns;
    const int k = (PositionMode() == 1 || PositionMode() == 3) ? 1 : 0;
    constexpr int kAbove = 1, kDrawn = 0;
    // A drawn column of full height to start with, so a first column that lies inside the picture
    // has nothing to reach for and stays as it is.
    TWaveformPixels::TColumn previous{0, mH, kDrawn};
    for (int x = 0; x <= mW && x < int(columns.size()); ++x) {
        TWaveformPixels::TColumn& c = columns[size_t(x)];
        // The span before joining is kept for the next column, which then joins to the value
        // itself and not to the stretched line.
        const TWaveformPixels::TColumn before = c;
        if (c.state == kDrawn) {
            if (previous.state == kDrawn) {
                // After a column at 10, one at 15 is stretched down to 10 and one at 5 is
                // stretched up to 10. A column at 11 already touches and stays as it is.
                if (c.low >= previous.high + 2)
                    c.low = previous.high;
                else if (c.high < previous.low - 1)
                    c.high = previous.low;
            } else if (previous.state == kAbove) {
                c.high = previous.low;
            } else {
                c.low = previous.high;
            }
        } else if (c.state != previous.state) {
            // The line leaves the picture here. Coming from a drawn column it runs on to the edge
            // where it leaves; coming from beyond the opposite edge it crosses the full height.
            const bool fromDrawn = previous.state == kDrawn;
            if (c.state == kAbove)
                c = fromDrawn ? TWaveformPixels::TColumn{previous.high + k, mH, kDrawn}
                              : TWaveformPixels::TColumn{0, mH, kDrawn};
            else
                c = fromDrawn ? TWaveformPixels::TColumn{0, previous.low - k, kDrawn}
                              : TWaveformPixels::TColumn{0, mH, kDrawn};
        }
        // Joining can set an end outside the picture or put the two ends in reverse order, so both
        // are cut to the picture and sorted.
        c.low = std::clamp(c.low, 0, mH);
        c.high = std::clamp(c.high, 0, mH);
        if (c.low > c.high)
            std::swap(c.low, c.high);
        previous = before;
    }
}

void TArrayView::ComputeYGridMarks()
{
    if (!IsTwoDimensional())
        return TWaveformView::ComputeYGridMarks();
    TArrayViewParams& p = TableParams();
    if (!p.mYMarksStale)
        return;
    // Cleared as the marks are made, so further calls cost nothing until something marks them
    // stale again.
    p.mYMarksStale = 0;
    const float rows = Table() ? float(Table()->GetHeight()) : 1.0f;
    ComputeGridMarks(Pixels().yMarks, p.mRowGrid, p.mRowAxis, rows);
}

void TArrayView::RebuildCellMaps()
{
    TRealArray* table = Table();
    TWaveformPixels& pixels = Pixels();
    if (!table || !Settings())
        return;
    TArrayViewParams& p = TableParams();
    // The maps are worked out once for each change of the view, so that drawing a pixel takes just
    // two lookups. Row entries count from the bottom of the picture upwards.
    for (size_t i = 0; i < pixels.columnMap.size(); ++i)
        pixels.columnMap[i] = int(table->MapColumn(p.mXAxis.FromPixel(float(i)), *Settings()));
    for (size_t i = 0; i < pixels.rowMap.size(); ++i)
        pixels.rowMap[i] = int(table->MapRow(p.mRowAxis.FromPixel(float(i)), *Settings()));
    p.Invalidate(TPart::kPartBody);
}

// ---------------------------------------------------------------- the picture

void TArrayView::RedrawPicture()
{
    if (IsTwoDimensional())
        DrawPicture2D();
    else
        TWaveformView::RedrawPicture();
}

void TArrayView::DrawPicture2D()
{
    TWaveformPixels& pixels = Pixels();
    PICTURE& picture = pixels.picture;
    TRealArray* table = Table();
    // The saved pixels belong to the old picture; restoring them later would put old content over
    // the new.
    ClearBackups();
    // Picture and maps are resized in different places, so drawing waits until they agree. The
    // body stays invalid in the meantime.
    if (picture.Width() != mW + 1 || picture.Height() != mH + 1 || pixels.rowMap.size() != size_t(mH + 1))
        return;
    const int rows = table ? table->GetHeight() : 0;
    for (int y = 0; y <= mH; ++y) {
        uint32_t* line = picture.Row(y);
        // Picture lines run downwards and the row map upwards, hence the reversed index. Lines
        // that map outside the table get the background.
        const int row = pixels.rowMap[size_t(mH - y)];
        if (!table || row < 0 || row >= rows) {
            std::fill(line, line + mW + 1, mBackground);
            continue;
        }
        for (int x = 0; x <= mW; ++x)
            line[x] = table->GetCellColour(pixels.columnMap[size_t(x)], row);
    }
    // The order matters: the grid lies over the cells and the outline over the grid. The markers
    // come last, because they save the pixels below them and those must already be final.
    DrawGrid(0, mW);
    if (Params()->mEditMode != TWaveformViewParams::kDrawMode)
        InvertSelectionOutline();
    DrawVoicePositions();
    Params()->ClearInvalid(TPart::kPartBody, this);
    Params()->Invalidate(TPart::kPartPicture);
}

// Inverting keeps the outline visible on any cell colour, but a pixel inverted twice would vanish
// again. For this reason the sides leave out the corners, and a rectangle one pixel high or wide
// draws that line once.
void TArrayView::InvertSelectionOutline()
{
    TArrayViewParams& p = TableParams();
    if (p.mXLength <= 0 || p.mYLength <= 0)
        return;
    PICTURE& picture = Pixels().picture;
    // At 10 pixels per cell with the axis starting at 0, a start of 2 and a length of 3 give
    // pixels 20 to 49: the last pixel still inside the selection.
    const int left = RoundHalfUp(p.mXAxis.ToPixel(float(p.mXStart)));
    const int right = RoundHalfUp(p.mXAxis.ToPixel(float(p.mXStart + p.mXLength))) - 1;
    const int top = mH - (RoundHalfUp(p.mRowAxis.ToPixel(float(p.mYStart + p.mYLength))) - 1);
    const int bottom = mH - RoundHalfUp(p.mRowAxis.ToPixel(float(p.mYStart)));
    auto invert = [&](int x, int y, int index) {
        // Four pixels are inverted and the next four skipped, counted from the picture's edge: 0
        // to 3 are, 4 to 7 are not.
        if ((index & kDashBit) == 0 && x >= 0 && y >= 0 && x <= mW && y <= mH)
            picture.Row(y)[x] = ~picture.Row(y)[x];
    };
    for (int x = std::max(left, 0); x <= std::min(right, mW); ++x) {
        invert(x, top, x);
        if (bottom != top)
            invert(x, bottom, x);
    }
    for (int y = std::max(top + 1, 0); y <= std::min(bottom - 1, mH); ++y) {
        invert(left, y, y);
        if (right != left)
            invert(right, y, y);
    }
}

// Marks the positions of each voice, at least one when the module has its memory and none without
// it. The result tells RedrawMarkers whether anything was drawn.
int TArrayView::DrawVoicePositions()
{
    TArrayViewParams& p = TableParams();
    TSModul& m = Module();
    PICTURE& picture = Pixels().picture;
    const int voices = m.mpMem ? std::max(int(m.mpMem->mNumVoices), 1) : 0;
    int drawn = 0;
    auto mark = [&](TCell cell, uint32_t colour) {
        const int x = RoundHalfUp(p.mXAxis.ToPixel(cell.x));
        const int y = mH - RoundHalfUp(p.mRowAxis.ToPixel(cell.y));
        if (cell.x < 0.0f || x < 0 || y < 0 || x > mW || y > mH)
            return;
        // The pixels have to be saved before they are painted over, so that RestoreMarkerColumns
        // can take the marker away again.
        SaveMarkerColumn(x, y);
        picture.Row(y)[x] = colour;
        drawn = 1;
    };
    for (int voice = 0; voice < voices; ++voice) {
        const TVoicePositions positions = GetVoicePositions(voice);
        if (p.mShowReadPosition)
            mark(positions.read, kReadColour);
        if (p.mShowWritePosition)
            mark(positions.write, kWriteColour);
    }
    p.ClearInvalid(TPart::kPartBody, this);
    p.Invalidate(TPart::kPartPicture);
    return drawn;
}

int TArrayView::RedrawMarkers()
{
    if (!IsTwoDimensional())
        return TWaveformView::RedrawMarkers();
    if (Pixels().picture.Width() != mW + 1)
        return 0;
    // The old markers must be gone before new ones save their background. On the next line the
    // drawing stands to the left of ||, so it runs even when something was restored.
    const int restored = RestoreMarkerColumns();
    return DrawVoicePositions() || restored;
}

// ---------------------------------------------------------------- the Y bar

TViewRange& TArrayView::YBarAxis() { return IsTwoDimensional() ? TableParams().mRowAxis : Params()->mYAxis; }

void TArrayView::ComputeYThumb()
{
    if (!IsTwoDimensional())
        return TWaveformView::ComputeYThumb();
    const int bar = mYBar.Height();
    const float rows = Table() ? float(Table()->GetHeight()) : 1.0f;
    const TViewRange& axis = TableParams().mRowAxis;
    // The bar counts from the top and rows from the bottom. With 10 rows and a bar of 100 pixels,
    // visible rows 2 to 5 give a thumb from 50 to 80.
    auto fromBottom = [&](float row) { return bar - RoundHalfUp(row / rows * float(bar)); };
    const int a = fromBottom(axis.FromPixel(float(mH + 1))), b = fromBottom(axis.FromPixel(0.0f));
    mYThumbStart = std::min(a, b);
    mYThumbEnd = std::max(a, b);
}

void TArrayView::MoveYRange(float fraction)
{
    if (!IsTwoDimensional())
        return TWaveformView::MoveYRange(fraction);
    const float rows = Table() ? float(Table()->GetHeight()) : 1.0f;
    // The fraction is a part of the whole bar, so with 8 rows a movement of 0.25 is 2 rows.
    MoveAxis(TableParams().mRowAxis, rows * fraction, mYDrag == TBarDrag::Stretch, mYStretch);
}

// ---------------------------------------------------------------- readouts

void TArrayView::ShowName()
{
    TRealArray* table = Table();
    TStr name = table ? table->GetFileName() : TStr();
    // A name without a slash is shown whole, and without a table the text becomes empty.
    const int slash = name.FindChar('/', 0);
    if (slash >= 0)
        name = name.Mid(slash + 1, name.Length());
    Params()->SetText(name);
}

void TArrayView::ShowCellInfo(float x, int row, float value)
{
    TRealArray* table = Table();
    if (!table)
        return;
    TStr text = MakeStr("Pos = [") + table->XUnits().FormatValue(x, false);
    if (table->GetHeight() > 1)
        text = text + MakeStr(", ") + table->YUnits().FormatValue(float(row), false);
    Params()->SetText(text + MakeStr("], Value = ") + FormatValue(value, GetFormatCode()));
}

void TArrayView::ShowSelectionInfo()
{
    TRealArray* table = Table();
    if (!table)
        return;
    const TArrayViewParams& p = TableParams();
    const TParamUnitsParams& xu = table->XUnits();
    const TParamUnitsParams& yu = table->YUnits();
    // The upper ends are start plus length, so they name the first position after the selection.
    Params()->SetText(MakeStr("Select X Range = [") + xu.FormatValue(float(p.mXStart), false) + MakeStr(" - ") +
                      xu.FormatValue(float(p.mXStart + p.mXLength), false) + MakeStr("], Y Range = [") +
                      yu.FormatValue(float(p.mYStart), false) + MakeStr(" - ") +
                      yu.FormatValue(float(p.mYStart + p.mYLength), false) + MakeStr("]"));
}

void TArrayView::ShowRangeInfo()
{
    TRealArray* table = Table();
    if (!table)
        return;
    const TArrayViewParams& p = TableParams();
    const TParamUnitsParams& xu = table->XUnits();
    const TParamUnitsParams& yu = table->YUnits();
    // The range ends at mW + 1, the far edge of the last pixel, so it covers the whole picture.
    TStr text = MakeStr("X Range = [") + xu.FormatValue(p.mXAxis.FromPixel(0.0f), false) + MakeStr(" - ") +
                xu.FormatValue(p.mXAxis.FromPixel(float(mW + 1)), false) + MakeStr("] ");
    if (IsTwoDimensional())
        text = text + MakeStr("Y Range = [") + yu.FormatValue(p.mRowAxis.FromPixel(0.0f), false) + MakeStr(" - ") +
               yu.FormatValue(p.mRowAxis.FromPixel(float(mH + 1)), false);
    else
        text = text + MakeStr("Y Pos = ") + yu.FormatValue(p.mRowAxis.mAppliedPosition, false) +
               MakeStr(" Value Range = [") + FormatValue(RowToValue(0.0f), GetFormatCode()) + MakeStr(" - ") +
               FormatValue(RowToValue(float(mH + 1)), GetFormatCode());
    Params()->SetText(text + MakeStr("]"));
}

// ---------------------------------------------------------------- mouse

int TArrayView::IndexAt(int32_t x)
{
    const float index = Params()->mXAxis.FromPixel(float(x - mPicture.left));
    const int mode = PositionMode();
    // An index of 2.6 becomes 3 in modes 1 and 3, and 2 otherwise. The wide limits are there
    // because converting a float that doesn't fit into an int is undefined.
    int i = (mode == 1 || mode == 3) ? RoundHalfUp(index) : int(std::clamp(std::trunc(index), -1e9f, 1e9f));
    if (Clips())
        i = std::clamp(i, 0, GetLength());
    return i;
}

int TArrayView::RowAt(int32_t y)
{
    // Mouse positions grow downwards and rows upwards, so the distance is taken from the bottom of
    // the picture.
    const float row = TableParams().mRowAxis.FromPixel(float(mH - (y - mPicture.top)));
    const int mode = PositionMode();
    int r = (mode == 2 || mode == 3) ? RoundHalfUp(row) : int(std::clamp(std::floor(row), -1e9f, 1e9f));
    if (Clips() && Table())
        r = std::clamp(r, 0, Table()->GetHeight());
    return r;
}

float TArrayView::ValueAt(int32_t y)
{
    float v = RowToValue(float(mH - (y - mPicture.top)));
    // With quantizing on, strokes write only values that lie on the table's steps.
    if (TableParams().mQuantize && Table())
        v = Table()->SnapToStep(v);
    return v;
}

int TArrayView::StrokeRow()
{
    TRealArray* table = Table();
    const int mode = PositionMode();
    float row = TableParams().mRowAxis.mAppliedPosition;
    // Modes 2 and 3 take the nearest row, so half a row is added before the position is cut to a
    // whole number.
    if (mode != 0 && mode != 1)
        row += 0.5f;
    return table && Settings() ? int(table->MapRow(row, *Settings())) : int(row);
}

void TArrayView::SetCellWrapped(int x, int y, float value)
{
    TRealArray* table = Table();
    if (!table)
        return;
    // Positions beyond an edge come in again on the other side: column 8 of a table 8 wide is
    // column 0.
    table->FillRegion(value, Wrap(x, table->GetWidth()), 1, Wrap(y, table->GetHeight()), 1);
}

// Has to run before the first change of a stroke. The presses call it and the drags don't, which
// keeps a stroke to one step; without an ensemble nothing is recorded.
void TArrayView::RecordUndo()
{
    if (TEnsemble* e = Ensemble())
        e->Undo().RecordUndo(kUndoTableEdit, &Module(), 0);
}

void TArrayView::PictureDoubleClick(int32_t x, int32_t y)
{
    // Outside Select mode the second click of a fast pair counts as an ordinary press, so that
    // quick strokes aren't lost.
    if (Params()->mEditMode != TWaveformViewParams::kSelectMode)
        return PicturePress(x, y);
    TableParams().SelectAll();
    ShowSelectionInfo();
}

void TArrayView::SelectPress(int32_t x, int32_t y)
{
    TArrayViewParams& p = TableParams();
    TRealArray* table = Table();
    if (!table)
        return;
    // With a selection in place, Shift starts rotating it and Control starts adding to it. The
    // mode changes for this one stroke: RotateRelease and AddRelease set Select mode again.
    if (p.mXLength > 0 && p.mYLength > 0) {
        if (IsShiftDown()) {
            p.SetEditMode(TWaveformViewParams::kRotateMode);
            return RotatePress(x, y);
        }
        if (IsCtrlDown()) {
            p.SetEditMode(TWaveformViewParams::kAddMode);
            return AddPress(x, y);
        }
    }
    TWaveformView::SelectPress(x, y);
    int row = IsTwoDimensional() ? RowAt(y) : int(p.mRowAxis.mAppliedPosition);
    row = std::clamp(row, 0, table->GetHeight());
    if (IsTwoDimensional() && p.mSnapSelection) {
        // The finest grid level on display decides the snapping; a negative level means there is
        // none, and the row stays as it is.
        if (const int level = p.mRowGrid.FindFinestLevel(p.mRowAxis); level >= 0)
            row = int(p.mRowGrid.SnapDown(level, float(row)));
    }
    // A length of 0 means that nothing is selected yet; the first drag step makes it at least 1.
    p.SetYRange(row, 0);
    ShowSelectionInfo();
}

void TArrayView::SelectDrag(int32_t x, int32_t y)
{
    TArrayViewParams& p = TableParams();
    TRealArray* table = Table();
    if (!table)
        return;
    TWaveformView::SelectDrag(x, y);
    int low = 0, high = 0;
    if (IsTwoDimensional()) {
        // The pressed row is worked out again at each step and the two rows are sorted, so the
        // drag may go up or down.
        const int pressed = std::clamp(RowAt(mPress.y), 0, table->GetHeight());
        const int current = std::clamp(RowAt(y), 0, table->GetHeight());
        low = std::min(pressed, current);
        high = std::max(pressed, current);
        if (p.mSnapSelection) {
            if (const int level = p.mRowGrid.FindFinestLevel(p.mRowAxis); level >= 0) {
                low = int(p.mRowGrid.SnapDown(level, float(low)));
                high = int(p.mRowGrid.SnapUp(level, float(high)));
            }
        }
    } else {
        low = high = std::clamp(int(p.mRowAxis.mAppliedPosition), 0, table->GetHeight());
    }
    // When both ends fall on the same row, as they do in a graph, the selection still holds that
    // one row.
    p.SetYRange(low, high == low ? 1 : high - low);
    ShowSelectionInfo();
}

void TArrayView::SelectRelease(int32_t x, int32_t y)
{
    // The release counts as a last drag step, so the selection ends where the button was let go.
    SelectDrag(x, y);
    ShowName();
}

void TArrayView::DrawPress(int32_t x, int32_t y)
{
    if (!Table())
        return;
    // Recorded before either kind of stroke writes its first cell, and after the test that there
    // is a table at all.
    RecordUndo();
    if (IsTwoDimensional())
        DrawPress2D(x, y);
    else
        DrawPressGraph(x, y);
}

void TArrayView::DrawDrag(int32_t x, int32_t y)
{
    if (!Table())
        return;
    if (IsTwoDimensional())
        DrawDrag2D(x, y);
    else
        DrawDragGraph(x, y);
}

void TArrayView::DrawRelease(int32_t x, int32_t y)
{
    if (!Table())
        return;
    if (IsTwoDimensional())
        DrawDrag2D(x, y);
    else
        DrawReleaseGraph(x, y);
    ShowName();
}

void TArrayView::DrawPressGraph(int32_t x, int32_t y)
{
    TRealArray& table = *Table();
    const float v = ValueAt(y);
    const int i = IndexAt(x);
    // Shift wins over Control. Line draws nothing before the release, Constant keeps the value of
    // the press for the whole stroke, and Normal follows the mouse.
    mDrawState = IsShiftDown() ? TDrawState::Line : (IsCtrlDown() ? TDrawState::Constant : TDrawState::Normal);
    mPressIndex = mLastIndex = i;
    mPressValue = mLastValue = v;
    if (mDrawState == TDrawState::Line)
        return;
    const int r = StrokeRow();
    // A press outside the table writes nothing, yet it is remembered above as the start, so the
    // stroke can still enter the table.
    if (i >= 0 && i < table.GetWidth() && r >= 0 && r < table.GetHeight())
        table.FillRegion(v, i, 1, r, 1);
    ShowCellInfo(float(i), r, v);
}

void TArrayView::DrawLine(int fromIndex, float fromValue, int toIndex, float toValue, int row)
{
    TRealArray& table = *Table();
    // A ramp needs two different ends, so a stroke that stays in one column writes its single cell
    // directly.
    if (toIndex == fromIndex)
        SetCellWrapped(toIndex, row, toValue);
    else
        table.DrawRamp(fromIndex, fromValue, toIndex, toValue, row, TableParams().mQuantize ? table.GetStep() : 0.0f);
    Module().mRedrawPicture = 1;
}

void TArrayView::DrawDragGraph(int32_t x, int32_t y)
{
    const float v = mDrawState == TDrawState::Constant ? mPressValue : ValueAt(y);
    const int i = IndexAt(x);
    const int r = StrokeRow();
    if (mDrawState != TDrawState::Line) {
        // Drawing from the last point to the current one leaves no gaps when the mouse skips
        // columns. In the Line state just the text follows the mouse.
        DrawLine(mLastIndex, mLastValue, i, v, r);
        mLastIndex = i;
        mLastValue = v;
    }
    ShowCellInfo(float(i), r, v);
}

void TArrayView::DrawReleaseGraph(int32_t x, int32_t y)
{
    if (mDrawState == TDrawState::Line) {
        const int i = std::clamp(IndexAt(x), 0, Table()->GetWidth());
        const float v = ValueAt(y);
        const int r = StrokeRow();
        // The whole line is drawn in one go, from the press to the release.
        DrawLine(mPressIndex, mPressValue, i, v, r);
    } else {
        DrawDragGraph(x, y);
    }
    mDrawState = TDrawState::Normal;
}

void TArrayView::DrawPress2D(int32_t x, int32_t y)
{
    TRealArray& table = *Table();
    TArrayViewParams& p = TableParams();
    // The position is kept unwrapped and wrapped only for writing, so a stroke over the edge of
    // the table stays one short step and doesn't jump across it.
    mLastCellX = IndexAt(x);
    mLastCellY = RowAt(y);
    const int column = Wrap(mLastCellX, table.GetWidth()), row = Wrap(mLastCellY, table.GetHeight());
    if (IsCtrlDown()) {
        // With Control the press picks up the cell's value as the new draw value and writes
        // nothing.
        p.mDrawValue2D = table.Cells().At(column, row);
        p.SetText(FormatStr("New draw value = %.6f", double(p.mDrawValue2D)));
        return;
    }
    table.FillRegion(p.mDrawValue2D, column, 1, row, 1);
    ShowCellInfo(float(mLastCellX), mLastCellY, p.mDrawValue2D);
}

// The cells from the last one to the current one, the current included (the
// last was written by the step before).
void TArrayView::DrawDrag2D(int32_t x, int32_t y)
{
    const int cx = IndexAt(x), cy = RowAt(y);
    const int dx = cx - mLastCellX, dy = cy - mLastCellY;
    // One step for each cell along the longer direction. From 2,2 to 5,3 n is 3 and the cells are
    // 3,2, then 4,3, then 5,3. When the mouse is still in the same cell n is 0 and the loop, with
    // its division, doesn't run.
    const int n = std::max(std::abs(dx), std::abs(dy));
    const float value = TableParams().mDrawValue2D;
    for (int k = 1; k <= n; ++k)
        SetCellWrapped(mLastCellX + int(std::lround(float(k) * float(dx) / float(n))),
                       mLastCellY + int(std::lround(float(k) * float(dy) / float(n))), value);
    mLastCellX = cx;
    mLastCellY = cy;
    ShowCellInfo(float(cx), cy, value);
    Module().mRedrawPicture = 1;
}

void TArrayView::RotatePress(int32_t x, int32_t y)
{
    RecordUndo();
    mPress = {x, y};
    mRotatedX = mRotatedY = 0;
    Params()->SetText(MakeStr("Rotate Mode"));
}

void TArrayView::RotateDrag(int32_t x, int32_t y)
{
    TRealArray* table = Table();
    if (!table)
        return;
    TArrayViewParams& p = TableParams();
    const TViewRange& xAxis = p.mXAxis;
    const TViewRange& rows = p.mRowAxis;
    // The distance is measured from the press in whole cells, so rounding errors don't add up over
    // many small movements.
    const int totalX = int(std::trunc(xAxis.FromPixel(float(x - mPicture.left)) -
                                      xAxis.FromPixel(float(mPress.x - mPicture.left))));
    const int totalY = IsTwoDimensional() ? int(std::trunc(rows.FromPixel(float(mPress.y - y)) - rows.FromPixel(0.0f)))
                                          : 0;
    // The table already holds the rotation done so far, so just the difference is applied: a total
    // of 5 after 3 rotates by 2, and moving back gives a negative step. A single column or row
    // can't rotate.
    const int stepX = p.mXLength < 2 ? 0 : totalX - mRotatedX;
    const int stepY = p.mYLength < 2 ? 0 : totalY - mRotatedY;
    if (stepX != 0 || stepY != 0) {
        table->RotateRegion(p.mXStart, p.mXLength, stepX, p.mYStart, p.mYLength, stepY);
        mRotatedX += stepX;
        mRotatedY += stepY;
    }
    p.SetText(IsTwoDimensional() ? FormatStr("Rotation Amount = [X: %d, Y: %d]", mRotatedX, mRotatedY)
                                 : FormatStr("Rotation Amount = %d", mRotatedX));
}

void TArrayView::RotateRelease(int32_t, int32_t)
{
    ShowName();
    Params()->SetEditMode(TWaveformViewParams::kSelectMode);
}

void TArrayView::AddPress(int32_t x, int32_t y)
{
    RecordUndo();
    mPress = mLast = {x, y};
    mAddRaw = mAddApplied = 0.0f;
    Params()->SetText(MakeStr("Add Mode"));
}

void TArrayView::AddDrag(int32_t, int32_t y)
{
    TRealArray* table = Table();
    const int dy = y - mLast.y;
    if (!table || dy == 0)
        return;
    TArrayViewParams& p = TableParams();
    // In two dimensions there is no value axis, so the full height of the picture stands for the
    // table's whole span of values. A graph uses the scale of its value axis, where the difference
    // of two positions drops the offset.
    if (IsTwoDimensional())
        mAddRaw += table->GetValueSpan() / float(std::max(mH, 1)) * float(-dy);
    else
        mAddRaw += p.mYAxis.FromPixel(float(-dy)) - p.mYAxis.FromPixel(0.0f);
    // mAddRaw keeps the exact sum, so small movements add up until they reach a step. With a step
    // of 0.5, a raw 0.7 applies 0.5, and a raw 1.1 applies 1.0 by adding another 0.5.
    const float amount = p.mQuantize ? WholeSteps(mAddRaw, table->GetStep()) : mAddRaw;
    if (amount != mAddApplied) {
        table->AddToRegion(amount - mAddApplied, p.mXStart, p.mXLength, p.mYStart, p.mYLength);
        mAddApplied = amount;
    }
    p.SetText(FormatStr("Add Amount = %.4g", double(amount)));
}

void TArrayView::AddRelease(int32_t, int32_t)
{
    ShowName();
    Module().Select();
    Params()->SetEditMode(TWaveformViewParams::kSelectMode);
}

// ---------------------------------------------------------------- keys

void TArrayView::ZoomIn(TViewRange& axis)
{
    // An automatic axis is just frozen by the first zoom; the next one halves its width.
    if (axis.mAutomatic)
        Freeze(axis);
    else
        axis.mWidth /= 2.0f;
}

void TArrayView::ZoomOut(TViewRange& axis)
{
    // Doubling stops at the greatest width, and one more zoom makes the axis automatic: with a
    // limit of 100, a width of 60 goes to 100 and then to automatic.
    if (axis.mWidth >= axis.mMaxWidth)
        axis.mAutomatic = 1;
    else
        axis.mWidth = std::min(axis.mWidth * 2.0f, axis.mMaxWidth);
}

int TArrayView::HandleKey(int keyCode)
{
    TWaveformViewParams* params = Params();
    if (!params)
        return 0;
    TArrayViewParams& p = TableParams();
    const bool ctrl = IsCtrlDown(), shift = IsShiftDown(), twoD = IsTwoDimensional();
    TViewRange& vertical = twoD ? p.mRowAxis : p.mYAxis;
    bool selection = false;
    // Up and Down: the value axis of the graphs, the rows in two dimensions;
    // Left and Right: the X axis.
    auto step = [&](TViewRange& axis, int direction, bool withSelection, bool isX) {
        // The order of the tests matters, since Control and Shift together move the selection
        // while each alone does something else: Control zooms and Shift grows the selection. For
        // the value axis of a graph there is no selection to change, so Shift has no effect there.
        if (withSelection && ctrl && shift) {
            if (isX)
                p.SetXRange(p.mXStart + direction, p.mXLength);
            else
                p.SetYRange(p.mYStart + direction, p.mYLength);
            selection = true;
        } else if (ctrl) {
            if (direction < 0)
                ZoomIn(axis);
            else
                ZoomOut(axis);
        } else if (withSelection && shift) {
            if (isX)
                p.GrowXSelection(direction);
            else
                p.GrowYSelection(direction);
            selection = true;
        } else {
            // Without modifiers the view moves by a quarter of its width, so a range of 100 moves
            // by 25.
            axis.MoveBy(float(direction) * axis.mWidth / 4.0f);
        }
    };
    switch (keyCode) {
    // A plain Up moves towards higher values in a graph and towards lower rows in two dimensions.
    // With Control the direction is -1 in both, so that Up zooms in.
    case kKeyUp: twoD ? step(vertical, -1, true, false) : step(vertical, ctrl ? -1 : 1, false, false); break;
    case kKeyDown: twoD ? step(vertical, 1, true, false) : step(vertical, ctrl ? 1 : -1, false, false); break;
    case kKeyLeft: step(p.mXAxis, -1, true, true); break;
    case kKeyRight: step(p.mXAxis, 1, true, true); break;
    case kKeyPageUp: p.StepRow(-1); break;
    case kKeyPageDown: p.StepRow(1); break;
    case kKeyTab: p.ToggleSelectMode(); break;
    // An unknown key leaves before anything is marked as changed, and the 0 tells the caller that
    // it wasn't used.
    default: return 0;
    }
    p.RangesChanged();
    if (selection) {
        ShowSelectionInfo();
    } else {
        // The range text reads the applied ranges, so they have to be brought up to date first. A
        // changed selection is read straight from the parameters and needs no such step.
        Recompute();
        ShowRangeInfo();
    }
    RequestRedraw();
    return 1;
}

} // namespace qv
