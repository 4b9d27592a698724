/*
 * Stores, loads and changes what a module's panel display keeps beyond its value, and records
 * which parts each of its two views still has to draw. In the display classes Write and Read run
 * the base class's step first and then handle their own fields, so both directions must keep the
 * same field order. Setters change a member and mark parts through Invalidate; changes to a
 * waveform's or table's selection or axes mostly go on to RangesChanged, which also asks for a new
 * picture. Two things cross threads: the XY trace, swapped at an engine block boundary, and the
 * table moves, posted by one thread and applied by TakeWiredMoves.
 */
#include "model/modules/viewparams.h"

#include "base/stream.h"
#include "model/catalogue/recordio.h"
#include "model/modules/instr.h"
#include "model/modules/mem.h"
#include "model/modules/smodul.h"
#include "model/modules/table.h"
#include "model/tables/tablecells.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Blocks from this version on carry the XY labels and pad picture and the
// waveform display's three separate switches.
constexpr int kLabelsVersion = 265;
// Bitmap blocks from this version on carry a background picture.
constexpr int kBackgroundVersion = 304;
// Highest cursor kind Read accepts; a stored kind outside 0..7 becomes 0.
constexpr int kMaxCursorKind = 7;
// Equals kTwoDimensional, the last graph kind; Read turns a stored kind outside 0..3 into 0.
constexpr int kMaxGraphKind = 3;

} // namespace

// ---------------------------------------------------------------- grid and axis records

void TGridParams::Write(TInOut& s) const
{
    s.WriteInt32(mOn);
    WriteFileFloat(s, mUnit);
    WriteFileFloat(s, mOffset);
    // The count goes ahead of the multipliers because only that many follow: a grid with two
    // levels stores two, and the record's length varies with it.
    s.WriteInt32(mLevelCount);
    for (int i = 0; i < mLevelCount; ++i)
        s.WriteInt32(mMultipliers[size_t(i)]);
}

// Multipliers beyond the stored count keep their old values. The count has to pass its range check
// before the loop, since it bounds the index into the four-entry array.
void TGridParams::Read(TInOut& s)
{
    mOn = ReadFileInt(s);
    SetUnit(ReadFileFloat(s));
    mOffset = ReadFileFloat(s);
    mLevelCount = ReadFileCount(s, kMaxLevels, 4);
    for (int i = 0; i < mLevelCount; ++i)
        mMultipliers[size_t(i)] = ReadFileInt(s);
}

void TViewRange::Write(TInOut& s) const
{
    s.WriteInt32(mAutomatic).WriteInt32(mWordA);
    WriteFileFloat(s, mPosition);
    WriteFileFloat(s, mAnchor);
    s.WriteInt32(mWordB);
    WriteFileFloat(s, mWidth);
}

// Assigns the members directly instead of through SetPosition, so the stored position is not held
// to the limits here. The applied position and width are not stored either, and stay as they were
// until the axis is next applied for drawing.
void TViewRange::Read(TInOut& s)
{
    mAutomatic = ReadFileInt(s);
    mWordA = ReadFileInt(s);
    mPosition = ReadFileFloat(s);
    mAnchor = ReadFileFloat(s);
    mWordB = ReadFileInt(s);
    mWidth = ReadFileFloat(s);
}

// ---------------------------------------------------------------- base

int TCtrlViewParams::FileVersion() const { return mpModule->GetFileVersion(); }

void TCtrlViewParams::SetLabel(const TStr& label)
{
    // An unchanged label marks nothing, which spares both views a redraw.
    if (label.Differs(mLabel)) {
        mLabel = label;
        Invalidate(kPartText);
    }
}

// Marks the part for both views at once, since they share this object; each view later clears its
// own mark. The part indexes the array unchecked and must be below kPartCount.
int TCtrlViewParams::Invalidate(int part)
{
    mInvalid[size_t(part)] = {1, 1};
    return part;
}

int TCtrlViewParams::ViewIndex(const ICtrlView* view) const
{
    if (view == mpModule->GetPanelView())
        return 0;
    return view == mpModule->GetEnsembleView() ? 1 : -1;
}

// A view that is neither of the module's two clears the marks of both, whereas IsInvalid answers 0
// for such a view.
void TCtrlViewParams::ClearInvalid(int part, const ICtrlView* view)
{
    const int index = ViewIndex(view);
    if (index < 0)
        mInvalid[size_t(part)] = {0, 0};
    else
        mInvalid[size_t(part)][size_t(index)] = 0;
}

