// Tool windows and their docking. A tool window (the tool box, the player
// and recorder boxes) is a fixed-size bar built from one background image
// and controls the controller creates on it; the user docks it at the top or
// bottom edge of the main frame or lets it float. TToolWnd is the controller
// side and owns the bar (DCtrlBox, a QDockWidget without a caption: a slim
// gripper stands in its place, so it floats in a frame without caption or
// system menu and is still dragged by the gripper).
//
// DToolWndProperty links a bar to its stored record in the ensemble's window
// layouts (base/wndproperty.h): SaveState reads where the bar is into the
// record and writes the main frame's dock state and placement to the
// settings; RestoreState puts a stored state back. Saving happens only while
// tracking is on, and the bars save on every move, so the settings always
// hold the latest docking state; the application switches tracking off while
// it applies a layout. The properties window uses the same record.
// UI thread only.
#pragma once

#include "base/wndproperty.h"
#include "frame/dialog.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDockWidget>

#include <memory>

class QTimer;

namespace qv {

class DCtrlBox;

// The link between one bar and its stored docking record.
class DToolWndProperty {
public:
    void Bind(QDockWidget* bar, TToolWndProperty* record);
    // Moves the bar when it floats.
    void MoveFloating(TPoint screenPoint);
    void ShowBar(int show);
    int IsVisible() const;
    // Reads the bar's state into the bound record and copies it to target
    // (which may be the bound record); then stores the main frame's dock
    // state and placement. Nothing while tracking is off.
    void SaveState(TToolWndProperty* target);
    // Puts a stored state back on the bar (floating positions kept on the
    // screen); the bound record takes the state.
    void RestoreState(const TToolWndProperty* source);
    // From now on the bar's state is recorded after every burst of moves,
    // dockings and showings.
    void WatchMoves();
    void SetTracking(int on) { mTracking = on; }
    int Tracking() const { return mTracking; }
    QDockWidget* Bar() const { return mBar.data(); }

private:
    int mTracking = 0;
    TToolWndProperty* mProperty = nullptr;
    QPointer<QDockWidget> mBar;
    QPointer<QTimer> mSaveTimer;
};

class IToolWnd : public virtual IView {
public:
    // Creates the bar window: 0, or -1 when it cannot.
    virtual int Create(const TStr& title, int barId, int acceptDrops) = 0;
    virtual int CreateToolbox() = 0;
    // Creates every control of the bar.
    virtual void BuildControls() = 0;
    virtual void MoveFloating(int x, int y) = 0;
    virtual void ToggleVisible() = 0;
    virtual void Hide() = 0;
    virtual void SaveState(TToolWndProperty* target) = 0;
    virtual void AttachProperty(TToolWndProperty* record) = 0;
    virtual void RestoreState(TToolWndProperty* source) = 0;
    virtual void SetTracking(int on) = 0;
};

inline constexpr int kToolboxBarId = 0xE800;

class TToolWnd : public TCtrler, public virtual IToolWnd {
public:
    // bitmapId: the program's image the bar shows (its low 16 bits).
    explicit TToolWnd(int bitmapId);
    ~TToolWnd() override;

    int Create(const TStr& title, int barId, int acceptDrops) override;
    int CreateToolbox() override;
    void BuildControls() override {}
    void MoveFloating(int x, int y) override;
    void ToggleVisible() override { SetVisible(!IsVisible()); }
    void Hide() override { SetVisible(0); }
    void SaveState(TToolWndProperty* target) override;
    void AttachProperty(TToolWndProperty* record) override;
    void RestoreState(TToolWndProperty* source) override;
    void SetTracking(int on) override;

    // The bar's visibility.
    int IsVisible() const override;
    void SetVisible(int visible) override;
    // The bar's views get their deferred messages through the bar.
    void PostViewMessage(TTView* view, int code) override;

    DCtrlBox* Box() const { return mBox.get(); }

private:
    std::unique_ptr<DCtrlBox> mBox;
};

// The bar of a tool window: a dock widget whose content shows the background
// image at its fixed size and holds the controls.
class DCtrlBox : public QDockWidget, public DCtrler {
public:
    DCtrlBox(TToolWnd& controller, int bitmapId);
    ~DCtrlBox() override;

    int Create(const TStr& title, int barId, int acceptDrops);
    QWidget* Widget() const override;
    DToolWndProperty& Property() { return mProperty; }
    // The bar's fixed size: the image and one line more.
    QSize BarSize() const { return {mWidth, mHeight}; }
    // Records where the bar is now (when tracking).
    void SaveBoundState();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    class DContent;
    TToolWnd& mToolWnd;
    int mBitmapId;
    int mWidth = 0;
    int mHeight = 0;
    QPointer<DContent> mContent;
    DToolWndProperty mProperty;
};

} // namespace qv
