// The window framework: the program's own layer between its windows and the
// window system. It comes in two tiers. The T classes — the view tree and its
// command routing here, the shared timer, colours, pictures and the TGA
// reader, the menu and string tables — are plain C++ and are tested without a
// display. The D classes bind them to Qt 6 Widgets: the drawing context
// paints with QPainter into a QImage back buffer, menus are QMenus, the
// shared timer is one QTimer, message boxes and file dialogs are Qt's.
//
// TTView is the base of everything that has a place in a tree: editor windows'
// roots, controllers and dialogs, control wrappers, and the module, port, wire
// and control views. A view owns its children (the head of the list is the
// front: hit first, painted last), keeps a rectangle in its parent's
// coordinates (right and bottom exclusive) and a visible flag, finds the view
// under a point, paints its children back to front, turns invalidations into
// rectangles of the root, answers commands, and is itself observable. The root
// of a tree (a window) overrides what the base cannot do alone: the real
// invalidation, drawing one view at once, and deferred messages. A view with
// an empty rectangle is a container: it takes every point none of its
// children takes, and its bounds are its children's.
//
// Commands are integers. Either a view binds them (AddCommand, anywhere in the
// subtree; the newest binding of an id wins, a view's own before its
// children's, back children before front ones), or its class answers them all
// through DoCommand (id, kind 0 execute, 1 enabled?, 2 checked?) by deriving
// from TDoCommandView. Timers and idle calls go through the application's
// scheduler (SetAppScheduler). UI thread only.
#pragma once

#include "base/geometry.h"
#include "base/notified.h"
#include "base/scheduler.h"

#include <cstdint>
#include <functional>

namespace qv {

class IDrawContext;
class IMenu;
class TTView;

// What DoCommand answers for a command the view knows: it runs the command
// (kind 0) or gives whether it is enabled (kind 1) or checked (kind 2), and
// answers 1, "known". UI thread.
class TCommandAnswer {
public:
    TCommandAnswer(int kind, int& result) : mKind(kind), mResult(result) {}

    template <class Run> int operator()(int enabled, int checked, Run run) const
    {
        if (mKind == 0)
            run();
        else
            mResult = mKind == 1 ? enabled : checked;
        return 1;
    }

private:
    int mKind;
    int& mResult;
};

// The scheduler the application serves views' timers and idle calls with
// (not owned; null before the application exists).
IScheduler* GetAppScheduler();
void SetAppScheduler(IScheduler* scheduler);

class IView : public virtual IBase {
public:
    // Makes observer a subscriber of this view: handler runs whenever the
    // view announces a change (and when it goes away). Not called at once.
    virtual void Observe(TNotified* observer, std::function<void()> handler) = 0;
    virtual void SetParent(IView* parent, int atFront) = 0;
    virtual void RemoveFromParent() = 0;
    virtual TPoint GetPosition() const = 0;
    virtual TRect GetBounds() const = 0;
    virtual void MoveTo(TPoint p) = 0;
    virtual void SetRect(TRect r) = 0;
    virtual void MarkToFront() = 0;
    virtual void ClearFrontMarks() = 0;
    virtual void BringMarkedToFront() = 0;
    virtual void InvalidateAll() = 0;
    // r in the view's local coordinates.
    virtual void InvalidateRect(TRect r) = 0;
    virtual void StartTimer(int milliseconds) = 0;
    virtual void StopTimer() = 0;
    virtual void StartIdle() = 0;
    // Hands code (0..255) to the root, which calls OnPostedMessage later,
    // only while this view is still in its tree.
    virtual void PostMessage(int code) = 0;
};

class TTView : public TShared, public virtual IView {
public:
    using THandler = std::function<void()>;
    using TQuery = std::function<int()>;

    // One command binding; a null query means always enabled / never checked.
    struct TCmd : public TLink {
        int32_t id;
        THandler handler;
        TQuery enabled;
        TQuery checked;
    };

    // Attaches to parent (when it is a view) at the front or the back.
    explicit TTView(IView* parent = nullptr, int atFront = 0);
    ~TTView() override;
    TTView(const TTView&) = delete;
    TTView& operator=(const TTView&) = delete;

    // ---- IView
    void Observe(TNotified* observer, std::function<void()> handler) override;
    void SetParent(IView* parent, int atFront) override;
    void RemoveFromParent() override;
    TPoint GetPosition() const override { return mRect.TopLeft(); }
    TRect GetBounds() const override;
    void MoveTo(TPoint p) override;
    void SetRect(TRect r) override;
    void MarkToFront() override { mFrontMark = true; }
    void ClearFrontMarks() override;
    void BringMarkedToFront() override;
    void InvalidateAll() override;
    void InvalidateRect(TRect r) override;
    void StartTimer(int milliseconds) override;
    void StopTimer() override;
    void StartIdle() override;
    void PostMessage(int code) override;

