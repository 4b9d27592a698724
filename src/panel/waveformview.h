// Waveform views: a panel control that draws audio-like data (a sound, a
// tape, a table row) as a picture of pixel columns, with a range bar below
// and one beside it to scroll and zoom, grid lines, the loop, play and record
// positions, a selection and one line of readout text.
//
// What must outlive a redraw lives in the module's view parameters
// (TWaveformViewParams): the axes, grids, selection, edit mode, graph kind,
// the readout text and the parts still to draw; the picture itself, its
// column table and grid marks are the parameters' drawing side, shared by
// the module's two panel views, so only one of them computes the picture.
// The picture is computed once per change of range or data; between those
// only the marker columns are put back and drawn again.
//
// The sampler view shows the sound of a sample map's current entry, the
// tape-deck view a tape; the table views (tableview.h) reuse the machinery
// for value tables. UI thread only.
#pragma once

#include "frame/picture.h"
#include "model/modules/soundlayer.h"
#include "model/modules/viewparams.h"
#include "panel/ctrlview.h"

#include <vector>

namespace qv {

// The marks of the read and write positions, in a waveform and in a table alike.
inline constexpr uint32_t kReadColour = 0xC0C0FFC0;
inline constexpr uint32_t kWriteColour = 0xC0FFC0C0;

// The pixel side of a waveform display, shared by the module's two views.
struct TWaveformPixels : TViewParamsDrawing {
    // One pixel column's span: rows from the bottom; state 0 drawn,
    // 1 no data or all above the window, -1 all below it.
    struct TColumn {
        int low = 0;
        int high = 0;
        int state = 1;
    };
    struct TBackup {
        int column = 0;
        int row = 0;
        std::vector<uint32_t> pixels;
    };
    static constexpr size_t kMaxBackups = 128;

    TBmp picture;
    std::vector<TColumn> columns;
    std::vector<int> xMarks; // per column: 0 none, else 1 + the grid level
    std::vector<int> yMarks; // per row from the bottom
    TBmp xBar;
    TBmp yBar;
    std::vector<TBackup> backups;
    // Tables: the table column under each picture column, the row under each picture row.
    std::vector<int> columnMap;
    std::vector<int> rowMap;
};

class TWaveformView : public TCtrlView {
public:
    TWaveformView(IView* parent, TSModul* module);

    // ---- control views
    void RequestRedraw() override;
    void Layout() override;
    void Paint(IDrawContext& dc, TRect clip) override;
    TRect Draw(IDrawContext& dc) override;
    int IsDragArea(int32_t x, int32_t y) override;
    void OnBeginDrag(int32_t x, int32_t y) override;
    void OnDrag(int32_t x, int32_t y) override;
    void OnEndDrag(int32_t x, int32_t y) override;
    void OnLButtonDblClk(int32_t x, int32_t y) override;
    void OnDoubleClickOutside(int32_t x, int32_t y) override;

    // The name line of the readout.
    virtual void ShowName() {}
    // A value as text: 0 "%.6g", 1 rounded, 2 percent, 3 rounded "%d",
    // 4 truncated "%d", 5 milliseconds and 6 seconds at the data's rate
    // (empty without one), 7 empty, others "?".
    TStr FormatValue(float value, int code);
    virtual void ShowRangeInfo();
    virtual void ShowSelectionInfo();

    const TRect& XBarRect() const { return mXBar; }
    const TRect& YBarRect() const { return mYBar; }
    const TRect& ModeBoxRect() const { return mModeBox; }
    // The thumb of a range bar, in bar pixels (start, end).
    std::pair<int, int> XThumb() const { return {mXThumbStart, mXThumbEnd}; }
    std::pair<int, int> YThumb() const { return {mYThumbStart, mYThumbEnd}; }
    const TWaveformPixels::TColumn& Column(int x) { return Pixels().columns[size_t(x)]; }
    int LastColumn() const { return mW; }
    int LastRow() const { return mH; }
    int ReadMarkerColumn() const { return mReadColumn; }
    std::pair<int, int> LoopColumns() const { return {mLoopStartColumn, mLoopEndColumn}; }

protected:
    enum class TArea { None, Picture, XBar, YBar, ModeBox };
    enum class TBarDrag { None, Move, Stretch };

    TWaveformViewParams* Params() const;
    TWaveformPixels& Pixels();

    // ---- the picture's gestures, by edit mode
    virtual void PicturePress(int32_t x, int32_t y);
    virtual void PictureDrag(int32_t x, int32_t y);
    virtual void PictureRelease(int32_t x, int32_t y);
    virtual void PictureDoubleClick(int32_t x, int32_t y) { PicturePress(x, y); }
    virtual void SelectPress(int32_t x, int32_t y);
    virtual void SelectDrag(int32_t x, int32_t y);
    virtual void SelectRelease(int32_t x, int32_t y);
    virtual void DrawPress(int32_t, int32_t) {}
    virtual void DrawDrag(int32_t, int32_t) {}
    virtual void DrawRelease(int32_t, int32_t) {}
    virtual void RotatePress(int32_t, int32_t) {}
    virtual void RotateDrag(int32_t, int32_t) {}
    virtual void RotateRelease(int32_t, int32_t) {}
    virtual void AddPress(int32_t, int32_t) {}
    virtual void AddDrag(int32_t, int32_t) {}
    virtual void AddRelease(int32_t, int32_t) {}