int TCtrlViewParams::IsInvalid(int part, const ICtrlView* view) const
{
    const int index = ViewIndex(view);
    return index < 0 ? 0 : mInvalid[size_t(part)][size_t(index)];
}

void TCtrlViewParams::SetViewPoint(int32_t x, int32_t y, const ICtrlView* view)
{
    if (const int index = ViewIndex(view); index >= 0)
        mViewPoints[size_t(index)] = {x, y};
}

// The three points live in the module, not in this object, so reading a block moves and resizes
// the module itself.
void TCtrlViewParams::Write(TInOut& s)
{
    s.WritePoint(mpModule->mViewSize);
    s.WritePoint(mpModule->mPanelPos);
    s.WritePoint(mpModule->mEnsPanelPos);
}

void TCtrlViewParams::Read(TInOut& s)
{
    mpModule->mViewSize = ReadFilePoint(s);
    mpModule->mPanelPos = ReadFilePoint(s);
    mpModule->mEnsPanelPos = ReadFilePoint(s);
}

// ---------------------------------------------------------------- XY pad

TXYViewParams::TXYViewParams(TSModul* module) : TCtrlViewParams(module)
{
    mColour1 = 0xFFFFFFFF;
    mColour2 = 0xFFF0F0F0;
    mColour3 = 0xFF303030;
    mXLabel = MakeStr("X");
    mYLabel = MakeStr("Y");
    // The engine block can be taken as a TMemXY only for a module of the XY type. Any other
    // module, or one without an engine block, keeps the default ends 0 and 1.
    if (module && module->mpMem && module->IsType(types::kXY)) {
        const TMemXY* xy = TMemXY::FromMem(module->mpMem);
        mXMin = xy->mBase.mMin;
        mXMax = xy->mBase.mMax;
        mYMin = xy->mMinY;
        mYMax = xy->mMaxY;
    }
}

// Writes the full layout without a version test; only Read tells the older, shorter block apart.
// The four range ends go out as X low, X high, Y low, Y high, the order Read expects.
void TXYViewParams::Write(TInOut& s)
{
    TCtrlViewParams::Write(s);
    s.WriteInt32(mCursorKind).WriteInt32(mGridKind).WriteInt32(mXDivisions).WriteInt32(mYDivisions);
    s.WriteInt32(mReserved1);
    s.WriteInt32(int32_t(mColour1)).WriteInt32(int32_t(mColour2)).WriteInt32(int32_t(mColour3));
    s.WriteInt32(mReserved2).WriteInt32(mReserved3);
    for (float v : {mXMin, mXMax, mYMin, mYMax})
        WriteFileFloat(s, v);
    s.WriteInt32(mReserved4);
    s.WriteString(mXLabel);
    s.WriteString(mYLabel);
    mPadPicture.Write(s);
}

void TXYViewParams::Read(TInOut& s)
{
    TCtrlViewParams::Read(s);
    mCursorKind = ReadFileInt(s);
    if (mCursorKind < 0 || mCursorKind > kMaxCursorKind)
        mCursorKind = 0;
    mGridKind = ReadFileInt(s);
    mXDivisions = ReadFileInt(s);
    mYDivisions = ReadFileInt(s);
    mReserved1 = ReadFileInt(s);
    mColour1 = uint32_t(ReadFileInt(s));
    mColour2 = uint32_t(ReadFileInt(s));
    mColour3 = uint32_t(ReadFileInt(s));
    mReserved2 = ReadFileInt(s);
    mReserved3 = ReadFileInt(s);
    mXMin = ReadFileFloat(s);
    mXMax = ReadFileFloat(s);
    mYMin = ReadFileFloat(s);
    mYMax = ReadFileFloat(s);
    mReserved4 = ReadFileInt(s);
    // An older block ends before the labels, so reading on would eat into the data behind it. The
    // labels then stay as they were, \"X\" and \"Y\" from the constructor.
    if (FileVersion() >= kLabelsVersion) {
        mXLabel = ReadFileString(s);
        mYLabel = ReadFileString(s);
        mPadPicture.Read(s);
    }
}

