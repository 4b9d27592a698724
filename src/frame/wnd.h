// Editor windows. Every editor window (structure and panel windows) is a tree
// of views whose root is a TWnd. The TWnd owns its MDI child frame
// (DFrameWnd, framewnd.h), and the frame owns the DWnd: the window-system
// side, which keeps the scroll origin, the background colour, the connecting
// lines and a back buffer of the visible area, and dispatches mouse, key,
// focus, drop and command events to the views of its tree. Views work in
// view coordinates (a client point plus the scroll origin); only DWnd knows
// the origin. The DWnd object lives as long as its TWnd; its widget (a scroll
// area whose viewport paints the back buffer) exists only while the frame's
// window does, and every operation that needs it does nothing without it.
//
// The update lock batches redraws for the whole program: BeginUpdate and
// EndUpdate nest, invalidations inside only grow each window's dirty
// rectangle, and leaving the outermost level redraws every window that has
// one, once. Commands, mouse and key handlers, timer and idle callbacks and
// dialog notifications run inside it. A redraw renders the dirty rectangle
// into the back buffer; painting only copies from the buffer and draws the
// connecting lines over it. UI thread only.
#pragma once

#include "frame/dialog.h"
#include "frame/hint.h"
#include "frame/scrolling.h"
#include "frame/timer.h"

#include <memory>
#include <vector>

class QKeyEvent;
class QMenu;
class QRegion;
class QWidget;

namespace qv {

class DFrameWnd;
class DWnd;
class IColor;

class IWnd : public virtual IView {
public:
    // Creates the window (the frame and with it the DWnd's); 0 on failure.
    virtual int Create() = 0;
    virtual void SetTitle(const TStr& title) = 0;
    // The program's image of that id as the frame's icon.
    virtual void SetIcon(int resourceId) = 0;
    // state is always 0; viewRect is the scroll origin with the frame's inner size.
    virtual void GetPlacement(int* state, TPoint* framePosition, TRect* viewRect) = 0;
    virtual void SetPlacement(int state, TPoint framePosition, TRect viewRect) = 0;
    virtual void BringToTop() = 0;
    // Among several windows, the highest stamp was brought to the front or
    // had the focus last.
    virtual int GetActivationStamp() = 0;
};

// Key codes of TWnd::OnKey for the keys that move; others are their
// virtual-key numbers (letters and digits their upper-case characters).
enum TKeyCode : int {
    kKeyUp = 0,
    kKeyDown = 1,
    kKeyLeft = 2,
    kKeyRight = 3,
    kKeyPageUp = 4,
    kKeyPageDown = 5,
    kKeyTab = 19,
    kKeyEnd = 20,
    kKeyHome = 21,
};

class TWnd : public TTView, public virtual IWnd {
public:
    TWnd();
    ~TWnd() override;

    // ---- IWnd
    int Create() override;
    void SetTitle(const TStr& title) override;
    void SetIcon(int resourceId) override;
    void GetPlacement(int* state, TPoint* framePosition, TRect* viewRect) override;
    void SetPlacement(int state, TPoint framePosition, TRect viewRect) override;
    void BringToTop() override;
    int GetActivationStamp() override;

    // ---- what the editor windows override
    // The extent of the views in view coordinates.
    virtual TRect GetContentRect() { return EmptyRect; }
    virtual void OnKey(int /*keyCode*/) {}
    // The window received the focus after another editor window had it.
    virtual void OnFocusGained() {}
    // drop.point is in client coordinates (the scroll origin not added).
    virtual void OnDropFiles(const TDropInfo& /*drop*/) {}

    // ---- of the view base
    TPoint GetMousePosition() override;
    void Paint(IDrawContext& dc, TRect clip) override;
    void PostViewMessage(TTView* view, int code) override;
    void DrawViewNow(TTView* view, TPoint offset) override;
    void KeepCaptureAfterRelease() override;
    void InvalidateAll() override;
    void InvalidateRect(TRect r) override;

