// The main frame: the program's one main window, a QMainWindow whose centre
// is the MDI area of the editor windows and whose edges hold the docked tool
// windows and the properties window. The application constructs it with its
// IFrameHost (how the frame reaches the application core) and the screen
// metrics, enables it as the main window, applies the stored placement and
// dock state, and shows it.
//
// Command routing: ids 1000-1499 go to the application's view, 5001 to its
// About, each inside the update lock; every other id goes to the active
// editor window (1500-3499 and the library menus 8000-11999 to its root,
// 4000-4499 to the view whose context menu is open), the window commands
// (cascade, tile, exit) to the frame itself. An id of 1500-3499 that no
// editor takes, because none is active or the active one does not know it,
// goes to the application's view: Instrument > Panel and Structure open the
// current instrument's windows with every window closed. A menu that opens
// greys what nobody can run: 1000-1499 and 3500-3999 as the application
// answers, 1500-3499 as the active editor window answers, else the
// application, every other item enabled. The Insert popup shows only while
// an editor window is active. While a pop-up (a drop-down list, a menu) holds
// the keyboard, Esc is its own and reaches no shortcut (Esc is also Hide
// Properties). The frame keeps its placement in the setting
// "MainWindowPlacement" (eleven integers) and the dock state in
// "QuorvelDockState", both written when it closes; moving or resizing it
// (not minimising) asks the application to store window layout 0.
// UI thread only.
#pragma once

#include "base/geometry.h"
#include "base/str.h"
#include "base/wndproperty.h"

#include <QtWidgets/QMainWindow>

#include <cstdint>
#include <memory>
#include <vector>

class QDockWidget;
class QMdiArea;
class QMenu;
class QTimer;

namespace qv {

class DHeldKeys;
class DMenu;
class DWnd;
class IMenu;
class IScreenMetrics;
class TTView;

// What the frame and the editor windows ask of the application core.
class IFrameHost {
public:
    virtual ~IFrameHost() = default;
    // The application's view: runs commands 1000-1499 and answers the
    // enable queries of 1000-1499 and 3500-3999. Null before it exists.
    virtual TTView* AppView() = 0;
    // Command 5001.
    virtual void OnAbout() = 0;
    // The main window or a docked window moved: store window layout 0.
    virtual void StoreWindowLayout(int layout, int flag) = 0;
    // The computer keyboard as note keyboard: type 0 note key, 1 Shift,
    // 2 Control; the key's scan code; 1 down, 0 up.
    virtual void OnComputerKey(int type, int scanCode, int down) = 0;
    // The keyboard went elsewhere (a focus change, a menu, a dialog, the
    // application deactivated): no release comes for the keys held now.
    virtual void OnComputerKeysLost() = 0;
    // Before the user's press reaches a window, or a command runs: a load
    // whose replaced tree still waits for its tick, windows and all, is
    // finished first. True when one waited: a press made before the new
    // ensemble showed is dropped, as its window may be gone.
    virtual bool FinishLoadBeforeInput() = 0;
};

// The stored form of a window placement, in its stored order.
struct TWindowPlacement {
    int32_t length = 44;
    int32_t flags = 0;
    int32_t showCommand = 1; // 1 normal, 2 minimised, 3 maximised
    TPoint minPosition{-1, -1};
    TPoint maxPosition{-1, -1};
    TRect normal;
};

inline constexpr int kShowNormal = 1;
inline constexpr int kShowMinimized = 2;
inline constexpr int kShowMaximized = 3;

// The placement of a first start on a screen of that size.
TWindowPlacement DefaultPlacement(TPoint screen);
// The stored text over the defaults; a text without all eleven numbers
// leaves the defaults, and the normal rectangle is cut back to the screen
// at its right and bottom.
TWindowPlacement ParsePlacement(const TStr& text, TPoint screen);
TStr FormatPlacement(const TWindowPlacement& placement);

// Ids of the window commands the frame runs itself.
inline constexpr int kCmdArrangeIcons = 57649;
inline constexpr int kCmdCascade = 57650;
inline constexpr int kCmdTileHorizontally = 57651;
inline constexpr int kCmdTileVertically = 57652;
inline constexpr int kCmdExit = 57665;
inline constexpr int kCmdAbout = 5001;

// The Insert popup's items come from the structure editor: its filler
// appends them (commands of the active editor window) to the popup of every
// main frame, the one that exists and those made later. The popup shows
// while an editor window is active.
using TInsertMenuFiller = void (*)(IMenu& popup);
void SetInsertMenuFiller(TInsertMenuFiller filler);

class DMDIFrame : public QMainWindow {
public:
    DMDIFrame(IFrameHost& host, IScreenMetrics& screen);
    ~DMDIFrame() override;

