#include "frame/mainframe.h"

#include "base/settings.h"
#include "base/shortagemessage.h"
#include "frame/heldkeys.h"
#include "frame/menu.h"
#include "frame/qtconvert.h"
#include "frame/shell.h"
#include "frame/timer.h"
#include "frame/view.h"
#include "frame/wnd.h"

#include <QtCore/QByteArray>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QKeySequence>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>

#include <algorithm>
#include <cstdio>

namespace qv {

namespace {

DMDIFrame* gMain = nullptr;
TInsertMenuFiller gInsertMenuFiller = nullptr;

constexpr const char* kDockStateName = "QuorvelDockState";
// A burst of moves and resizes is told to the application once, when it ends.
constexpr int kLayoutStoreDelayMs = 100;
// The window list in the window menu: items of no command.
constexpr const char* kWindowListProperty = "qvWindowList";

constexpr const char* kPlacementFormat = "%i %i %i %i %i %i %i %i %i %i %i";

Qt::DockWidgetArea AreaOf(int side)
{
    switch (side) {
    case kDockTop: return Qt::TopDockWidgetArea;
    case kDockBottom: return Qt::BottomDockWidgetArea;
    case kDockLeft: return Qt::LeftDockWidgetArea;
    case kDockRight: return Qt::RightDockWidgetArea;
    default: return Qt::NoDockWidgetArea;
    }
}

// A text or number field takes the keys it is given.
bool IsEditingField(const QWidget* w)
{
    if (!w)
        return false;
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w)
        || qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w))
        return true;
    const auto* combo = qobject_cast<const QComboBox*>(w);
    return combo && combo->isEditable();
}

// What the user does to a window: releases are no presses, so no key or
// button stays held when presses are dropped.
bool IsUserPress(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// What a keypad key gives with NumLock off: its other face (0 is Insert).
int KeypadKeyWithoutNumLock(int key)
{
    static constexpr std::pair<int, int> kFaces[] = {
        {Qt::Key_0, Qt::Key_Insert}, {Qt::Key_1, Qt::Key_End},      {Qt::Key_2, Qt::Key_Down},
        {Qt::Key_3, Qt::Key_PageDown}, {Qt::Key_4, Qt::Key_Left},   {Qt::Key_5, Qt::Key_Clear},
        {Qt::Key_6, Qt::Key_Right},  {Qt::Key_7, Qt::Key_Home},     {Qt::Key_8, Qt::Key_Up},
        {Qt::Key_9, Qt::Key_PageUp}, {Qt::Key_Period, Qt::Key_Delete},
    };
    for (const auto& [on, off] : kFaces)
        if (on == key)
            return off;
    return key;
}

// Esc belongs to the pop-up that holds the keyboard (a drop-down list, a
// menu): claimed for it before any shortcut is looked for, it closes the
// pop-up and nothing else (Esc is also Hide Properties).
class DPopupEscape : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ShortcutOverride || !QApplication::activePopupWidget())
            return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier)
            return QObject::eventFilter(watched, event);
        event->accept();
        return true;
    }
};

} // namespace

// ---------------------------------------------------------------- placements

TWindowPlacement DefaultPlacement(TPoint screen)
{
    TWindowPlacement p;
    p.normal = {50, 50, std::min(screen.x - 100, 1000), std::min(screen.y - 100, 800)};
    return p;
}

TWindowPlacement ParsePlacement(const TStr& text, TPoint screen)
{
    TWindowPlacement p = DefaultPlacement(screen);
    TWindowPlacement read;
    // A value without all eleven numbers is not a placement: the defaults stand.
    if (std::sscanf(text.CStr(), kPlacementFormat, &read.length, &read.flags, &read.showCommand,
                    &read.minPosition.x, &read.minPosition.y, &read.maxPosition.x, &read.maxPosition.y,
                    &read.normal.left, &read.normal.top, &read.normal.right, &read.normal.bottom) != 11)
        return p;
    read.normal.right = std::min(read.normal.right, screen.x);
    read.normal.bottom = std::min(read.normal.bottom, screen.y);
    return read;
}