void TXYViewParams::UpdateScale(const TControlRange& range)
{
    float xSpan = mXMax - mXMin;
    float ySpan = mYMax - mYMin;
    if (mpModule->mpMem && mpModule->IsType(types::kXY)) {
        xSpan = range.max - range.min;
        ySpan = range.maxY - range.minY;
        mXOrigin = range.min;
        // The Y reference is the upper end of the range while X uses the lower one, so the two
        // axes count from opposite ends.
        mYOrigin = range.maxY;
    } else {
        mXOrigin = mXMin;
        mYOrigin = mYMax;
    }
    TPoint size = mpModule->mViewSize;
    // A view 200 pixels wide over a range of -1 to 1 gets 200 / 2 = 100 pixels per unit. An empty
    // range gets scale 0 instead of a division by zero.
    mXPixelsPerUnit = xSpan != 0.0f ? float(size.x) / xSpan : 0.0f;
    mYPixelsPerUnit = ySpan != 0.0f ? float(size.y) / ySpan : 0.0f;
}

void TXYViewParams::ResetTrace(const TControlRange& range)
{
    // Must come first: the new trace copies the origins and scales computed here.
    UpdateScale(range);
    const TPoint size = mpModule->mViewSize;
    auto fresh = std::make_unique<TXYTrace>(size.x, size.y, mColour3,
                                            TXYTrace::TMapping{mXOrigin, mYOrigin, mXPixelsPerUnit, mYPixelsPerUnit,
                                                               mColour1});
    // A trace without width is dropped, so the swap below installs null and the engine has nothing
    // to draw into.
    if (fresh->Width() == 0)
        fresh.reset();
    // While the engine takes no swap the old trace stays in use and is kept.
    if (InstallAtBlockBoundary<const TXYTrace>(mTrace, fresh.get()))
        mTraceOwned = std::move(fresh);
}

// ---------------------------------------------------------------- pictures

TBitmapCtrlViewParams::TBitmapCtrlViewParams(TSModul* module) : TCtrlViewParams(module)
{
    // The "Bitmap" module draws its whole picture at the origin.
    if (module && module->IsType(types::kBitmap)) {
        // Only layer 0 is set up; the others stay disabled. The layers are not part of the stored
        // block.
        TLayer& first = mLayers[0];
        first.width = 2048;
        first.height = 2048;
        first.enabled = 1;
    }
}

void TBitmapCtrlViewParams::Write(TInOut& s)
{
    TCtrlViewParams::Write(s);
    // The choices go background first, the pictures below foreground first; Read depends on both
    // orders.
    s.WriteInt32(mBackgroundChoice).WriteInt32(mForegroundChoice).WriteInt32(mSavePictures);
    mForeground.Write(s);
    mBackground.Write(s);
}

void TBitmapCtrlViewParams::Read(TInOut& s)
{
    TCtrlViewParams::Read(s);
    mBackgroundChoice = ReadFileInt(s);
    mForegroundChoice = ReadFileInt(s);
    mSavePictures = ReadFileInt(s);
    mForeground.Read(s);
    // An older block has only the foreground picture, and mBackground then keeps what it holds.
    if (FileVersion() >= kBackgroundVersion)
        mBackground.Read(s);
}

// ---------------------------------------------------------------- texts

void TTextViewParams::Write(TInOut& s)
{
    TCtrlViewParams::Write(s);
    s.WriteInt32(mDisplayFlag);
}

void TTextViewParams::Read(TInOut& s)
{
    TCtrlViewParams::Read(s);
    mDisplayFlag = ReadFileInt(s);
}

void TTextViewParams::SetDisplayFlag(int flag)
{
    if (flag != mDisplayFlag) {
        mDisplayFlag = flag;
        Invalidate(kPartText);
    }
}

TStr TParameterViewParams::GetText() const
{
    TStr text;
    // A module without an engine block shows the number 0.
    text.SetNumber(float(mpModule->mpMem ? LoadPosition(mpModule->mpMem->mPosition) : 0), 5);
    return text;
}

TStr TCommentViewParams::GetText() const { return mpModule->mInfo; }

TStr TSnapShotViewParams::GetText() const
{
    // Any link may be missing on the way from the module to the engine's instrument; the text is
    // then empty.
    TSModul* owner = mpModule->GetInstrumentModule();
    TInstr* instr = owner && owner->mpInstr ? owner->mpInstr->EngineInstr() : nullptr;
    if (!instr)
        return TStr();
    const int number = instr->GetSnapshotNumber();
    // Snapshots count from 0 inside and from 1 on the panel: number 4 is shown as \"5 - \" and its
    // name.
    return FormatStr("%d - %s", number + 1, instr->GetSnapshotName(number).CStr());
}