    // ---- range bars
    void XBarPress(int32_t x);
    void XBarDrag(int32_t x);
    void YBarPress(int32_t y);
    void YBarDrag(int32_t y);
    void BarDoubleClick(TViewRange& axis, int part);
    // An automatic axis stays at what it shows and is no longer automatic.
    static void Freeze(TViewRange& axis);
    // Moves the window by d, or with stretch one of its ends (direction
    // above 0 the end); an automatic axis is frozen first.
    static void MoveAxis(TViewRange& axis, float d, bool stretch, float direction);
    virtual void MoveXRange(float fraction);
    virtual void MoveYRange(float fraction);
    void ComputeXThumb();
    virtual void ComputeYThumb();
    // The axis the Y bar moves.
    virtual TViewRange& YBarAxis();

    // ---- the picture
    void DrawReadoutArea(IDrawContext& dc);
    void DrawModeBox(IDrawContext& dc);
    void DrawBar(IDrawContext& dc, bool xBar);
    void DrawPictureOnScreen(IDrawContext& dc);
    void DrawColumns(int start, int end);
    void DrawGrid(int start, int end);
    void DrawMarkers();
    virtual int RedrawMarkers();
    virtual void RedrawPicture();
    virtual void ComputeColumns() = 0;
    void ResetColumns();
    // Rows and states of the columns from their value spans (rows from the bottom).
    void SetColumnSpan(int x, float minimum, float maximum);
    void ComputeXGridMarks();
    virtual void ComputeYGridMarks();
    void ComputeGridMarks(std::vector<int>& marks, const TGridParams& grid, const TViewRange& axis, float limit);
    void SaveMarkerColumn(int column, int row);
    int RestoreMarkerColumns();
    void ClearBackups() { Pixels().backups.clear(); }

    // ---- the data
    virtual bool HasData() = 0;
    virtual void TrackSource() {}
    virtual int GetLength() = 0;
    virtual float GetSampleRate() = 0;
    virtual float GetZeroValue() { return 0.0f; }
    virtual float GetTopValue() { return 1.0f; }
    virtual float GetBottomValue() { return -1.0f; }
    virtual int GetFormatCode() { return 0; }
    // The index under a mouse x, clamped to the data.
    int PixelToIndex(int32_t x);
    // The picture column of an index; the value at a picture row from the bottom.
    float IndexToColumn(float index);
    float RowToValue(float row);
    float ValueToRow(float value);
    // Applies an axis (fitted or as the user left it); marks what it changes.
    bool ApplyAxis(TViewRange& axis, bool fit, float start, float width, int barPart, int32_t& marksStale);
    void FitX();
    void FitY();
    virtual void Recompute();
    // Rounded to the pixel, -1 for what lies outside 0 .. W.
    int MarkerColumn(float index);

    // The view that computes the shared picture when both are on screen.
    bool ComputesPicture();
    bool IsInvalid(int part);
    void ClearPart(int part);
    void KeepPartsOutside(const TRect& clip);
    TArea AreaAt(int32_t x, int32_t y) const;
    static int RoundHalfUp(float x);

    TRect mXBar;
    TRect mYBar;
    TRect mModeBox;
    int mW = 0;
    int mH = 0;
    int mLoopStartColumn = -1;
    int mLoopEndColumn = -1;
    int mReadColumn = -1;
    int mWriteColumn = -1;
    int mSelectFirst = -1;
    int mSelectLast = -1;
    TPoint mPress{-1000, -1000};
    TPoint mLast{-1000, -1000};
    TArea mPressArea = TArea::None;
    TBarDrag mXDrag = TBarDrag::None;
    TBarDrag mYDrag = TBarDrag::None;
    float mXStretch = 1.0f;
    float mYStretch = 1.0f;
    int mXThumbStart = 0;
    int mXThumbEnd = 0;
    int mYThumbStart = 0;
    int mYThumbEnd = 0;
    uint32_t mLineColour = 0;
    uint32_t mFillColour = 0;
    uint32_t mBackground = 0;
    uint32_t mTrough = 0;
};

// A sound's display: the sampler view (the sound of the sample map's current
// entry) and the tape-deck view (the tape). Both fit both axes to the data,
// draw lines, edit nothing and show the position in milliseconds.
class TSoundView : public TWaveformView {
public:
    TSoundView(IView* parent, TSModul* module);

    void ShowName() override;

protected:
    void ComputeColumns() override;
    bool HasData() override { return mShown.source != nullptr; }
    void TrackSource() override;
    int GetLength() override { return mShown.frames; }
    void Recompute() override;

    TShownSound mShown;
};

class TSamplerView : public TSoundView {
public:
    using TSoundView::TSoundView;

protected:
    float GetSampleRate() override { return mShown.source ? mShown.rate : 44100.0f; }
    void Recompute() override;
};

class TTapedeckView : public TSoundView {
public:
    using TSoundView::TSoundView;

protected:
    float GetSampleRate() override { return mShown.rate; }
};

} // namespace qv