TStr FormatPlacement(const TWindowPlacement& p)
{
    return FormatStr(kPlacementFormat, p.length, p.flags, p.showCommand, p.minPosition.x, p.minPosition.y,
                     p.maxPosition.x, p.maxPosition.y, p.normal.left, p.normal.top, p.normal.right, p.normal.bottom);
}

// ---------------------------------------------------------------- the frame

DMDIFrame::DMDIFrame(IFrameHost& host, IScreenMetrics& screen)
    : mHost(host), mScreen(screen), mArea(new QMdiArea(this)), mLayoutTimer(new QTimer(this)),
      mHeldKeys(new DHeldKeys(this))
{
    // The area scrolls when editor windows lie beyond it.
    mArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mArea);
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks);
    mLayoutTimer->setSingleShot(true);
    mLayoutTimer->setInterval(kLayoutStoreDelayMs);
    connect(mLayoutTimer, &QTimer::timeout, this, [this] {
        if (!isMinimized())
            mHost.StoreWindowLayout(0, 1);
    });
    BuildMenus();
    BindAccelerators();
    gMain = this;
    // The note keys play from every widget of the frame, not only the editors.
    qApp->installEventFilter(this);
    qApp->installEventFilter(new DPopupEscape(this));
}

DMDIFrame::~DMDIFrame()
{
    mInsertItems.reset();
    // The editor windows go while the frame is still the main one.
    for (QMdiSubWindow* window : mArea->subWindowList())
        delete window;
    if (gMain == this)
        gMain = nullptr;
}

DMDIFrame* DMDIFrame::Main() { return gMain; }

TPoint DMDIFrame::ScreenSize() const
{
    const TRect area = mScreen.WorkArea();
    return {area.Width(), area.Height()};
}

DWnd* DMDIFrame::ActiveEditor() const
{
    const QMdiSubWindow* active = mArea->currentSubWindow();
    return active ? DWnd::FromWidget(active->widget()) : nullptr;
}

void DMDIFrame::BuildMenus()
{
    FillMenu(*menuBar(), FindMenuTable(kMainMenu));
    // Every popup, nested ones too, is brought up to date as it opens.
    for (QAction* action : menuBar()->actions())
        if (QMenu* popup = action->menu()) {
            connect(popup, &QMenu::aboutToShow, this, [this, popup] { ShowMenuState(*popup); });
            WatchSubmenus(*popup);
        }
    // The window list goes in the second-to-last popup, beside the window
    // arrangement commands.
    const QList<QAction*> bar = menuBar()->actions();
    if (bar.size() >= 2)
        mWindowMenu = bar[bar.size() - 2]->menu();
    for (QAction* action : bar)
        if (action->menu() && action->menu()->title() == QLatin1String(kInsertMenuTitle))
            mInsertMenu = action->menu();
    FillInsertMenu();
    connect(mArea, &QMdiArea::subWindowActivated, this, [this] { ShowInsertMenu(); });
    connect(menuBar(), &QMenuBar::triggered, this, [this](QAction* action) {
        if (!action->property(kWindowListProperty).isValid())
            OnCommand(ActionCommand(*action));
    });
}

void DMDIFrame::BindAccelerators()
{
    for (const TAccelerator& key : FindAcceleratorTable(kMainMenu)) {
        const QKeySequence sequence(QString::fromLatin1(key.keys));
        // A keypad key acts from every field and with NumLock on or off,
        // so the frame hears it before any widget (eventFilter).
        if (sequence.count() == 1 && sequence[0].keyboardModifiers().testFlag(Qt::KeypadModifier)) {
            mKeypadCommands.push_back({sequence[0].key(), key.id});
            continue;
        }
        auto* action = new QAction(this);
        action->setShortcut(sequence);
        action->setShortcutContext(Qt::WindowShortcut);
        const int id = key.id;
        // A grey item's shortcut does nothing, so that keys and menus agree.
        connect(action, &QAction::triggered, this, [this, id] {
            if (IsCommandEnabled(id))
                OnCommand(id);
        });
        addAction(action);
    }
}