void TTextCtrlViewParams::Write(TInOut& s)
{
    TTextViewParams::Write(s);
    // Taken once, so the stored count and the number of strings behind it agree. Lines beyond the
    // count are not stored.
    const int count = GetLineCount();
    s.WriteInt32(count).WriteInt32(mReserved);
    for (int i = 0; i < count; ++i)
        s.WriteString(mLines[size_t(i)]);
}

void TTextCtrlViewParams::Read(TInOut& s)
{
    TTextViewParams::Read(s);
    int count = ReadFileCount(s, kMaxLines, 4);
    mReserved = ReadFileInt(s);
    for (int i = 0; i < count; ++i)
        mLines[size_t(i)] = ReadFileString(s);
    // A stored count of 0 passes the check above and becomes 1 here, so the display has at least
    // one line. Older texts beyond the count remain in the array, but GetLine hides them.
    SetLineCount(count);
}

void TTextCtrlViewParams::SetLineCount(int count)
{
    // Relaxed order is enough because the count publishes nothing but itself: a thread that sees a
    // new count may not conclude that the texts of those lines are written. The lower bound of 1
    // also keeps WrappedLineIndex from dividing by zero.
    mLineCount.store(count < 2 ? 1 : (count > kMaxLines ? kMaxLines : count), std::memory_order_relaxed);
}

// Accepts lines beyond the current count; their text stays hidden until SetLineCount reaches them.
void TTextCtrlViewParams::SetLine(int index, const TStr& text)
{
    if (index >= 0 && index < kMaxLines) {
        mLines[size_t(index)] = text;
        Invalidate(kPartText);
    }
}

int TTextCtrlViewParams::WrappedLineIndex(int index) const
{
    const int count = GetLineCount();
    // The remainder of a negative index is negative in C++, hence the added count: with 4 lines,
    // -1 gives -1, then 3, and the last line is chosen; 5 gives 1.
    return ((index % count) + count) % count;
}

int TTextCtrlViewParams::GetLineIndex() const
{
    return mpModule->mpMem ? mpModule->MovedPosition() : 0;
}

TStr TTextCtrlViewParams::GetLine(int index) const
{
    return (index >= 0 && index < GetLineCount()) ? mLines[size_t(index)] : TStr();
}

// ---------------------------------------------------------------- waveform and table displays

TWaveformViewParams::TWaveformViewParams(TSModul* module) : TCtrlViewParams(module) {}

void TWaveformViewParams::SetText(const TStr& text)
{
    if (text.Differs(mText)) {
        mText = text;
        Invalidate(kPartText);
    }
}

void TWaveformViewParams::SetEditMode(int mode)
{
    // Read passes the stored mode through here as well, so a value outside 0..5 in a file ends up
    // as draw mode.
    mEditMode = (mode >= 0 && mode <= 5) ? mode : kDrawMode;
    Invalidate(kPartModeBox);
    Invalidate(kPartBody);
    Invalidate(kPartText);
}

void TWaveformViewParams::SetGraphKind(int kind)
{
    if (kind > kTwoDimensional)
        kind = kPixelGraph;
    if (kind == mGraphKind)
        return;
    // The return above ensures that the kind remembered here is not the two-dimensional one
    // itself. Going from bars (2) to 3 stores 2, and SetTwoDimensional(false) brings the bars
    // back.
    if (kind == kTwoDimensional)
        mPreviousGraphKind = mGraphKind;
    mGraphKind = kind;
    mpModule->mRedrawPicture = 1;
    RangesChanged();
}

void TWaveformViewParams::SetTwoDimensional(bool on)
{
    if (on != (mGraphKind == kTwoDimensional))
        SetGraphKind(on ? kTwoDimensional : mPreviousGraphKind);
}

void TWaveformViewParams::SetShowReadPosition(int on)
{
    // Marks the body but leaves mRedrawPicture alone, unlike ContentChanged: the data and axes are
    // the same.
    mShowReadPosition = on;
    Invalidate(kPartBody);
}

