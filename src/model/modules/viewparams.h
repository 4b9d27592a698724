// View parameters: what a module's panel display keeps beyond its value.
//
// A module that shows more than a fader or a lamp (an XY pad, a sample or
// scope display, a table, a picture, a text) owns one view-parameters object,
// shared by its two panel views (instrument panel and ensemble panel). Its
// stored part travels inside the module's record in ensemble, instrument and
// macro files: every block begins with the module's view size and its two
// panel positions, and each class adds its own fields, gated on the version
// of the record that holds the block. Waveform and table displays keep grid
// records (TGridParams) and axis records (TViewRange) for their axes. This
// side holds and stores the settings; the panels draw with them. UI thread,
// but for one hand-over: a table module's view inputs, whose handlers run on
// the thread that owns the engine, leave the moves they ask for in the table
// view's TViewMoveRequests, and the UI thread alone applies them to the axes.
#pragma once

#include "base/geometry.h"
#include "base/str.h"
#include "model/modules/units.h"
#include "model/views/bmpmanager.h"
#include "model/views/xytrace.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace qv {

class ICtrlView;
class TInOut;
class TRealArray;
class TSModul;
class TViewRange;
struct TControlRange;

// Up to four levels of grid lines along one axis.
class TGridParams {
public:
    static constexpr int kMaxLevels = 4;

    // A negative unit is stored as 0.
    void SetUnit(float unit) { mUnit = unit < 0.0f ? 0.0f : unit; }
    float GetUnit() const { return mUnit; }
    int GetLevelCount() const { return mLevelCount; }
    int GetMultiplier(int level) const { return mMultipliers[size_t(level)]; }
    // A negative multiplier or base spacing is stored as 0.
    void SetMultiplier(int level, int multiplier);
    void SetBaseSpacing(float spacing) { mBaseSpacing = spacing < 0.0f ? 0.0f : spacing; }
    void SetRecompute(int on) { mRecompute = on; }

    // The distance between the lines of a level in data units; 0 for a level
    // beyond the level count.
    float GetSpacing(int level) const;
    // The line of the level at or below x, and the first line above x; 0
    // while the level has no spacing.
    float SnapDown(int level, float x) const;
    float SnapUp(int level, float x) const;
    // Whether the level's lines lie at least 4 pixels apart on the axis.
    int IsLevelVisible(int level, const TViewRange& axis) const;
    // The visible level with the smallest pixel spacing; -1 for none.
    int FindFinestLevel(const TViewRange& axis) const;

    void Write(TInOut& stream) const;
    // Refuses the file (20003) for a level count outside 0..4.
    void Read(TInOut& stream);

    int32_t mOn = 0;
    float mUnit = 1.0f;
    float mOffset = 0.0f;
    int32_t mLevelCount = kMaxLevels;
    std::array<int32_t, kMaxLevels> mMultipliers{1, 2, 4, 8};
    int32_t mRecompute = 1;
    float mBaseSpacing = 1.0f;
};

// Which part of one data axis a display shows, and how.
class TViewRange {
public:
    // Pixel length and the anchor pixel that follows it.
    void SetPixelLength(int n);
    void SetLimits(float minimum, float maximum)
    {
        mMinimum = minimum;
        mMaximum = maximum;
    }
    void SetScaleLimits(float minimumWidth, float maximumWidth)
    {
        mMinWidth = minimumWidth;
        mMaxWidth = maximumWidth;
    }
    // Apply a position or a width for drawing; 1 when it changed (the
    // picture must be drawn again), 0 when it is the applied one already.
    int SetMarker(float x);
    int SetScale(float width);
    // The data value at the anchor, kept within the limits (and, with clamp,
    // so that the whole window stays inside them).
    void SetPosition(float x);
    void MoveBy(float d) { SetPosition(mPosition + d); }
    float GetStart() const { return mPosition - mWidth * mAnchor; }
    float GetEnd() const { return mPosition + mWidth * (1.0f - mAnchor); }
    // Move one edge of the window; the other stays.
    void SetStart(float x);
    void SetEnd(float x);
    // The anchor's place across the window, limited to 0..1.
    void SetAnchor(float fraction);
    // The whole range from its minimum, at the widest width; no longer automatic.
    void ShowAll();
    // The pixel of a data value in the applied window, and the value at a pixel.
    float ToPixel(float x) const { return (x - mAppliedPosition) * mPixelsPerUnit + mAnchorPixel; }
    float FromPixel(float p) const { return (p - mAnchorPixel) / mPixelsPerUnit + mAppliedPosition; }