// A command that runs out of memory, here or in what it asks of the model
// (opening a file included), tells the user once and leaves the program
// running, as an editor window's commands do.
void DMDIFrame::OnCommand(int id)
{
    mHost.FinishLoadBeforeInput();
    RunUserEdit([&] { RunCommand(id); });
}

void DMDIFrame::RunCommand(int id)
{
    if (InRange(id, 1000, 1499)) {
        InsideUpdateLock([&] {
            if (TTView* app = mHost.AppView())
                app->OnCommand(id);
        });
        return;
    }
    if (id == kCmdAbout) {
        InsideUpdateLock([&] { mHost.OnAbout(); });
        return;
    }
    if (InRange(id, 1500, 3499) && !ActiveEditorTakes(id)) {
        InsideUpdateLock([&] {
            if (TTView* app = mHost.AppView())
                app->OnCommand(id);
        });
        return;
    }
    switch (id) {
    case kCmdCascade: mArea->cascadeSubWindows(); return;
    case kCmdTileHorizontally:
    case kCmdTileVertically:
    case kCmdArrangeIcons: mArea->tileSubWindows(); return;
    case kCmdExit: close(); return;
    default: break;
    }
    if (DWnd* editor = ActiveEditor())
        editor->OnCommand(id);
}

// The application answers for its commands, the active editor for the
// window commands; the frame's own (arranging windows, Exit, About) are
// always enabled.
bool DMDIFrame::IsCommandEnabled(int id) const
{
    TTView* view = nullptr;
    if (InRange(id, 1000, 1499) || InRange(id, 3500, 3999))
        view = mHost.AppView();
    else if (InRange(id, 1500, 3499))
        view = ActiveEditorTakes(id) ? &ActiveEditor()->Root() : mHost.AppView();
    else
        return true;
    int enabled = 0;
    return view && view->IsCommandEnabled(id, enabled) && enabled != 0;
}

bool DMDIFrame::ActiveEditorTakes(int id) const
{
    DWnd* editor = ActiveEditor();
    int enabled = 0;
    return editor && editor->Root().IsCommandEnabled(id, enabled);
}

// What a menu shows follows the ensemble and is no edit: a shortage while
// it is worked out tells nobody, and the menu opens as it stood.
void DMDIFrame::ShowMenuState(QMenu& popup)
{
    RunUserEdit([&] { UpdateMenu(popup); }, TShortageTold::Never);
}

void DMDIFrame::UpdateMenu(QMenu& popup)
{
    for (QAction* action : popup.actions()) {
        if (action->menu() || action->isSeparator() || action->property(kWindowListProperty).isValid())
            continue;
        action->setEnabled(IsCommandEnabled(ActionCommand(*action)));
    }
    if (&popup == mWindowMenu)
        ListWindows(popup);
}

void SetInsertMenuFiller(TInsertMenuFiller filler)
{
    gInsertMenuFiller = filler;
    if (DMDIFrame* frame = DMDIFrame::Main())
        frame->FillInsertMenu();
}

void DMDIFrame::FillInsertMenu()
{
    if (!mInsertMenu)
        return;
    if (gInsertMenuFiller) {
        // The wrapper owns the submenus the filler makes: it lives until the
        // next fill, which drops them with it.
        mInsertItems.reset();
        mInsertMenu->clear();
        mInsertItems = std::make_unique<DMenu>(mInsertMenu);
        gInsertMenuFiller(*mInsertItems);
        WatchSubmenus(*mInsertMenu);
    }
    ShowInsertMenu();
}