void TWaveformViewParams::SetShowWritePosition(int on)
{
    mShowWritePosition = on;
    Invalidate(kPartBody);
}

namespace {

// A selection along one axis: what lies before 0 is cut off.
void StoreRange(int32_t& start, int32_t& length, int newStart, int newLength)
{
    if (newStart < 0) {
        // A start of -3 with length 10 becomes 0 with length 7; -5 with length 3 leaves -2, which
        // is stored as 0.
        newLength += newStart;
        newStart = 0;
    }
    start = newStart;
    length = newLength < 0 ? 0 : newLength;
}

} // namespace

void TWaveformViewParams::SetXRange(int start, int length)
{
    StoreRange(mXStart, mXLength, start, length);
    RangesChanged();
}

void TWaveformViewParams::SetYRange(int start, int length)
{
    StoreRange(mYStart, mYLength, start, length);
    RangesChanged();
}

// Calls the virtual SetXRange, so a table also keeps the grown selection inside its columns. A
// negative n shrinks the selection, down to length 0.
void TWaveformViewParams::GrowXSelection(int n)
{
    if (mEditMode == kSelectMode)
        SetXRange(mXStart, mXLength + n);
}

void TWaveformViewParams::GrowYSelection(int n)
{
    if (mEditMode == kSelectMode)
        SetYRange(mYStart, mYLength + n);
}

namespace {

// The axis shows [start, start + length), no longer fitted to the data.
void ZoomAxis(TViewRange& axis, int start, int length)
{
    axis.mAutomatic = 0;
    axis.mWordA = 0;
    // The width is set before the position because SetPosition may need it to keep the whole
    // window inside the limits. For start 100, length 40 and anchor 0.5 the position is 120, and
    // the window runs from 120 - 20 = 100 to 140.
    axis.mWidth = float(length);
    axis.SetPosition(float(start) + axis.mAnchor * float(length));
}

} // namespace

void TWaveformViewParams::ZoomToSelection()
{
    if (mXLength <= 0)
        return;
    ZoomAxis(mXAxis, mXStart, mXLength);
    RangesChanged();
}

// Does all that ContentChanged does, then adds what depends on the axes: the two bars, the grids
// and their marks. Call it after the axes or selection have their new values.
void TWaveformViewParams::RangesChanged()
{
    ContentChanged();
    Invalidate(kPartXBar);
    Invalidate(kPartYBar);
    mXGrid.SetRecompute(1);
    mYGrid.SetRecompute(1);
    mXMarksStale = 1;
    mYMarksStale = 1;
}

void TWaveformViewParams::ContentChanged()
{
    Invalidate(kPartBody);
    Invalidate(kPartText);
    mpModule->mRedrawPicture = 1;
}

void TWaveformViewParams::Write(TInOut& s)
{
    TCtrlViewParams::Write(s);
    s.WriteInt32(mShowReadPosition).WriteInt32(mShowWritePosition);
    s.WriteInt32(mShowLoop).WriteInt32(mShowXBar).WriteInt32(mShowYBar);
    s.WriteInt32(mShowSelection).WriteInt32(mEditMode).WriteInt32(mGraphKind);
    mXUnits.Write(s);
    mXGrid.Write(s);
    mYGrid.Write(s);
    mXAxis.Write(s);
    mYAxis.Write(s);
}

void TWaveformViewParams::Read(TInOut& s)
{
    TCtrlViewParams::Read(s);
    mShowReadPosition = ReadFileInt(s);
    mShowWritePosition = ReadFileInt(s);
    if (FileVersion() >= kLabelsVersion) {
        mShowLoop = ReadFileInt(s);
        mShowXBar = ReadFileInt(s);
        mShowYBar = ReadFileInt(s);
    } else {
        // One word held the three switches; the bars keep their bit values.
        int32_t packed = ReadFileInt(s);
        // A packed word of 5 gives loop 1, X bar 0 and Y bar 4, so the bars must be tested for
        // nonzero, not compared with 1.
        mShowLoop = packed & 1;
        mShowXBar = packed & 2;
        mShowYBar = packed & 4;
    }
    mShowSelection = ReadFileInt(s);
    SetEditMode(ReadFileInt(s));
    // Set directly, not through SetGraphKind, so mPreviousGraphKind is left alone: the file does
    // not hold the kind that preceded a two-dimensional one.
    mGraphKind = ReadFileInt(s);
    if (mGraphKind < 0 || mGraphKind > kMaxGraphKind)
        mGraphKind = 0;
    RequireFileBytes(s, 9 * 4);
    mXUnits.Read(s);
    mXGrid.Read(s);
    mYGrid.Read(s);
    mXAxis.Read(s);
    mYAxis.Read(s);
}