    // ---- what subclasses override
    virtual int GetSelected() { return 0; }
    virtual void SetSelected(int /*selected*/, int /*exclusive*/) {}
    virtual int IsVisible() const { return mVisible; }
    virtual void SetVisible(int visible);
    virtual void DrawNow();
    // 1 with the hint in text; 0 for none (and whenever flag is 0).
    virtual int GetHintText(TStr& /*text*/, int /*flag*/) { return 0; }
    // point in the parent's coordinates: on success left in the found view's
    // local coordinates, on failure unchanged.
    virtual TTView* FindViewAt(TPoint& point);
    virtual int HitTest(int32_t /*x*/, int32_t /*y*/) { return 1; }
    virtual TPoint GetMousePosition();
    virtual void OnLButtonDown(int32_t /*x*/, int32_t /*y*/) {}
    virtual void OnLButtonUp(int32_t /*x*/, int32_t /*y*/) {}
    virtual void OnLButtonDblClk(int32_t /*x*/, int32_t /*y*/) {}
    virtual void OnRButtonDown(int32_t /*x*/, int32_t /*y*/) {}
    virtual void OnMouseMove(int32_t /*x*/, int32_t /*y*/) {}
    // The mouse this view held went elsewhere without a release (a double
    // click, a dialog that opened while the button was down).
    virtual void OnCaptureLost() {}
    virtual void OnCommand(int id);
    virtual void OnCommandNotify(int /*id*/) {}
    // Answers whether a binding was found; result its answer (0 when none).
    virtual int IsCommandEnabled(int id, int& result);
    virtual int IsCommandChecked(int id, int& result);
    virtual int DoCommand(int /*id*/, int /*kind*/, int& /*result*/) { return 0; }
    virtual TTView* GetFirstChild() const;
    virtual void OnPostedMessage(int /*code*/) { InvalidateAll(); }
    // Draws what changed; answers the rectangle drawn, in local coordinates.
    virtual TRect Draw(IDrawContext& /*dc*/) { return EmptyRect; }
    // Answer 0 to end the timer or the idle calls.
    virtual int OnTimer() { return 0; }
    virtual int OnIdle() { return 0; }
    // Paints the children back to front; clip in device coordinates.
    virtual void Paint(IDrawContext& dc, TRect clip);
    // Paints one visible child that meets clip, at its place in this view.
    void PaintChild(IDrawContext& dc, TRect clip, TTView& child);

    // ---- what a root (a window) overrides
    virtual void PostViewMessage(TTView* /*view*/, int /*code*/) {}
    virtual void DrawViewNow(TTView* /*view*/, TPoint /*offset*/) {}
    virtual void KeepCaptureAfterRelease() {}

    // ---- tree
    TTView* GetParent() const { return mParent; }
    // The root; adds the position of every ancestor (the root's too) to offset.
    TTView* GetRoot(TPoint* offset = nullptr);
    // Whether view is this view or lies in its subtree; view may point to a
    // view that is already deleted.
    bool Contains(const TTView* view) const;
    int ChildCount() const { return mChildren.Count(); }
    // Calls f for this view, then for every child head to tail, depth first;
    // stops at the first 0 and answers it, else 1.
    int ForEachView(const std::function<int(TTView*)>& f);

    // ---- commands
    void AddCommand(int id, THandler handler, TQuery enabled = nullptr, TQuery checked = nullptr);
    // Binds member functions of the view's own class.
    template <typename V>
    void AddCommand(int id, void (V::*handler)(), int (V::*enabled)() = nullptr, int (V::*checked)() = nullptr)
    {
        V* self = static_cast<V*>(this);
        AddCommand(
            id, [self, handler] { (self->*handler)(); },
            enabled ? TQuery([self, enabled] { return (self->*enabled)(); }) : TQuery(),
            checked ? TQuery([self, checked] { return (self->*checked)(); }) : TQuery());
    }
    // The binding of id in this subtree and the view that holds it; both null
    // when there is none.
    void FindCommand(int id, TTView*& owner, TCmd*& binding);

    // ---- observable values: handler runs on every change of value.
    TNotified::TSlot* AddViewSlot(TShared& value, THandler handler, TStr name, int callNow);

    void SetContextMenu(IMenu* menu) { mContextMenu = menu; }
    IMenu* GetContextMenu() const { return mContextMenu; }
    // After the current button release the window keeps the mouse capture.
    void KeepMouseCapture();

    bool IsTimerActive() const { return mTimerActive; }
    bool IsIdleActive() const { return mIdleActive; }
    bool HasFrontMark() const { return mFrontMark; }

protected:
    // Deletes the subtree, leaves the parent, drops the bindings and tells the
    // observers, once; the destructor calls it, and a subclass whose own
    // destruction needs the children gone calls it first.
    void Shutdown();

private:
    static int TimerCallback(void* view);
    static int IdleCallback(void* view);
    static TTView* AsView(TLink* link) { return static_cast<TTView*>(link); }
    // Invalidates r (in this view's parent's coordinates) in the parent.
    void InvalidateInParent(const TRect& r);

    TTView* mParent = nullptr;
    TList mChildren;
    TList mCommands;
    bool mFrontMark = false;
    bool mVisible = true;
    TRect mRect;
    bool mTimerActive = false;
    bool mIdleActive = false;
    IMenu* mContextMenu = nullptr;
    bool mShutDown = false;
};

// The base of the classes that answer every command through DoCommand: a
// command runs as DoCommand (id, 0), the queries as kinds 1 and 2; bindings
// play no part.
class TDoCommandView : public TTView {
public:
    using TTView::TTView;
    void OnCommand(int id) override;
    int IsCommandEnabled(int id, int& result) override;
    int IsCommandChecked(int id, int& result) override;
};

} // namespace qv