void DMDIFrame::WatchSubmenus(QMenu& menu)
{
    for (QAction* action : menu.actions())
        if (QMenu* sub = action->menu()) {
            connect(sub, &QMenu::aboutToShow, this, [this, sub] { ShowMenuState(*sub); });
            WatchSubmenus(*sub);
        }
}

void DMDIFrame::ShowInsertMenu()
{
    if (mInsertMenu)
        mInsertMenu->menuAction()->setVisible(ActiveEditor() && !mInsertMenu->isEmpty());
}

void DMDIFrame::ListWindows(QMenu& windowMenu)
{
    for (QAction* action : windowMenu.actions())
        if (action->property(kWindowListProperty).isValid())
            delete action;
    const QList<QMdiSubWindow*> windows = mArea->subWindowList();
    if (windows.isEmpty())
        return;
    windowMenu.addSeparator()->setProperty(kWindowListProperty, true);
    int number = 1;
    for (QMdiSubWindow* window : windows) {
        QAction* item = windowMenu.addAction(QStringLiteral("&%1 %2").arg(number++).arg(window->windowTitle()));
        item->setProperty(kWindowListProperty, true);
        item->setCheckable(true);
        item->setChecked(window == mArea->currentSubWindow());
        connect(item, &QAction::triggered, mArea, [area = mArea, window] { area->setActiveSubWindow(window); });
    }
}

// ---- placement

TWindowPlacement DMDIFrame::LoadPlacement() const
{
    return ParsePlacement(RegistryReadStrId(kSettingMainWindowPlacement, TStr()), ScreenSize());
}

void DMDIFrame::SavePlacement(const TWindowPlacement& placement) const
{
    RegistryWriteStrId(kSettingMainWindowPlacement, FormatPlacement(placement));
}

TWindowPlacement DMDIFrame::CurrentPlacement() const
{
    TWindowPlacement p;
    p.showCommand = isMinimized() ? kShowMinimized : isMaximized() ? kShowMaximized : kShowNormal;
    const QRect normal = normalGeometry().isValid() && !normalGeometry().isEmpty() ? normalGeometry() : geometry();
    p.normal = {normal.left(), normal.top(), normal.left() + normal.width(), normal.top() + normal.height()};
    return p;
}

void DMDIFrame::SaveCurrentPlacement() const { SavePlacement(CurrentPlacement()); }

void DMDIFrame::ApplyPlacement(const TWindowPlacement& p)
{
    setGeometry(p.normal.left, p.normal.top, p.normal.Width(), p.normal.Height());
    switch (p.showCommand) {
    case kShowMaximized: setWindowState(Qt::WindowMaximized); break;
    case kShowMinimized: setWindowState(Qt::WindowMinimized); break;
    default: setWindowState(Qt::WindowNoState); break;
    }
}

// ---- docking

void DMDIFrame::SaveDockState()
{
    const QByteArray state = saveState();
    RegistryWriteBinary(MakeStr(kDockStateName), std::string(state.constData(), size_t(state.size())));
}

bool DMDIFrame::LoadDockState()
{
    std::string bytes;
    if (!RegistryReadBinary(MakeStr(kDockStateName), bytes) || bytes.empty())
        return false;
    return restoreState(QByteArray(bytes.data(), qsizetype(bytes.size())));
}

void DMDIFrame::FloatControlBar(QDockWidget& bar, TPoint screenPoint)
{
    if (!bar.isFloating())
        bar.setFloating(true);
    bar.move(screenPoint.x, screenPoint.y);
}

void DMDIFrame::DockControlBar(QDockWidget& bar, int side)
{
    const Qt::DockWidgetArea area = AreaOf(side);
    if (area == Qt::NoDockWidgetArea)
        return;
    bar.setFloating(false);
    addDockWidget(area, &bar, side == kDockTop || side == kDockBottom ? Qt::Horizontal : Qt::Vertical);
}