TArrayViewParams::TArrayViewParams(TSModul* module) : TWaveformViewParams(module)
{
    mShowXBar = 1;
    mShowYBar = 1;
    mRowAxis.mWidth = 1e7f;
    // The base default of -1 is no row. With 0, SelectYAll and ShowsSelection have a valid row to
    // work with before the axis is first applied.
    mRowAxis.mAppliedPosition = 0.0f;
}

// Without a table there counts as being one column, and TableRows does the same for rows, so
// limits and wrapping still have a cell to work with.
int TArrayViewParams::TableColumns() const
{
    const TRealArray* table = mpModule->mpTable.load(std::memory_order_relaxed);
    return table ? table->GetWidth() : 1;
}

int TArrayViewParams::TableRows() const
{
    const TRealArray* table = mpModule->mpTable.load(std::memory_order_relaxed);
    return table ? table->GetHeight() : 1;
}

namespace {

// A selection along an axis of count cells kept inside them.
void KeepInside(int& start, int& length, int count)
{
    // With 10 cells, start 8 and length 5 become 8 and 2, while start 12 becomes 10 with length 0.
    // A negative start must have been removed beforehand.
    if (start >= count) {
        start = count;
        length = 0;
    } else if (start + length > count) {
        length = count - start;
    }
}

} // namespace

void TArrayViewParams::SetXRange(int start, int length)
{
    if (mEditMode != kSelectMode)
        return;
    // The base cuts off what lies before 0, then KeepInside cuts at the table's end. The base call
    // already runs RangesChanged, but that only sets marks, so the final values are there when the
    // views draw.
    TWaveformViewParams::SetXRange(start, length);
    KeepInside(mXStart, mXLength, TableColumns());
}

void TArrayViewParams::SetYRange(int start, int length)
{
    if (mEditMode != kSelectMode)
        return;
    TWaveformViewParams::SetYRange(start, length);
    KeepInside(mYStart, mYLength, TableRows());
}

void TArrayViewParams::ZoomToSelection()
{
    if (mXLength <= 0)
        return;
    ZoomAxis(mXAxis, mXStart, mXLength);
    // Outside two dimensions the row axis's position is the row the graph shows, so zooming it
    // would switch to another row.
    if (mGraphKind == kTwoDimensional && mYLength > 0)
        ZoomAxis(mRowAxis, mYStart, mYLength);
    RangesChanged();
}

int TArrayViewParams::ShowsSelection() const
{
    // Uses the applied position, the row actually drawn, not one merely requested. The test is
    // half open: start 2 with length 3 covers rows 2, 3 and 4.
    const float row = mRowAxis.mAppliedPosition;
    return TWaveformViewParams::ShowsSelection() && row >= float(mYStart) && row < float(mYStart + mYLength);
}

void TViewMoveRequests::Post(TKind kind, float value)
{
    // The value is stored before the stamp, whose release store pairs with the acquire exchange in
    // Take: whoever sees the stamp gets this value or a newer one. Adding 1 makes the first stamp
    // 1, as 0 means that nothing waits.
    mValues[size_t(kind)].store(value, std::memory_order_relaxed);
    const uint64_t stamp = mLastStamp.fetch_add(1, std::memory_order_relaxed) + 1;
    mStamps[size_t(kind)].store(stamp, std::memory_order_release);
}

void TArrayViewParams::TakeWiredMoves()
{
    const TRealArray* table = mpModule->mpTable.load(std::memory_order_acquire);
    const bool ready = table && !table->IsNotReady() && mpModule->mpTableParams;
    // The moves are taken even when the table is not ready; they are then dropped rather than kept
    // for a later tick.
    mWiredMoves.Take([&](TViewMoveRequests::TKind kind, float value) {
        if (ready)
            ApplyWiredMove(*table, kind, value);
    });
}

