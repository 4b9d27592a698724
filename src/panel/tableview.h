// Table views: the panel control of the Event Table and Audio Table modules,
// an editor of the module's value table on the waveform view's machinery.
//
// It shows one row of the table as a graph (pixel, line or bar; the row is
// the row axis's position) or the whole table as a colour image (two
// dimensions, rows upward). The mouse edits by the edit mode: draw writes
// values along the stroke (Shift: a straight line from press to release,
// Ctrl: the pressed value all along; in two dimensions Ctrl picks the value
// to draw), select marks a rectangle of cells, and from a selection Shift
// rotates its cells cyclically and Ctrl adds to their values. Keys zoom and
// scroll the axes, step the row and grow the selection. Every stroke that
// changes cells is one undo step. The play and record positions of the
// module's voices show as markers. UI thread only.
#pragma once

#include "panel/waveformview.h"

namespace qv {

class TArrayModParams;
class TArrayViewParams;
class TRealArray;

class TArrayView : public TWaveformView {
public:
    TArrayView(IView* parent, TSModul* module);

    void Layout() override;
    int HandleKey(int keyCode) override;
    void ShowName() override;
    void ShowRangeInfo() override;
    void ShowSelectionInfo() override;
    void ShowCellInfo(float x, int row, float value);

protected:
    struct TCell {
        float x = -1.0f;
        float y = -1.0f;
    };
    struct TVoicePositions {
        TCell read;
        TCell write;
    };

    TArrayViewParams& TableParams() const;
    TRealArray* Table() const;
    const TArrayModParams* Settings() const;
    int PositionMode() const;
    bool Clips() const;
    bool IsTwoDimensional() const;

    // ---- the data
    bool HasData() override { return Table() != nullptr; }
    int GetLength() override;
    float GetSampleRate() override;
    float GetZeroValue() override;
    float GetTopValue() override;
    float GetBottomValue() override;
    int GetFormatCode() override;
    void Recompute() override;
    // The read and write positions of a voice (-1: the instrument's current one) in cells.
    TVoicePositions GetVoicePositions(int voice);

    // ---- the picture
    void ComputeColumns() override;
    void JoinColumns();
    void ComputeYGridMarks() override;
    void RebuildCellMaps();
    void RedrawPicture() override;
    int RedrawMarkers() override;
    void DrawPicture2D();
    int DrawVoicePositions();
    void InvertSelectionOutline();
    void ComputeYThumb() override;
    TViewRange& YBarAxis() override;
    void MoveYRange(float fraction) override;

    // ---- mouse
    // The cell index under a mouse x (rounded by the position mode, clamped with clipping).
    int IndexAt(int32_t x);
    // The row under a mouse y in two dimensions.
    int RowAt(int32_t y);
    // The value under a mouse y, quantized when asked.
    float ValueAt(int32_t y);
    int StrokeRow();
    void SetCellWrapped(int x, int y, float value);
    // One undo step before a stroke changes cells.
    void RecordUndo();
    void PictureDoubleClick(int32_t x, int32_t y) override;
    void SelectPress(int32_t x, int32_t y) override;
    void SelectDrag(int32_t x, int32_t y) override;
    void SelectRelease(int32_t x, int32_t y) override;
    void DrawPress(int32_t x, int32_t y) override;
    void DrawDrag(int32_t x, int32_t y) override;
    void DrawRelease(int32_t x, int32_t y) override;
    void RotatePress(int32_t x, int32_t y) override;
    void RotateDrag(int32_t x, int32_t y) override;
    void RotateRelease(int32_t x, int32_t y) override;
    void AddPress(int32_t x, int32_t y) override;
    void AddDrag(int32_t x, int32_t y) override;
    void AddRelease(int32_t x, int32_t y) override;
    // A ramp along the row, or the one cell when both ends are the same.
    void DrawLine(int fromIndex, float fromValue, int toIndex, float toValue, int row);
    void DrawPressGraph(int32_t x, int32_t y);
    void DrawDragGraph(int32_t x, int32_t y);
    void DrawReleaseGraph(int32_t x, int32_t y);
    void DrawPress2D(int32_t x, int32_t y);
    void DrawDrag2D(int32_t x, int32_t y);

    // ---- keys
    void ZoomIn(TViewRange& axis);
    void ZoomOut(TViewRange& axis);

    // The table the view last showed.
    const TRealArray* mShownTable = nullptr;
    enum class TDrawState { Normal, Constant, Line };
    TDrawState mDrawState = TDrawState::Normal;
    int mPressIndex = 0;
    float mPressValue = 0.0f;
    int mLastIndex = 0;
    float mLastValue = 0.0f;
    int mLastCellX = 0;
    int mLastCellY = 0;
    float mAddRaw = 0.0f;
    float mAddApplied = 0.0f;
    int mRotatedX = 0;
    int mRotatedY = 0;
    TVoicePositions mPositions;
};

class TEventArrayView : public TArrayView {
public:
    using TArrayView::TArrayView;
};

class TAudioArrayView : public TArrayView {
public:
    using TArrayView::TArrayView;
};

} // namespace qv