    void Write(TInOut& stream) const;
    // The six stored words; every other member keeps its value.
    void Read(TInOut& stream);

    int32_t mAutomatic = 1;
    int32_t mClamp = 0;
    int32_t mWordA = 0;
    float mAppliedPosition = -1.0f;
    float mPosition = 0.0f;
    float mAnchor = 0.5f;
    float mAnchorPixel = 0.0f;
    int32_t mPixelLength = 0;
    float mPixelsPerUnit = 1.0f;
    float mUnitsPerPixel = 1.0f;
    int32_t mWordB = 0;
    float mAppliedWidth = -1.0f;
    float mWidth = 1e9f;
    float mMinimum = -1e10f;
    float mMaximum = 1e10f;
    float mMinWidth = 1.0f;
    float mMaxWidth = 1e10f;
};

// What the panels keep beside the settings to draw them (pictures); made by
// the panels, deleted with the parameters.
class TViewParamsDrawing {
public:
    virtual ~TViewParamsDrawing() = default;
};

// The base of every view-parameters class: the label, the three colours and
// the block's leading points; and, for the module's two panel views (the
// instrument panel's and the ensemble panel's), the rectangle each shows the
// display in and which parts of the display each still has to draw.
class TCtrlViewParams {
public:
    // Parts of a display, each redrawn on its own.
    enum TPart : int {
        kPartLabel = 0,
        kPartText = 1, // the value or the text
        kPartBody = 2, // the picture and its markers
        kPartXBar = 3,
        kPartYBar = 4,
        kPartFrame = 5,
        kPartModeBox = 7,
        kPartPicture = 8, // the picture must be composed again
        kPartCount = 9
    };

    explicit TCtrlViewParams(TSModul* module) : mpModule(module) {}
    virtual ~TCtrlViewParams() = default;
    TCtrlViewParams(const TCtrlViewParams&) = delete;
    TCtrlViewParams& operator=(const TCtrlViewParams&) = delete;

    // The stored block; the version of the module's record gates its fields.
    virtual void Write(TInOut& stream);
    virtual void Read(TInOut& stream);

    TSModul* GetModule() const { return mpModule; }
    const TStr& GetLabel() const { return mLabel; }
    // A new text marks the text part.
    void SetLabel(const TStr& label);
    // What the display writes: the label here, each text class its own.
    virtual TStr GetText() const { return mLabel; }

    // ---- the parts to draw, per view (other views: both, or none)
    int Invalidate(int part);
    void ClearInvalid(int part, const ICtrlView* view);
    int IsInvalid(int part, const ICtrlView* view) const;
    // 0 for the module's instrument-panel view, 1 for its ensemble-panel view, else -1.
    int ViewIndex(const ICtrlView* view) const;
    TRect GetViewRect(int index) const { return mViewRects[size_t(index)]; }
    void SetViewRectOf(int index, const TRect& r) { mViewRects[size_t(index)] = r; }
    TPoint GetViewPoint(int index) const { return mViewPoints[size_t(index)]; }
    void SetViewPoint(int32_t x, int32_t y, const ICtrlView* view);

    uint32_t mColour1 = 0xFFE0E0FF;
    uint32_t mColour2 = 0xFFFFFFFF;
    uint32_t mColour3 = 0xFF000000; // the background
    std::unique_ptr<TViewParamsDrawing> mpDrawing;

protected:
    int FileVersion() const;

    TSModul* mpModule;
    TStr mLabel;

private:
    std::array<std::array<int, 2>, kPartCount> mInvalid{};
    std::array<TRect, 2> mViewRects{};
    std::array<TPoint, 2> mViewPoints{};
};

class TXYViewParams : public TCtrlViewParams {
public:
    explicit TXYViewParams(TSModul* module);

