// Hints: the small window that shows the hint text of the view under the
// mouse once the mouse has rested on it for a moment.
//
// Every editor window owns one hint. The hint counts rest time in ticks of
// a 200 ms client of the shared timer and hears the mouse messages its
// window relays: a move or a button starts the count again. On the second
// tick at rest over a view with a text the hint shows below the cursor; it
// follows a change of the text while the mouse stays on that view, and goes
// when the mouse leaves the view or a button is pressed. Right after the
// mouse left a hint, the next view with a hint shows its own at once. While
// the left button is held (a drag) or hints are switched off, ticks count
// nothing. THint is the behaviour; DHint draws it. UI thread only.
#pragma once

#include "base/geometry.h"
#include "base/str.h"

#include <memory>
#include <vector>

class QWidget;

namespace qv {

class IScheduler;

// What a hint asks of the window it serves (points in screen coordinates).
class IHintOwner {
public:
    virtual ~IHintOwner() = default;
    // Where the cursor is, and whether the window under it is the owner.
    virtual bool CursorOverOwner(TPoint& screen) = 0;
    // Whether a view other than the root lies there; it becomes the hint view.
    virtual bool FindHintView(TPoint screen) = 0;
    virtual bool IsHintViewAt(TPoint screen) = 0;
    // The hint view's text: mode 1 as the hint appears, 0 to refresh it.
    virtual bool GetHintText(TStr& text, int mode) = 0;
    virtual void ClearHintView() = 0;
    virtual bool IsLButtonDown() const = 0;
};

class THint {
public:
    static constexpr int kPeriodMs = 200;
    static constexpr int kRestTicks = 2;
    static constexpr int kLineWidth = 60;

    // Registers with the shared timer.
    explicit THint(IHintOwner& owner);
    virtual ~THint();
    THint(const THint&) = delete;
    THint& operator=(const THint&) = delete;

    // A mouse move (click false) or button press or release (click true).
    void RelayMouse(bool click);
    void OnTimerTick();
    bool IsShown() const { return mShown; }
    const TStr& Text() const { return mText; }

protected:
    // Shows the lines at the cursor point, or moves a shown hint there.
    virtual void ShowLines(const std::vector<TStr>& lines, TPoint cursor, bool alreadyShown) = 0;
    virtual void HideWindow() = 0;

private:
    static int TimerTick(void* self);
    void Update(bool clicked);
    void ShowAtCursor();
    void Hide(bool quick);

    IHintOwner& mOwner;
    IScheduler* mpScheduler;   // the one registered with
    TStr mText;
    TPoint mCursor;
    bool mShown = false;
    int mTicks = 0;
    bool mQuickShow = false;
};

// The text's lines: at its line breaks, and longer lines at their last blank
// within kLineWidth characters (at kLineWidth without one).
std::vector<TStr> HintLines(TStr text);
// Where a hint of that size opens for the cursor: below it, moved left to end
// at the screen's right edge, or above the cursor near the bottom.
struct THintArea {
    int width = 0;
    int height = 0;
};
TPoint PlaceHint(TPoint cursor, THintArea hint, THintArea screen, int cursorHeight);

// The hint's window: a tool tip of the owner's widget, info colours, the
// hints' shared font.
class DHint : public THint {
public:
    DHint(IHintOwner& owner, QWidget& ownerWidget);
    ~DHint() override;
    // The window while it exists, for tests.
    QWidget* Window() const;

protected:
    void ShowLines(const std::vector<TStr>& lines, TPoint cursor, bool alreadyShown) override;
    void HideWindow() override;

private:
    class DWindow;
    std::unique_ptr<DWindow> mWindow;
};

} // namespace qv