int DMDIFrame::DockSideOf(QDockWidget& bar) const
{
    if (bar.isFloating())
        return kDockFloating;
    switch (dockWidgetArea(&bar)) {
    case Qt::TopDockWidgetArea: return kDockTop;
    case Qt::BottomDockWidgetArea: return kDockBottom;
    case Qt::LeftDockWidgetArea: return kDockLeft;
    case Qt::RightDockWidgetArea: return kDockRight;
    default: return kDockFloating;
    }
}

void DMDIFrame::ScheduleLayoutStore() { mLayoutTimer->start(); }

// ---- the note keys

bool DMDIFrame::IsNoteKeyEvent(QObject* watched, QEvent* event)
{
    if ((event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) || !watched->isWidgetType())
        return false;
    // A key that an ignoring widget passes on to its parent is met again.
    auto* key = static_cast<QKeyEvent*>(event);
    const TSeenKey seen{key, int(event->type()), key->timestamp()};
    if (seen == mLastNoteKey)
        return false;
    mLastNoteKey = seen;
    auto* widget = static_cast<QWidget*>(watched);
    const QWidget* focus = QApplication::focusWidget();
    // The editor windows report their keys themselves.
    if (DWnd::FromWidget(widget) || DWnd::FromWidget(focus) || IsEditingField(focus) || IsEditingField(widget))
        return false;
    return IsInFrame(*widget);
}

bool DMDIFrame::IsInFrame(const QWidget& widget) const
{
    const QWidget* window = widget.window();
    return window == this || (qobject_cast<const QDockWidget*>(window) && window->parentWidget() == this);
}

int DMDIFrame::KeypadCommand(QObject* watched, QEvent* event) const
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::ShortcutOverride && type != QEvent::KeyPress) || !watched->isWidgetType())
        return 0;
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (!key->modifiers().testFlag(Qt::KeypadModifier) || !IsInFrame(*static_cast<const QWidget*>(watched)))
        return 0;
    // With NumLock off (or Shift held) the key comes as its other face.
    for (const TKeypadCommand& command : mKeypadCommands)
        if (key->key() == command.key || key->key() == KeypadKeyWithoutNumLock(command.key))
            return command.id;
    return 0;
}

bool DMDIFrame::eventFilter(QObject* watched, QEvent* event)
{
    // Whatever takes the keyboard away ends the notes its keys hold: focus
    // that goes (or comes where none was), the application deactivated.
    const QEvent::Type type = event->type();
    if (type == QEvent::FocusOut || type == QEvent::FocusIn || type == QEvent::ApplicationDeactivate)
        mHost.OnComputerKeysLost();
    if (IsUserPress(type) && mHost.FinishLoadBeforeInput())
        return true;
    if (mHeldKeys->Filter(watched, event))
        return true;
    // A keypad command is no character for a field nor a shortcut a field
    // may claim: the override is taken so that the press comes here.
    if (const int id = KeypadCommand(watched, event)) {
        if (event->type() == QEvent::KeyPress && !static_cast<QKeyEvent*>(event)->isAutoRepeat())
            OnCommand(id);
        event->accept();
        return true;
    }
    if (IsNoteKeyEvent(watched, event))
        DWnd::ReportKeyEvent(*static_cast<QKeyEvent*>(event));
    return QMainWindow::eventFilter(watched, event);
}

// ---- window events

void DMDIFrame::closeEvent(QCloseEvent* event)
{
    SaveDockState();
    SaveCurrentPlacement();
    QMainWindow::closeEvent(event);
}

void DMDIFrame::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    if (!isMinimized())
        ScheduleLayoutStore();
}

void DMDIFrame::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (!isMinimized())
        ScheduleLayoutStore();
}

void DMDIFrame::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && !isMinimized())
        ScheduleLayoutStore();
}

} // namespace qv