    void Write(TInOut& stream) override;
    void Read(TInOut& stream) override;
    // Pixels per unit and reference values from the view size and the pad's
    // range as the UI thread reads it (engine/controls.h GetRange): while a
    // range change is on its way the engine block's words are the audio
    // thread's. A pad without an engine block scales by the ends it stores.
    // Made when the pad's view is laid out and when a page changes the range.
    void UpdateScale(const TControlRange& range);
    // The trace picture the XY kernel draws into; null while there is none. Any thread.
    const TXYTrace* Trace() const { return mTrace.load(std::memory_order_acquire); }
    // Makes a blank trace of the view's size and the scale of `range` (pen
    // colour 1 on the background colour), hands it to the engine at a block
    // boundary and frees the one before; none for an empty view. UI thread.
    void ResetTrace(const TControlRange& range);

    int32_t mCursorKind = 2; // 0..7
    int32_t mGridKind = 3;
    int32_t mXDivisions = 10;
    int32_t mYDivisions = 10;
    int32_t mReserved1 = 0;
    int32_t mReserved2 = 0;
    int32_t mReserved3 = 0;
    float mXMin = 0.0f;
    float mXMax = 1.0f;
    float mYMin = 0.0f;
    float mYMax = 1.0f;
    int32_t mReserved4 = 1;
    TStr mXLabel;
    TStr mYLabel;
    float mXPixelsPerUnit = 0.0f;
    float mYPixelsPerUnit = 0.0f;
    float mXOrigin = 0.0f;
    float mYOrigin = 0.0f;
    TPictureRef mPadPicture{this};
    // Where the pad's cursor cross was drawn last, for both views (not stored).
    TPoint mLastCursor{-1, -1};

private:
    std::unique_ptr<TXYTrace> mTraceOwned;
    std::atomic<const TXYTrace*> mTrace{nullptr};
};

class TBitmapCtrlViewParams : public TCtrlViewParams {
public:
    static constexpr int kLayers = 64;
    struct TLayer {
        int32_t sourceX = 0, sourceY = 0, destX = 0, destY = 0, width = 0, height = 0, enabled = 0;
    };

    explicit TBitmapCtrlViewParams(TSModul* module);

    void Write(TInOut& stream) override;
    void Read(TInOut& stream) override;

    int32_t mForegroundChoice = 0;
    int32_t mBackgroundChoice = 0;
    int32_t mSavePictures = 1;
    TPictureRef mForeground{this};
    TPictureRef mBackground{this};
    std::array<TLayer, kLayers> mLayers{};
};

class TTextViewParams : public TCtrlViewParams {
public:
    explicit TTextViewParams(TSModul* module) : TCtrlViewParams(module) {}

    void Write(TInOut& stream) override;
    void Read(TInOut& stream) override;

    // A new flag marks the text part.
    void SetDisplayFlag(int flag);

    int32_t mDisplayFlag = 1; // 1 framed, 2 sunken, other values plain
    int32_t mAlignment = 1;   // not stored
};

class TTextCtrlViewParams : public TTextViewParams {
public:
    static constexpr int kMaxLines = 256;

    explicit TTextCtrlViewParams(TSModul* module) : TTextViewParams(module) {}

    void Write(TInOut& stream) override;
    // Refuses the file (20003) for a line count outside 0..256.
    void Read(TInOut& stream) override;
    // 1 below 2, at most 256. The count is one word: the audio thread's
    // line choice (a Text View's input) reads it while the UI thread sets it.
    void SetLineCount(int count);
    int GetLineCount() const { return mLineCount.load(std::memory_order_relaxed); }
    // Only lines 0..255.
    void SetLine(int index, const TStr& text);
    // Empty outside 0..count - 1.
    TStr GetLine(int index) const;
    // i wrapped into the line count.
    int WrappedLineIndex(int index) const;
    // The line shown is the module's control position, which only the engine's
    // owner writes: the UI thread chooses a line with the engine's SetTextViewLine
    // and reads here the one it chose, before the audio thread made the move.
    int GetLineIndex() const;
    // The line shown.
    TStr GetText() const override { return GetLine(GetLineIndex()); }

private:
    std::array<TStr, kMaxLines> mLines;
    std::atomic<int32_t> mLineCount{1};
    int32_t mReserved = 0;
};

class TParameterViewParams : public TTextViewParams {
public:
    using TTextViewParams::TTextViewParams;
    // The module's control position as a number.
    TStr GetText() const override;
};