    // The main frame while one exists.
    static DMDIFrame* Main();

    IFrameHost& Host() const { return mHost; }
    IScreenMetrics& Screen() const { return mScreen; }
    TPoint ScreenSize() const;
    QMdiArea& MdiArea() const { return *mArea; }
    // The editor window whose frame is active; null when none is.
    DWnd* ActiveEditor() const;

    void OnCommand(int id);
    // Whether the menu item of a command is enabled now; its shortcut acts
    // only then.
    bool IsCommandEnabled(int id) const;
    // Enables and greys the items of a popup that is about to open.
    void UpdateMenu(QMenu& popup);
    // UpdateMenu for a popup the user opens (RunUserEdit, told nothing).
    void ShowMenuState(QMenu& popup);
    // Puts the installed filler's items into the Insert popup.
    void FillInsertMenu();

    // ---- placement
    TWindowPlacement LoadPlacement() const;
    void SavePlacement(const TWindowPlacement& placement) const;
    TWindowPlacement CurrentPlacement() const;
    void SaveCurrentPlacement() const;
    // Sets geometry and state; the window shows so when it is shown.
    void ApplyPlacement(const TWindowPlacement& placement);

    // ---- docking
    void SaveDockState();
    // Applies the stored dock state of the bars that exist; false when none
    // is stored or it cannot be read (the bars then take their defaults).
    bool LoadDockState();
    // Floats bar with its top-left at a screen point (moves it when it floats).
    void FloatControlBar(QDockWidget& bar, TPoint screenPoint);
    // Docks bar at a side (kDockTop .. kDockRight).
    void DockControlBar(QDockWidget& bar, int side);
    // The side a docked bar sits at; kDockFloating for none.
    int DockSideOf(QDockWidget& bar) const;
    // Tells the application a window moved (after a burst of moves, once).
    void ScheduleLayoutStore();

protected:
    // Hears the keys of every widget of the frame for the note keyboard.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct TSeenKey {
        const void* event = nullptr;
        int type = 0;
        uint64_t timestamp = 0;
        bool operator==(const TSeenKey&) const = default;
    };
    // A key for the note keyboard: the main window (or one of its docked
    // windows) is active, no editor window has the focus (they report
    // their keys themselves) and no text or number field is being edited.
    bool IsNoteKeyEvent(QObject* watched, QEvent* event);
    // Whether a widget is the frame's, its editor windows' or its docked windows'.
    bool IsInFrame(const QWidget& widget) const;
    // The command of a keypad key of the accelerators; 0 for none.
    int KeypadCommand(QObject* watched, QEvent* event) const;
    void BuildMenus();
    void BindAccelerators();
    void ListWindows(QMenu& windowMenu);
    void ShowInsertMenu();
    // Whether there is an active editor window and it knows the command.
    bool ActiveEditorTakes(int id) const;
    // OnCommand's dispatch, inside its guard.
    void RunCommand(int id);
    // Nested popups of menu are brought up to date as they open.
    void WatchSubmenus(QMenu& menu);

    IFrameHost& mHost;
    IScreenMetrics& mScreen;
    QMdiArea* mArea;
    QMenu* mWindowMenu = nullptr;
    QMenu* mInsertMenu = nullptr;
    // The Insert popup's items as the filler made them, submenus included.
    std::unique_ptr<DMenu> mInsertItems;
    QTimer* mLayoutTimer;
    TSeenKey mLastNoteKey;
    // Which keys are held, so that a held key's repeats are no new presses.
    DHeldKeys* mHeldKeys;
    struct TKeypadCommand {
        int key; // with NumLock on
        int id;
    };
    std::vector<TKeypadCommand> mKeypadCommands;
};

} // namespace qv