    void SetBackgroundColor(const IColor& colour);
    // Dotted lines drawn over the picture while the user drags (view coordinates).
    void AddLineLink(TPoint from, TPoint to);
    // Removes the first line with these ends in this order; nothing when none.
    void RemoveLineLink(TPoint from, TPoint to);
    void ClearLineLinks();
    int IsLButtonDown() const;
    int IsCtrlDown() const;
    int IsShiftDown() const;
    void PostUpdateScrollBars();
    void ScrollToContentOrigin();
    // Closes the frame without the frame deleting this window again.
    void CloseWindow();
    bool IsDestroying() const { return mDestroying; }

    DFrameWnd& Frame() const { return *mFrame; }
    DWnd& Window() const;

private:
    std::unique_ptr<DFrameWnd> mFrame;
    bool mDestroying = false;
};

// The root of the editor window last brought to the front or focused; null when
// none is open. The application reads it.
TWnd* GetActiveEditorView();

class DHint;

class DWnd : private IHintOwner {
public:
    DWnd(TWnd& root, DFrameWnd& frame);
    ~DWnd();
    DWnd(const DWnd&) = delete;
    DWnd& operator=(const DWnd&) = delete;

    // ---- the update lock, for every window
    static void BeginUpdate();
    static void EndUpdate();
    static int UpdateDepth();
    // The lock as the shell installs it (SetUiUpdateLock).
    static IUpdateLock& UpdateLock();
    // The window whose widget that is; null for none.
    static DWnd* FromWidget(const QWidget* widget);

    // ---- the window
    // Makes the widget inside parent; false when it cannot.
    bool CreateWidget(QWidget& parent);
    void DestroyWidget();
    // The scroll area while the window exists.
    QWidget* Widget() const;
    QWidget* Viewport() const;
    bool HasWindow() const { return Widget() != nullptr; }
    TWnd& Root() const { return mRoot; }

    // r in view coordinates: grows the dirty rectangle and, outside the
    // update lock, redraws it at once.
    void InvalidateRect(TRect r);
    void InvalidateAll();
    void DrawViewNow(TTView& view, TPoint offset);
    void PostViewMessage(TTView& view, int code);
    TRect GetClientViewRect() const;
    // Content and client together.
    TRect GetScrollExtent() const;
    TPoint GetScrollOrigin() const { return mOrigin; }
    void SetScrollOrigin(TPoint origin);
    TPoint GetMousePosition() const { return mMouse; }
    TRect GetDirtyRect() const { return mDirty; }

    // ---- scrolling
    // Recomputes the bars from the content and shows the needed ones.
    void UpdateScrollBars();
    void PostUpdateScrollBars();
    void Scroll(bool vertical, TScrollCode code, int thumb = 0);
    // Moves to position n of a bar (limited to its range).
    void ScrollTo(bool vertical, int n);
    const TScrollBars& ScrollBars() const { return mBars; }

    // ---- events, client coordinates
    void OnLButtonDown(TPoint client);
    void OnLButtonUp(TPoint client);
    void OnLButtonDblClk(TPoint client);
    void OnRButtonDown(TPoint client);
    // Opens the context view's menu at a screen point.
    void OnRButtonUp(TPoint screen);
    void OnMouseMove(TPoint client);
    // A key pressed or released: its virtual-key number, its scan code,
    // whether it repeats, and which modifiers are held.
    void OnKeyDown(int virtualKey, int scanCode, bool autoRepeat, bool shift, bool control);
    void OnKeyUp(int virtualKey, int scanCode, bool shift, bool control);
    // The note keyboard's reports of a key that no editor window takes (the
    // main frame hears keys beside the editors).
    static void ReportKeyEvent(const QKeyEvent& event);
    void OnSetFocus();
    // The frame came to the front of the MDI area, focus or not: the window
    // the user brought forward is the one stored as in front.
    void OnActivated();
    void OnKillFocus();
    void OnDropFiles(const TDropInfo& drop);
    // Commands from menus and keys; true when one of the window's ranges took it.
    bool OnCommand(int id);
    // Enables, greys and checks the items of a context menu before it opens.
    void UpdateContextMenu(QMenu& menu);
    // A mouse message about to be dispatched, for the hint: where the
    // cursor is and whether a button went down or up.
    void RelayMouse(TPoint screen, bool click);
    void SetCursorInside(bool inside) { mCursorInside = inside; }
    DHint* Hint() const { return mHint.get(); }

