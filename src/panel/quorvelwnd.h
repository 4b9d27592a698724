// The editor bases shared by the structure window and the panel windows.
//
// TQuorvelWnd is the root of an editor window: a TWnd with a 4-pixel grid,
// selection by rubber band and a hook (MakeCurrent) that tells the editor the
// user worked in it. Its direct children that are TQuorvelView objects (module
// boxes, wires, panel controls) share the selection protocol: a press selects
// the view (Control toggles it), pressing an already selected view keeps the
// others for a common move, and a drag moves every marked sibling by the same
// grid-rounded distance, recording one undo step for the whole move. A view
// whose IsDragArea answers 0 at the pressed point takes the drag for itself
// instead (OnBeginDrag, OnDrag, OnEndDrag). The views keep their selection in
// their model (GetSelected, SetSelected); the bases only orchestrate.
//
// Plain C++ over the frame's view tree, apart from TWnd's window side.
// UI thread only.
#pragma once

#include "frame/wnd.h"

namespace qv {

class TEnsemble;
class TSModul;

class IQuorvelWnd : public virtual IWnd {};

class TQuorvelWnd : public TWnd, public virtual IQuorvelWnd {
public:
    static constexpr int kGridSize = 4;

    TQuorvelWnd() = default;

    // The nearest multiple of the grid, halves rounding toward +infinity.
    TPoint SnapToGrid(TPoint p) const;
    int GetGridSize() const { return mGridSize; }
    // Called after every press in the window or on one of its editor views.
    virtual void MakeCurrent() {}
    // The rubber band in view coordinates (anchor first); InvalidRect while
    // none is drawn.
    TRect GetBand() const { return mBand; }

    // ---- of the view base
    // Only exclusive deselection means anything: the window is never selected.
    void SetSelected(int selected, int exclusive) override;
    int HitTest(int32_t, int32_t) override { return 1; }
    void OnLButtonDown(int32_t x, int32_t y) override;
    void OnLButtonUp(int32_t x, int32_t y) override;
    void OnRButtonDown(int32_t x, int32_t y) override;
    void OnMouseMove(int32_t x, int32_t y) override;
    // The views' extent grown by the grid on every side.
    TRect GetContentRect() override;

private:
    void DeselectAll() { SetSelected(0, 1); }
    bool HasBand() const { return mBand.Differs(InvalidRect); }
    // The band's four connecting lines, added or removed with the same ends.
    void DrawBand(bool add);
    void SelectInside(const TRect& area);

    TRect mBand = InvalidRect;
    int mGridSize = kGridSize;
};

class IQuorvelView : public virtual IView {
public:
    virtual int GetSelected() = 0;
    // Whether the view takes part in moving the selection.
    virtual int IsMarked() = 0;
    virtual void SetSelected(int select, int exclusive) = 0;
};

class TQuorvelView : public TTView, public virtual IQuorvelView {
public:
    // The undo kind that records nothing.
    static constexpr int kNoUndoKind = 32;

    TQuorvelView(IView* parent, int atFront, TEnsemble* ensemble);

    // ---- IQuorvelView (answered from the model by the editor views)
    int GetSelected() override { return 0; }
    int IsMarked() override { return 0; }
    void SetSelected(int, int) override {}

    // ---- what the editor views override
    // Moves the view's model to this position.
    virtual void SetPosition(int32_t /*x*/, int32_t /*y*/) {}
    // After each move step, on every marked view.
    virtual void AfterMove() {}
    // 1 when a press here moves the selection, 0 when the view takes the drag.
    virtual int IsDragArea(int32_t /*x*/, int32_t /*y*/) { return 1; }
    // 1 when the view must not be moved.
    virtual int IsPanelLocked() { return 0; }
    // Whether other shows the same model object as this view or one of its children.
    virtual int IsRelatedView(TQuorvelView* other) { return other == this; }
    virtual void OnBeginDrag(int32_t /*x*/, int32_t /*y*/) {}
    virtual void OnEndDrag(int32_t /*x*/, int32_t /*y*/) {}
    virtual void OnDrag(int32_t /*x*/, int32_t /*y*/) {}
    // The undo kind a move of the view records.
    virtual int GetViewKind() { return kNoUndoKind; }
    // The module a move's undo step belongs to (one step per kind and module).
    virtual TSModul* GetUndoModule() { return nullptr; }

    // ---- of the view base
    int HitTest(int32_t, int32_t) override { return 1; }
    void OnLButtonDown(int32_t x, int32_t y) override;
    void OnLButtonUp(int32_t x, int32_t y) override;
    void OnRButtonDown(int32_t x, int32_t y) override;
    void OnMouseMove(int32_t x, int32_t y) override;
    void OnCaptureLost() override;

    TEnsemble* GetEnsemble() const { return mpEnsemble; }
    // The window this view lies in (its parent); null outside one.
    TQuorvelWnd* GetQuorvelWnd() const;
    // The modifier keys as this view's window last saw them.
    bool IsCtrlDown() const;
    bool IsShiftDown() const;

private:
    template <class F> void ForEachSibling(F visit);
    void PrepareMove(int32_t x, int32_t y);
    void MoveMarked(int32_t x, int32_t y);

    TPoint mDragStart;
    TPoint mCurrentPos;
    TPoint mLastPos;
    TPoint mDragAt;     // where the mouse last was in a drag of the control
    int mDragging = 0;
    int mMoved = 0;
    TEnsemble* mpEnsemble;
};

// A view class that answers every command through DoCommand (id, kind 0
// execute, 1 enabled?, 2 checked?, result), as TDoCommandView does for
// plain views; ids it does not answer fall to the bindings.
template <class Base> class EDoCommand : public Base {
public:
    using Base::Base;
    void OnCommand(int id) override
    {
        int result = 0;
        if (!this->DoCommand(id, 0, result))
            Base::OnCommand(id);
    }
    int IsCommandEnabled(int id, int& result) override
    {
        result = 0;
        return this->DoCommand(id, 1, result) ? 1 : Base::IsCommandEnabled(id, result);
    }
    int IsCommandChecked(int id, int& result) override
    {
        result = 0;
        return this->DoCommand(id, 2, result) ? 1 : Base::IsCommandChecked(id, result);
    }
};

// The editor view a view is, or null.
TQuorvelView* AsQuorvelView(TTView* view);

} // namespace qv
