/*
 * Handles the mouse for a window of selectable views: a press on the background opens a rubber
 * band that selects, a press on a view selects it and then either moves the marked views or goes
 * to the view's own drag. Front marks join the two halves, since selecting, raising and moving all
 * work on marked siblings. A press sets the starting points, mouse moves use them, and the release
 * settles the selection.
 */
#include "panel/quorvelwnd.h"

#include "model/ensemble/ensemble.h"

#include <algorithm>

namespace qv {

namespace {

// Round half toward +infinity, whatever the sign.
int32_t SnapCoordinate(int32_t v, int g)
{
    // With g = 8, 11 gives 8 and 12 gives 16, while -12 gives -8 and -13 gives -16. Negative
    // values need their own formula because integer division truncates toward zero.
    return v >= 0 ? g * ((v + g / 2) / g) : g * ((v + 1 - g / 2) / g);
}

// A band dragged up or left has its corners swapped: (50, 40, 10, 20) becomes (10, 20, 50, 40).
TRect Normalized(const TRect& r)
{
    return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
            std::max(r.top, r.bottom)};
}

} // namespace

TQuorvelView* AsQuorvelView(TTView* view) { return dynamic_cast<TQuorvelView*>(view); }

// ---------------------------------------------------------------- window

TPoint TQuorvelWnd::SnapToGrid(TPoint p) const
{
    return {SnapCoordinate(p.x, mGridSize), SnapCoordinate(p.y, mGridSize)};
}

void TQuorvelWnd::SetSelected(int, int exclusive)
{
    // The views clear the whole structure's or panel's selection in the model.
    if (exclusive)
        if (TQuorvelView* first = AsQuorvelView(GetFirstChild()))
            first->SetSelected(0, 1);
}

TRect TQuorvelWnd::GetContentRect()
{
    // Leaves a margin of one grid step around the views; an empty window stays empty instead of
    // gaining a size.
    TRect r = GetBounds();
    if (!r.IsEmpty())
        r.Set(r.left - mGridSize, r.top - mGridSize, r.right + mGridSize, r.bottom + mGridSize);
    return r;
}

void TQuorvelWnd::DrawBand(bool add)
{
    const TPoint lt{mBand.left, mBand.top};
    const TPoint lb{mBand.left, mBand.bottom};
    const TPoint rb{mBand.right, mBand.bottom};
    const TPoint rt{mBand.right, mBand.top};
    const std::pair<TPoint, TPoint> lines[] = {{lt, lb}, {lb, rb}, {rb, rt}, {rt, lt}};
    for (const auto& [from, to] : lines) {
        if (add)
            AddLineLink(from, to);
        else
            RemoveLineLink(from, to);
    }
}

void TQuorvelWnd::OnLButtonDown(int32_t x, int32_t y)
{
    DeselectAll();
    mBand = {x, y, x, y};
    DrawBand(true);
    MakeCurrent();
}

void TQuorvelWnd::OnMouseMove(int32_t x, int32_t y)
{
    if (!HasBand())
        return;
    // The old outline must go before mBand changes, because DrawBand works out the lines to remove
    // from mBand itself.
    DrawBand(false);
    mBand.SetBottomRight({x, y});
    DrawBand(true);
    const TRect area = Normalized(mBand);
    if (!area.IsEmpty())
        SelectInside(area);
    MakeCurrent();
}

void TQuorvelWnd::SelectInside(const TRect& area)
{
    // The selection is rebuilt on each mouse move, so a view the band no longer encloses loses it
    // again.
    DeselectAll();
    ClearFrontMarks();
    for (TTView* child = GetFirstChild(); child; child = static_cast<TTView*>(child->Next())) {
        TQuorvelView* view = AsQuorvelView(child);
        const TRect bounds = child->GetBounds();
        // A view counts only when it lies wholly inside: its overlap with the area must equal its
        // own bounds.
        if (view && bounds.Intersection(area).Equal(bounds)) {
            view->SetSelected(1, 0);
            view->MarkToFront();
        }
    }
    // Waits until the walk over the children is finished, so their order does not change under the
    // loop.
    BringMarkedToFront();
}

void TQuorvelWnd::OnLButtonUp(int32_t, int32_t)
{
    if (!HasBand())
        return;
    ClearLineLinks();
    mBand = InvalidRect;
}

void TQuorvelWnd::OnRButtonDown(int32_t, int32_t) { MakeCurrent(); }

// ---------------------------------------------------------------- view

TQuorvelView::TQuorvelView(IView* parent, int atFront, TEnsemble* ensemble)
    : TTView(parent, atFront), mpEnsemble(ensemble)
{
}

TQuorvelWnd* TQuorvelView::GetQuorvelWnd() const { return dynamic_cast<TQuorvelWnd*>(GetParent()); }

bool TQuorvelView::IsCtrlDown() const
{
    const TQuorvelWnd* wnd = GetQuorvelWnd();
    return wnd && wnd->IsCtrlDown();
}

bool TQuorvelView::IsShiftDown() const
{
    const TQuorvelWnd* wnd = GetQuorvelWnd();
    return wnd && wnd->IsShiftDown();
}