    // ---- lines, flags, colours
    void AddLineLink(TPoint from, TPoint to);
    void RemoveLineLink(TPoint from, TPoint to);
    void ClearLineLinks();
    size_t LineLinkCount() const { return mLines.size(); }
    void SetBackground(uint32_t colorRef);
    uint32_t Background() const { return mBackground; }
    IColor& BackgroundColour() const;
    void KeepMouseCapture() { mKeepCapture = true; }
    bool IsLButtonDown() const override { return mLButtonDown; }
    bool IsCtrlDown() const { return mCtrlDown; }
    // Shift as the last key event of the window reported it.
    bool IsShiftDown() const { return mShiftDown; }
    int ActivationStamp() const { return mActivationStamp; }
    TTView* CapturedView() const { return mCaptured; }

private:
    class DWidget;
    struct TLine {
        TPoint from;
        TPoint to;
    };
    friend class DWidget;

    // ---- IHintOwner
    bool CursorOverOwner(TPoint& screen) override;
    bool FindHintView(TPoint screen) override;
    bool IsHintViewAt(TPoint screen) override;
    bool GetHintText(TStr& text, int mode) override;
    void ClearHintView() override { mHintView = nullptr; }
    TTView* ViewAtScreen(TPoint screen);

    TPoint ToView(TPoint client) const { return {client.x + mOrigin.x, client.y + mOrigin.y}; }
    // The view under a view point, and the point in its coordinates.
    TTView* ViewAt(TPoint viewPoint, TPoint& local);
    // A view point in the coordinates of the captured view.
    TPoint InCapturedView(TPoint viewPoint);
    // Whether view is still in this window's tree.
    bool Holds(const TTView* view) const;
    void Capture(TTView* view);
    void ReleaseCapture();
    // The view holding the mouse hears it lost, and lets it go.
    void EndCaptureAsLost();
    // Renders r (view coordinates) into the back buffer.
    void Render(TRect r);
    void RecreateBuffer();
    void Paint(const QRegion& area);
    void UpdateLineArea(const TLine& line);
    TRect LineBounds(const TLine& line) const;
    void OnScrollAction(bool vertical, int action);
    // The application hears every key as the note keyboard: the modifiers'
    // states first, then the key (a held key does not repeat its note).
    static void SendComputerKey(int type, int scanCode, int down);
    static void ReportKeyDown(int virtualKey, int scanCode, bool autoRepeat, bool shift, bool control);
    static void ReportKeyUp(int virtualKey, int scanCode, bool shift, bool control);

    TWnd& mRoot;
    DFrameWnd& mFrame;
    DWidget* mWidget = nullptr; // cleared when the widget goes
    TTView* mCaptured = nullptr;
    TScrollBars mBars;
    TPoint mOrigin;
    TPoint mMouse;
    uint32_t mBackground = 0;
    EPtr<IColor> mBackgroundColour;
    int mActivationStamp = 0;
    bool mLButtonDown = false;
    bool mHasFocus = false;
    bool mCtrlDown = false;
    bool mShiftDown = false;
    bool mKeepCapture = false;
    // The press under way did not go through: its drag goes to nobody.
    bool mPressDropped = false;
    TRect mDirty;
    std::vector<TLine> mLines;
    std::unique_ptr<DHint> mHint;
    TTView* mHintView = nullptr;
    TPoint mCursor;
    bool mCursorInside = false;
};

// The process-wide switch of the views' hints (the tool box toggles it).
void SetHintsEnabled(int enabled);
int HintsEnabled();

} // namespace qv