class TCommentViewParams : public TTextViewParams {
public:
    using TTextViewParams::TTextViewParams;
    // The module's info text.
    TStr GetText() const override;
};

class TSnapShotViewParams : public TTextViewParams {
public:
    explicit TSnapShotViewParams(TSModul* module) : TTextViewParams(module) { mAlignment = 0; }
    // "<number> - <name>" of the instrument's current snapshot.
    TStr GetText() const override;
};

// A sample or table display: which part of the data it shows (two axes with
// their grids), the cells the user selected, how it edits (draw, select, add,
// rotate) and how it draws (pixel, line, bar, or a two-dimensional image).
class TWaveformViewParams : public TCtrlViewParams {
public:
    static constexpr int kBarThickness = 11;
    // Colours of the grid levels: index 0 the axis, 1 + level the lines.
    static constexpr std::array<uint32_t, 5> kGridColours{0xFF606060, 0x30C0C0C0, 0x70C0C0C0, 0xA0C0C0C0, 0xE0C0C0C0};
    enum : int32_t { kDrawMode = 1, kSelectMode = 2, kAddMode = 3, kRotateMode = 4 };
    enum : int32_t { kPixelGraph = 0, kLineGraph = 1, kBarGraph = 2, kTwoDimensional = 3 };

    explicit TWaveformViewParams(TSModul* module);

    void Write(TInOut& stream) override;
    void Read(TInOut& stream) override;
    // The readout line the display shows.
    TStr GetText() const override { return mText; }
    // A different line marks the text part.
    void SetText(const TStr& text);

    // 0 to 5 kept, else 1; marks the mode box, the body and the text.
    void SetEditMode(int mode);
    // Select mode becomes draw mode, any other mode select mode.
    void ToggleSelectMode() { SetEditMode(mEditMode == kSelectMode ? kDrawMode : kSelectMode); }
    // Kinds above 3 become 0; switching to 3 remembers the kind it leaves.
    void SetGraphKind(int kind);
    void SetTwoDimensional(bool on);
    void SetShowReadPosition(int on);
    void SetShowWritePosition(int on);

    // The selection in cells (or frames). A negative start shortens the
    // length and becomes 0; a negative length becomes 0.
    virtual void SetXRange(int start, int length);
    virtual void SetYRange(int start, int length);
    // The length grows by n, in select mode only.
    void GrowXSelection(int n);
    void GrowYSelection(int n);
    // The X axis shows the X selection (not automatic any more); nothing
    // without one.
    virtual void ZoomToSelection();
    virtual int ShowsSelection() const { return mShowSelection && mXLength > 0; }
    // The grid for the picture's vertical direction.
    virtual TGridParams& GetYGrid() { return mYGrid; }
    virtual uint32_t XBarColour() const { return 0xFFC0C0C0; }
    virtual uint32_t YBarColour() const { return 0xFFA0A0A0; }

    // An axis changed: every part is drawn again and the grid marks computed anew.
    void RangesChanged();
    // The data changed: the picture is computed again.
    void ContentChanged();

    int32_t mShowReadPosition = 1;
    int32_t mShowWritePosition = 1;
    int32_t mShowLoop = 1;
    int32_t mShowSelection = 1;
    int32_t mSnapSelection = 1; // snap the selection to the finest visible grid; not stored
    int32_t mXStart = 0;
    int32_t mXLength = 0;
    int32_t mYStart = 0;
    int32_t mYLength = 0;
    int32_t mEditMode = 1;  // 1 draw, 2 select, 3 add, 4 rotate
    int32_t mGraphKind = 2; // 0 pixel, 1 line, 2 bar, 3 two-dimensional
    int32_t mPreviousGraphKind = 2;
    TParamUnitsParams mXUnits;
    TGridParams mXGrid;
    TGridParams mYGrid;
    TViewRange mXAxis;
    TViewRange mYAxis;
    int32_t mShowXBar = 0;
    int32_t mShowYBar = 0;
    // The grid marks of the picture must be computed again (X, Y); not stored.
    int32_t mXMarksStale = 1;
    int32_t mYMarksStale = 1;

private:
    TStr mText;
};

