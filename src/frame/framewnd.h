// The MDI child frame of an editor window: one QMdiSubWindow in the main
// frame's MDI area holding the DWnd's widget as its only pane. The frame can
// be placed before its window exists and after it closed: it keeps position
// and inner size itself while there is no window and asks the window while
// there is one. The outer size is always the inner size plus the frame
// margins. Closing the window by the user deletes the TWnd; deleting the TWnd
// closes the window, which then leaves the TWnd alone. A maximised or
// minimised window keeps its normal place and size: placing it only changes
// what it comes back to. UI thread only.
#pragma once

#include "base/geometry.h"
#include "base/str.h"

#include <QtCore/QPointer>

#include <memory>

class QMdiSubWindow;

namespace qv {

class DWnd;
class TTView;
class TWnd;

// Borders and caption around the inner size.
inline constexpr TPoint kFrameMargins{12, 31};

class DFrameWnd {
public:
    explicit DFrameWnd(TWnd& owner);
    ~DFrameWnd();
    DFrameWnd(const DFrameWnd&) = delete;
    DFrameWnd& operator=(const DFrameWnd&) = delete;

    // Makes the window in the main frame's MDI area; false without a main
    // frame or when it already exists.
    bool CreateFrame();
    // Closes the window without deleting the owner.
    void DestroyWindow();
    bool HasWindow() const { return !mNoWindow; }
    QMdiSubWindow* Window() const;

    DWnd& GetWnd() const { return *mWnd; }
    TTView* GetOwnerView() const;
    // Position in the MDI area's client coordinates.
    TPoint GetPosition() const;
    void SetPosition(TPoint position);
    TPoint GetSize() const;
    void SetSize(TPoint innerSize);
    // kShowNormal, kShowMinimized or kShowMaximized (the stored placements'
    // codes; any other value reads as normal).
    int GetShowState() const;
    void SetShowState(int state);
    static constexpr int kShowNormal = 1;
    static constexpr int kShowMinimized = 2;
    static constexpr int kShowMaximized = 3;

    void SetTitle(const TStr& title);
    void SetIcon(int resourceId);
    void BringToTop();

private:
    class DWindow;
    friend class DWindow;
    // The user closes the window: remember where it was.
    void OnClose();
    // The window object goes: the owner goes with it unless it closed it.
    void OnWindowGone();
    void RememberPlacement();
    bool IsNormal() const;
    void ApplyShowState();

    TWnd* mOwner;
    std::unique_ptr<DWnd> mWnd;
    QPointer<DWindow> mWindow;
    bool mNoWindow = true;
    TPoint mPosition;
    TPoint mSize;
    int mState = kShowNormal;
    TStr mTitle;
    int mIcon = 0;
};

} // namespace qv