void TArrayViewParams::ApplyWiredMove(const TRealArray& table, TViewMoveRequests::TKind kind, float value)
{
    const TArrayModParams& settings = *mpModule->mpTableParams;
    switch (kind) {
    case TViewMoveRequests::kXOffset:
        mXAxis.mAutomatic = 0;
        mXAxis.SetPosition(table.MapColumn(table.ToXUnits(value), settings));
        break;
    case TViewMoveRequests::kXRange:
        mXAxis.mAutomatic = 0;
        mXAxis.mWidth = table.ToXUnits(value);
        break;
    case TViewMoveRequests::kRowOffset:
        mRowAxis.mAutomatic = 0;
        mRowAxis.SetPosition(table.MapRow(table.ToYUnits(value), settings));
        break;
    case TViewMoveRequests::kRowRange:
        mRowAxis.mAutomatic = value > 0.0f ? 0 : 1;
        // A width of -1 goes with the automatic flag and stands for no chosen range: a value of 0
        // gives automatic 1 and width -1, a value of 8 gives automatic 0 and eight converted to
        // rows.
        mRowAxis.mWidth = value > 0.0f ? table.ToYUnits(value) : -1.0f;
        mpModule->mRedrawPicture = 1;
        break;
    case TViewMoveRequests::kKinds: break;
    }
}

void TArrayViewParams::StepRow(int n)
{
    const int rows = TableRows();
    // Starts from the requested position, so several steps before the next drawing add up.
    // Stepping past an end lands on the opposite end, not a remainder: with 5 rows, row 4 plus 3
    // gives 0, and row 0 minus 1 gives 4.
    int row = int(mRowAxis.mPosition) + n;
    if (row < 0)
        row = rows - 1;
    else if (row >= rows)
        row = 0;
    mRowAxis.SetPosition(float(row));
    RangesChanged();
}

void TArrayViewParams::ShowAll()
{
    mXAxis.ShowAll();
    if (mGraphKind == kTwoDimensional)
        mRowAxis.ShowAll();
    else
        mYAxis.ShowAll();
    RangesChanged();
}

namespace {

// Halves go up for negative values too: 2.5 gives 3 and -1.5 gives -1, where std::round would give
// -2.
int RoundHalfUp(float x) { return int(std::floor(x + 0.5f)); }

} // namespace

// Writes the members directly, so it works outside select mode too, and does its own limiting. A
// window from 2.4 to 7.6 selects start 2 and length 6; a window wholly beyond the table gets
// length 0. Nothing is marked for drawing here; SelectAll does that after both axes.
void TArrayViewParams::SelectXAll()
{
    const int first = RoundHalfUp(mXAxis.FromPixel(0.0f));
    const int last = RoundHalfUp(mXAxis.FromPixel(float(mXAxis.mPixelLength)));
    mXStart = std::max(first, 0);
    mXLength = std::max(std::min(last, TableColumns()) - mXStart, 0);
}

void TArrayViewParams::SelectYAll()
{
    if (mGraphKind == kTwoDimensional) {
        const int bottom = RoundHalfUp(mRowAxis.FromPixel(0.0f));
        const int top = RoundHalfUp(mRowAxis.FromPixel(float(mRowAxis.mPixelLength)));
        mYStart = std::max(bottom, 0);
        mYLength = std::max(std::min(top, TableRows()) - mYStart, 0);
    } else {
        // A graph shows a single row, so the selection is that row alone.
        mYStart = int(mRowAxis.mAppliedPosition);
        mYLength = 1;
    }
}

void TArrayViewParams::SelectAll()
{
    SelectXAll();
    SelectYAll();
    RangesChanged();
}

void TArrayViewParams::Write(TInOut& s)
{
    // A view whose panel is closed takes no moves at its ticks: the file
    // still stores where the view inputs put it.
    TakeWiredMoves();
    // Has to follow TakeWiredMoves, because the base stores the X axis, which those moves may
    // change.
    TWaveformViewParams::Write(s);
    s.WriteInt32(mQuantize).WriteInt32(mReserved);
    mRowGrid.Write(s);
    mRowAxis.Write(s);
}

// The row grid and row axis come after the whole waveform block. The stroke value and the pending
// kind switch are not stored and keep their values.
void TArrayViewParams::Read(TInOut& s)
{
    TWaveformViewParams::Read(s);
    mQuantize = ReadFileInt(s);
    mReserved = ReadFileInt(s);
    mRowGrid.Read(s);
    mRowAxis.Read(s);
}

} // namespace qv