// The moves of a table view its module's view inputs ask for, handed from
// the thread that owns the engine (the audio thread while blocks run) to the
// UI thread, which alone writes the view's axes and redraw mark. The owner
// keeps the newest value of each kind as a whole word with a stamp that
// orders the kinds; the UI thread takes what is stamped at its tick, oldest
// first. A value overwritten before the UI took it was only an older move of
// the same kind; one posted again while the UI takes it is taken again at the
// next tick and sets the axis to where it already is.
class TViewMoveRequests {
public:
    enum TKind : int { kXOffset, kXRange, kRowOffset, kRowRange, kKinds };

    // [owner] Never waits, locks or allocates.
    void Post(TKind kind, float value);
    // [ui] Calls apply(kind, value) for each kind posted since the last take,
    // in the order of their newest posts.
    template <typename F> void Take(F&& apply);

private:
    std::array<std::atomic<float>, kKinds> mValues{};
    std::array<std::atomic<uint64_t>, kKinds> mStamps{}; // 0: nothing waiting
    std::atomic<uint64_t> mLastStamp{0};
};

template <typename F> void TViewMoveRequests::Take(F&& apply)
{
    struct TTaken {
        uint64_t stamp;
        TKind kind;
        float value;
    };
    std::array<TTaken, kKinds> taken{};
    size_t count = 0;
    for (int kind = 0; kind < kKinds; ++kind) {
        // The stamp goes first: a newer value stored meanwhile is taken now and
        // once more at the next tick, never lost.
        if (const uint64_t stamp = mStamps[size_t(kind)].exchange(0, std::memory_order_acquire))
            taken[count++] = {stamp, TKind(kind), mValues[size_t(kind)].load(std::memory_order_relaxed)};
    }
    // Four kinds at most: the oldest is picked out of those left each round.
    while (count > 0) {
        size_t oldest = 0;
        for (size_t i = 1; i < count; ++i)
            if (taken[i].stamp < taken[oldest].stamp)
                oldest = i;
        apply(taken[oldest].kind, taken[oldest].value);
        taken[oldest] = taken[--count];
    }
}

// A table's display: adds the row axis (in two dimensions the picture's
// vertical direction; otherwise its position is the row the graph shows).
class TArrayViewParams : public TWaveformViewParams {
public:
    explicit TArrayViewParams(TSModul* module);

    void Write(TInOut& stream) override;
    void Read(TInOut& stream) override;

    // In select mode only: the selection is kept inside the table.
    void SetXRange(int start, int length) override;
    void SetYRange(int start, int length) override;
    void ZoomToSelection() override;
    // The row shown must lie within the selected rows too.
    int ShowsSelection() const override;
    TGridParams& GetYGrid() override { return mGraphKind == kTwoDimensional ? mRowGrid : mYGrid; }

    // [owner] Keeps a move of the module's view inputs for the UI thread.
    void PostWiredMove(TViewMoveRequests::TKind kind, float value) { mWiredMoves.Post(kind, value); }
    // [ui] Applies the moves the view inputs asked for since the last take:
    // an offset becomes the axis's position (mapped into the table as a read
    // is), a range its width, and a row range of 0 or less shows every row
    // again. A moved axis stops fitting itself to the table, which would undo
    // the move. Nothing moves while the module's table is missing or not ready.
    void TakeWiredMoves();

    // The row shown moves by n, wrapping around the table's rows.
    void StepRow(int n);
    // The whole X axis, then the whole row axis in two dimensions or the
    // whole value axis otherwise.
    void ShowAll();
    // The cells the axes show (in the graphs the row shown).
    void SelectAll();
    void SelectXAll();
    void SelectYAll();

    int32_t mQuantize = 1;
    int32_t mReserved = 0;
    TGridParams mRowGrid;
    TViewRange mRowAxis;
    float mDrawValue2D = 1.0f;         // what a stroke writes in two dimensions; not stored
    int32_t mPendingKindSwitch = 0;    // the row axis asked for a switch into or out of two dimensions

private:
    int TableColumns() const;
    int TableRows() const;
    void ApplyWiredMove(const TRealArray& table, TViewMoveRequests::TKind kind, float value);

    TViewMoveRequests mWiredMoves;
};

} // namespace qv