template <class F> void TQuorvelView::ForEachSibling(F visit)
{
    TTView* parent = GetParent();
    if (!parent)
        return;
    // The calling view is visited too. Next is read after the visit, so a visitor must not delete
    // or relink the child.
    for (TTView* child = parent->GetFirstChild(); child; child = static_cast<TTView*>(child->Next()))
        if (TQuorvelView* view = AsQuorvelView(child))
            visit(*view);
}

void TQuorvelView::OnLButtonDown(int32_t x, int32_t y)
{
    TTView* parent = GetParent();
    if (parent)
        parent->ClearFrontMarks();
    // Ctrl toggles this view alone. Without it, a press on an unselected view drops the other
    // selections, while a press on a selected one keeps them so the whole group can be dragged.
    if (IsCtrlDown())
        SetSelected(!GetSelected(), 0);
    else
        SetSelected(1, GetSelected() ? 0 : 1);
    if (parent)
        parent->BringMarkedToFront();
    // Outside the area IsDragArea accepts, the press belongs to the view itself and is followed
    // through OnBeginDrag, OnDrag and OnEndDrag. Inside it, the press prepares a move, unless the
    // panel is locked.
    if (!IsDragArea(x, y)) {
        mDragging = 1;
        mDragAt = {x, y};
        OnBeginDrag(x, y);
    } else {
        mDragging = 0;
        if (!IsPanelLocked())
            PrepareMove(x, y);
    }
    if (TQuorvelWnd* wnd = GetQuorvelWnd())
        wnd->MakeCurrent();
}

void TQuorvelView::PrepareMove(int32_t x, int32_t y)
{
    const TQuorvelWnd* wnd = GetQuorvelWnd();
    ForEachSibling([&](TQuorvelView& view) {
        if (!view.IsMarked())
            return;
        const TPoint p = view.GetPosition();
        view.mCurrentPos = wnd ? wnd->SnapToGrid(p) : p;
        view.mLastPos = view.mCurrentPos;
        view.mDragStart = {x, y};
    });
}

void TQuorvelView::OnMouseMove(int32_t x, int32_t y)
{
    if (mDragging) {
        mDragAt = {x, y};
        OnDrag(x, y);
        return;
    }
    const TQuorvelWnd* wnd = GetQuorvelWnd();
    if (!wnd || !wnd->IsLButtonDown() || IsPanelLocked())
        return;
    MoveMarked(x, y);
}

void TQuorvelView::MoveMarked(int32_t x, int32_t y)
{
    // The caller must have made sure there is a window, as OnMouseMove does; the pointer is used
    // untested below.
    const TQuorvelWnd* wnd = GetQuorvelWnd();
    ForEachSibling([&](TQuorvelView& view) {
        if (!view.IsMarked())
            return;
        view.mCurrentPos = view.GetPosition();
        // The offset is added to the position of this moment, not the one at the press. At
        // position 64, pressed at 5 and now at 14, the sum is 73, which snaps to 72 on a grid of
        // 8.
        const TPoint target = wnd->SnapToGrid(
            {view.mCurrentPos.x + x - view.mDragStart.x, view.mCurrentPos.y + y - view.mDragStart.y});
        // Undo is recorded before the position is set, and not at all while the snapped target
        // equals the position. mMoved tells the release that this was a move and not a click.
        if (target.Differs(view.mCurrentPos)) {
            if (mpEnsemble)
                mpEnsemble->Undo().RecordUndoNow(GetViewKind(), GetUndoModule(), 0);
            view.mMoved = 1;
        }
        if (target.Differs(view.mLastPos)) {
            view.mLastPos = target;
            view.SetPosition(target.x, target.y);
        }
    });
    // A second pass, so AfterMove runs only when every marked view has its new position.
    ForEachSibling([](TQuorvelView& view) {
        if (view.IsMarked())
            view.AfterMove();
    });
}

void TQuorvelView::OnLButtonUp(int32_t x, int32_t y)
{
    if (mpEnsemble)
        mpEnsemble->Undo().ClearPendingUndo();
    if (mDragging) {
        OnEndDrag(x, y);
        mDragging = 0;
        return;
    }
    if (IsPanelLocked())
        return;
    if (!IsCtrlDown()) {
        // A plain click on one of several selected views ends with only that view and those
        // IsRelatedView accepts selected. After a move the moved views stay selected, and mMoved
        // is cleared for the next press.
        ForEachSibling([&](TQuorvelView& view) {
            if (!view.mMoved && view.GetSelected() && !IsRelatedView(&view))
                view.SetSelected(0, 0);
            view.mMoved = 0;
        });
    }
    if (TQuorvelWnd* wnd = GetQuorvelWnd()) {
        wnd->PostUpdateScrollBars();
        wnd->MakeCurrent();
    }
}

// The mouse went elsewhere while held (a dialog opened by a key took it): the
// drag ends where it last was, so a held button lets go as on a release and
// no gate stays open.
void TQuorvelView::OnCaptureLost()
{
    if (!mDragging)
        return;
    // Cleared first, so another loss of capture during OnEndDrag returns at once instead of ending
    // the drag twice.
    mDragging = 0;
    OnEndDrag(mDragAt.x, mDragAt.y);
}

void TQuorvelView::OnRButtonDown(int32_t, int32_t)
{
    if (TQuorvelWnd* wnd = GetQuorvelWnd())
        wnd->MakeCurrent();
}

} // namespace qv
