/*
 * Keeps views in a tree and passes painting, hit tests, redraw requests, commands and deferred
 * messages along it. The child list runs from front to back: hit tests walk it from the head,
 * painting from the tail, so that the front view is drawn last. A view's rectangle is in its
 * parent's coordinates, and redraw requests are converted on their way to the root. Timers and
 * idle calls go to one scheduler shared by the program, which holds a bare pointer to the view, so
 * Shutdown withdraws them.
 */
#include "frame/view.h"

#include "base/message.h"
#include "frame/drawcontext.h"

namespace qv {

namespace {
IScheduler* gAppScheduler = nullptr;
}

IScheduler* GetAppScheduler() { return gAppScheduler; }
void SetAppScheduler(IScheduler* scheduler) { gAppScheduler = scheduler; }

TTView::TTView(IView* parent, int atFront) { SetParent(parent, atFront); }

TTView::~TTView() { Shutdown(); }

void TTView::Shutdown()
{
    // A view may be shut down before its destructor runs; the later call then returns here.
    if (mShutDown)
        return;
    mShutDown = true;
    while (TLink* head = mChildren.Head())
        IBase::Delete(AsView(head)); // each child leaves the list as it goes
    RemoveFromParent();
    mCommands.DeleteAll();
    // A deleted view must not be called back by the scheduler.
    StopTimer();
    if (mIdleActive && gAppScheduler)
        gAppScheduler->KillIdle(IdleCallback, this);
    mIdleActive = false;
    NotifyOthers(nullptr);
}

void TTView::Observe(TNotified* observer, std::function<void()> handler)
{
    auto* slot = NewObject<TSlot>(TStr(), observer, [handler = std::move(handler)](TShared&) { handler(); });
    if (slot)
        AppendSlot(slot, false);
}

void TTView::SetParent(IView* parent, int atFront)
{
    auto* view = dynamic_cast<TTView*>(parent);
    // A view that has a parent keeps it, so moving it elsewhere takes RemoveFromParent first. A
    // null parent, or one that is no TTView, changes nothing.
    if (mParent || !view)
        return;
    mParent = view;
    if (atFront)
        view->mChildren.AddHead(this);
    else
        view->mChildren.AddTail(this);
}

// Adds up the positions of the ancestors, the root included, but not the view's own. The sum goes
// on top of what offset already holds, so callers start from a fresh point.
TTView* TTView::GetRoot(TPoint* offset)
{
    TTView* view = this;
    while (view->mParent) {
        view = view->mParent;
        if (offset)
            offset->Offset(view->GetPosition());
    }
    return view;
}

bool TTView::Contains(const TTView* view) const
{
    // Searches down from here: the view may be gone, so it is only compared,
    // never followed.
    if (view == this)
        return true;
    for (TLink* l = mChildren.Head(); l; l = l->Next())
        if (AsView(l)->Contains(view))
            return true;
    return false;
}

void TTView::RemoveFromParent()
{
    if (!mParent)
        return;
    // The way to the root has to be walked while mParent is set. The area is invalidated only
    // after the unlinking, so the repaint no longer finds this view.
    TPoint offset;
    TTView* root = GetRoot(&offset);
    TRect area = mRect;
    area.Offset(offset);
    mParent->mChildren.Remove(this);
    mParent = nullptr;
    root->InvalidateRect(area);
}

TRect TTView::GetBounds() const
{
    // An empty rectangle marks a container, which takes its extent from its children. A hidden
    // view with a rectangle answers an empty one.
    if (!mRect.IsEmpty())
        return mVisible ? mRect : EmptyRect;
    TRect bounds = EmptyRect;
    for (TLink* l = mChildren.Head(); l; l = l->Next())
        bounds.Union(AsView(l)->GetBounds());
    return bounds;
}

// Takes parent coordinates, as mRect is, whereas InvalidateRect takes the view's own.
void TTView::InvalidateInParent(const TRect& r)
{
    if (mVisible && mParent)
        mParent->InvalidateRect(r);
}

void TTView::MoveTo(TPoint p)
{
    // The place left and the place taken are redrawn together: a view 10 wide moved from x 0 to x
    // 30 invalidates 0 to 40.
    const TRect old = mRect;
    mRect.MoveTo(p);
    InvalidateInParent(old.United(mRect));
}

void TTView::SetRect(TRect r)
{
    const TRect both = mRect.United(r);
    mRect = r;
    InvalidateInParent(both);
}

void TTView::ClearFrontMarks()
{
    for (TLink* l = mChildren.Head(); l; l = l->Next())
        AsView(l)->mFrontMark = false;
}

void TTView::BringMarkedToFront()
{
    // Walking from the back keeps the marked children in order: A, B, C, D with B and D marked
    // becomes B, D, A, C. The neighbour is read before the move changes the links, and clearing
    // the mark keeps the walk from moving a child again when it reaches the head.
    TLink* l = mChildren.Tail();
    while (l) {
        TLink* inFront = l->Prev();
        TTView* child = AsView(l);
        if (child->mFrontMark) {
            mChildren.Remove(child);
            mChildren.AddHead(child);
            child->mFrontMark = false;
            child->InvalidateAll();
        }
        l = inFront;
    }
}

void TTView::InvalidateAll() { InvalidateRect({0, 0, mRect.Width(), mRect.Height()}); }

void TTView::InvalidateRect(TRect r)
{
    if (!mVisible)
        return;
    TPoint offset;
    TTView* root = GetRoot(&offset);
    if (root == this)
        return;
    // From own to root coordinates: (1, 1) in a view at (5, 5), inside a parent at (10, 20) under
    // a root at (0, 0), becomes (16, 26).
    r.Offset(GetPosition());
    r.Offset(offset);
    root->InvalidateRect(r);
}

void TTView::SetVisible(int visible)
{
    const bool show = visible != 0;
    if (show == mVisible)
        return;
    // InvalidateRect ignores a hidden view, so the flag is set before the request when showing and
    // cleared after it when hiding.
    if (show) {
        mVisible = true;
        InvalidateAll();
    } else {
        InvalidateAll();
        mVisible = false;
    }
}

void TTView::DrawNow()
{
    TPoint offset;
    TTView* root = GetRoot(&offset);
    root->DrawViewNow(this, offset);
}

TTView* TTView::FindViewAt(TPoint& point)
{
    // The caller's point is converted in place: (12, 22) becomes (2, 2) for a view at (10, 20). On
    // a hit it stays in the coordinates of the view found; on a miss it is put back, so the next
    // sibling starts from the right value.
    const TPoint position = GetPosition();
    point.Offset({-position.x, -position.y});
    for (TLink* l = mChildren.Head(); l; l = l->Next())
        if (TTView* found = AsView(l)->FindViewAt(point))
            return found;
    if (mRect.IsEmpty())
        return this;
    if (mVisible && mRect.Contains({point.x + position.x, point.y + position.y}) && HitTest(point.x, point.y))
        return this;
    point.Offset(position);
    return nullptr;
}

TPoint TTView::GetMousePosition()
{
    QV_ASSERT(mParent); // only views under a window ask
    if (!mParent)
        return ZeroPoint;
    // Each level takes its own corner off the parent's answer: (50, 40) in the parent is (40, 25)
    // in a view at (10, 15).
    TPoint p = mParent->GetMousePosition();
    p.Offset({-mRect.left, -mRect.top});
    return p;
}

// The view's own bindings come before its children's, and the children are searched from the back.
// A search without a match leaves both results null, which is how the loop knows to try the next
// child.
void TTView::FindCommand(int id, TTView*& owner, TCmd*& binding)
{
    for (TLink* l = mCommands.Head(); l; l = l->Next()) {
        auto* cmd = static_cast<TCmd*>(l);
        if (cmd->id == id) {
            owner = this;
            binding = cmd;
            return;
        }
    }
    for (TLink* l = mChildren.Tail(); l; l = l->Prev()) {
        AsView(l)->FindCommand(id, owner, binding);
        if (binding)
            return;
    }
    owner = nullptr;
    binding = nullptr;
}

void TTView::OnCommand(int id)
{
    // Sent before the search, and also when no view has bound the command.
    OnCommandNotify(id);
    TTView* owner = nullptr;
    TCmd* binding = nullptr;
    FindCommand(id, owner, binding);
    if (binding)
        binding->handler();
}

int TTView::IsCommandEnabled(int id, int& result)
{
    TTView* owner = nullptr;
    TCmd* binding = nullptr;
    FindCommand(id, owner, binding);
    // The return value says whether the command is bound at all, result whether it is enabled; a
    // binding without a query counts as enabled.
    result = binding ? (binding->enabled ? binding->enabled() : 1) : 0;
    return binding ? 1 : 0;
}

int TTView::IsCommandChecked(int id, int& result)
{
    TTView* owner = nullptr;
    TCmd* binding = nullptr;
    FindCommand(id, owner, binding);
    result = binding && binding->checked ? binding->checked() : 0;
    return binding ? 1 : 0;
}

void TTView::AddCommand(int id, THandler handler, TQuery enabled, TQuery checked)
{
    auto* cmd = NewObject<TCmd>();
    if (!cmd)
        return;
    cmd->id = id;
    cmd->handler = std::move(handler);
    cmd->enabled = std::move(enabled);
    cmd->checked = std::move(checked);
    // Added at the head, so a later binding of the same id hides the earlier one.
    mCommands.AddHead(cmd);
}

TTView* TTView::GetFirstChild() const { return mChildren.Head() ? AsView(mChildren.Head()) : nullptr; }

void TTView::Paint(IDrawContext& dc, TRect clip)
{
    for (TLink* l = mChildren.Tail(); l; l = l->Prev())
        PaintChild(dc, clip, *AsView(l));
}

void TTView::PaintChild(IDrawContext& dc, TRect clip, TTView& child)
{
    if (!child.IsVisible())
        return;
    // The origin is put back after the child has painted, or the next sibling would be drawn
    // shifted.
    const TPoint origin = dc.GetOrigin();
    TRect area = child.GetBounds();
    area.Offset(origin);
    if (!area.Intersects(clip))
        return;
    // A container's bounds start at its children, not at its position,
    // so the origin follows the position.
    TPoint childOrigin = origin;
    childOrigin.Offset(child.GetPosition());
    dc.SetOrigin(childOrigin);
    child.Paint(dc, clip);
    dc.SetOrigin(origin);
}

int TTView::ForEachView(const std::function<int(TTView*)>& f)
{
    // The view comes before its children, and a 0 from f ends the walk through the whole tree.
    if (!f(this))
        return 0;
    for (TLink* l = mChildren.Head(); l; l = l->Next())
        if (!AsView(l)->ForEachView(f))
            return 0;
    return 1;
}

TNotified::TSlot* TTView::AddViewSlot(TShared& value, THandler handler, TStr name, int callNow)
{
    auto* slot = NewObject<TSlot>(std::move(name), this, [handler = std::move(handler)](TShared&) { handler(); });
    if (slot)
        value.AppendSlot(slot, callNow != 0);
    return slot;
}

void TTView::KeepMouseCapture() { GetRoot()->KeepCaptureAfterRelease(); }

void TTView::StartTimer(int milliseconds)
{
    if (!gAppScheduler)
        return;
    gAppScheduler->AddTimer(milliseconds, TimerCallback, this);
    mTimerActive = true;
}

void TTView::StopTimer()
{
    if (!mTimerActive)
        return;
    if (gAppScheduler)
        gAppScheduler->KillTimer(TimerCallback, this);
    mTimerActive = false;
}

void TTView::StartIdle()
{
    if (!gAppScheduler)
        return;
    gAppScheduler->AddIdle(IdleCallback, this);
    mIdleActive = true;
}

int TTView::TimerCallback(void* data)
{
    auto* view = static_cast<TTView*>(data);
    const int keep = view->OnTimer();
    // The scheduler drops the registration on 0, so StopTimer must not kill it again. The view is
    // touched here after that answer, so an OnTimer that deletes its own view must not return 0.
    if (!keep)
        view->mTimerActive = false;
    return keep;
}

int TTView::IdleCallback(void* data)
{
    auto* view = static_cast<TTView*>(data);
    const int keep = view->OnIdle();
    if (!keep)
        view->mIdleActive = false;
    return keep;
}

void TTView::PostMessage(int code)
{
    TTView* root = GetRoot();
    // Only the low 8 bits of the code travel: 0x105 arrives as 5.
    root->PostViewMessage(this, code & 0xFF);
}

void TDoCommandView::OnCommand(int id)
{
    OnCommandNotify(id);
    // One DoCommand serves three purposes by its second argument: 0 runs the command, 1 asks
    // whether it is enabled, 2 whether it is checked. When the derived class answers 0, the base
    // version is called by name.
    int result = 0;
    if (!DoCommand(id, 0, result))
        TTView::DoCommand(id, 0, result);
}

int TDoCommandView::IsCommandEnabled(int id, int& result)
{
    // Zeroed first, so a command that nobody answers reads as disabled.
    result = 0;
    return DoCommand(id, 1, result) ? 1 : TTView::DoCommand(id, 1, result);
}

int TDoCommandView::IsCommandChecked(int id, int& result)
{
    result = 0;
    return DoCommand(id, 2, result) ? 1 : TTView::DoCommand(id, 2, result);
}

} // namespace qv
