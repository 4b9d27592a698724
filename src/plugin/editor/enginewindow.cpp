// The engine's windows on Qt and X11: the process's widget application (made here when the host,
// a program of another toolkit, has none), the application core around the engine's ensemble,
// and its main window reparented into the host's window.
#include "plugin/editor/enginewindow.h"

#include "app/appcore.h"
#include "app/startup.h"
#include "app/toolbox.h"
#include "base/scheduler.h"
#include "frame/mainframe.h"
#include "frame/menu.h"
#include "frame/shell.h"
#include "plugin/editor/enginehost.h"
#include "model/ensemble/ensemble.h"
#include "model/modules/smodul.h"
#include "model/modules/wireviews.h"

#include <QtCore/QEvent>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QResizeEvent>
#include <QtGui/QPixmapCache>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtGui/QAction>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStatusBar>

#include <xcb/xcb.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace qv::plugin {
namespace {

// The process's widget application: the host's when it is one, else one made on the calling thread
// (the host's editor thread) on the X11 platform, whatever the environment asks, since the host's
// window is an X11 one. Qt ends the process when its platform cannot start, so the display is
// tried first. Null when no widget application can run here.
QApplication* ProcessApplication()
{
    if (QCoreApplication* existing = QCoreApplication::instance())
        return qobject_cast<QApplication*>(existing);
    xcb_connection_t* display = xcb_connect(nullptr, nullptr);
    const bool reachable = !xcb_connection_has_error(display);
    xcb_disconnect(display);
    if (!reachable)
        return nullptr;
    // The application keeps the arguments it was given for its whole life.
    auto* argc = new int(3);
    auto* argv = new char*[4]{::strdup("Quorvel"), ::strdup("-platform"), ::strdup("xcb"), nullptr};
    // Qt's own event dispatcher, run by the idle calls: the GLib one would share the host's main
    // context, which belongs to the host's main thread, not always the one that opens the editor.
    const bool noGlibAlready = qEnvironmentVariableIsSet("QT_NO_GLIB");
    qputenv("QT_NO_GLIB", "1");
    auto* application = new QApplication(*argc, argv);
    if (!noGlibAlready)
        qunsetenv("QT_NO_GLIB");
    application->setQuitOnLastWindowClosed(false);
    return application;
}

// Inside a host the frame is no program of its own: Exit, which would end the host's process,
// leaves the menu (a separator left last in its popup is not shown).
void HideExit(DMDIFrame& frame)
{
    for (QAction* popup : frame.menuBar()->actions())
        if (QMenu* menu = popup->menu())
            for (QAction* action : menu->actions())
                if (ActionCommand(*action) == kCmdExit)
                    action->setVisible(false);
}

class TEngineWindow final : public QObject, public IEngineWindow {
public:
    TEngineWindow(TEnsemble& ensemble, TEngineHost& host, std::function<void()> engineIdle)
        : mEnsemble(ensemble), mHost(host), mEngineIdle(std::move(engineIdle))
    {
        QObject::connect(&mTimer, &QTimer::timeout, this, [this] {
            mEngineIdle();
            FollowHostSize();
        });
    }
    ~TEngineWindow() override
    {
        mTimer.stop();
        Close();
        mHost.Attach(nullptr);
        mApp.reset();
        mWindowSide.reset();
        mShell.reset();
        // What the windows left to be deleted later goes now: its code is unloaded with the engine.
        if (QCoreApplication::instance())
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The pixmap cache, process-wide, belongs to the thread that drew first, and its flush
        // timer would be stopped by the process's exit handlers on the host's main thread. Emptied
        // here it has none; the next windows to draw start it again.
        QPixmapCache::clear();
        if (mDisplay)
            xcb_disconnect(mDisplay);
    }

    bool Open(TWindowRecord& window) override
    {
        Close();
        const bool first = !mApp;
        if (!window.parent || !MakeWindows())
            return false;
        mWindow = &window;
        mParent = xcb_window_t(reinterpret_cast<uintptr_t>(window.parent));
        mHostWindow = QWindow::fromWinId(WId(mParent));
        DMDIFrame& frame = mApp->Frame();
        frame.windowHandle()->setParent(mHostWindow);
        frame.setGeometry(0, 0, window.width, window.height);
        mReported = {window.width, window.height};
        mHostSize = mReported;
        frame.show();
        // The editor opens with the tool box, whatever the ensemble's layout kept of it.
        if (first && mApp->ToolBox() && !mApp->ToolBox()->IsVisible())
            mApp->ToggleToolbox();
        return true;
    }

    void Close() override
    {
        if (!mHostWindow)
            return;
        // Out of the host's window before the host destroys it, which would destroy ours with it.
        DMDIFrame& frame = mApp->Frame();
        frame.hide();
        frame.windowHandle()->setParent(nullptr);
        delete mHostWindow;
        mHostWindow = nullptr;
        mWindow = nullptr;
        QCoreApplication::sendPostedEvents();
    }

    bool Idle() override
    {
        if (!mApp)
            return false;
        if (QThread::currentThread() == thread()) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        return true;
    }

    void EnsembleReplaced() override
    {
        if (!mApp)
            return;
        // A host may set its state from a thread other than the windows'.
        if (QThread::currentThread() != thread()) {
            QMetaObject::invokeMethod(this, [this] { EnsembleReplaced(); }, Qt::QueuedConnection);
            return;
        }
        OpenEnsembleWindows();
        if (TSModul* top = mEnsemble.GetTopModule(); top && top->mpInstr)
            mHost.SetCurrentInstrument(top->mpInstr->EngineInstr());
    }

    bool OnItsThread() const override { return QThread::currentThread() == thread(); }

    TErrandEnd RunOnItsThread(std::function<void()> work, std::chrono::milliseconds patience,
                              const std::function<void()>& posted) override
    {
        enum TStage { kWaiting, kRunning, kDone, kWithdrawn, kDropped };
        struct TErrand {
            std::mutex lock;
            std::condition_variable changed;
            TStage stage = kWaiting;
            bool MoveTo(TStage from, TStage to)
            {
                const std::lock_guard held(lock);
                if (stage != from)
                    return false;
                stage = to;
                changed.notify_all();
                return true;
            }
        };
        auto errand = std::make_shared<TErrand>();
        // Deleted with the last copy of the queued call: one the windows drop unrun (they went
        // first) tells the waiter at once instead of at the end of its patience.
        std::shared_ptr<void> dropWatch(nullptr, [errand](void*) { errand->MoveTo(kWaiting, kDropped); });
        QMetaObject::invokeMethod(
            this,
            [errand, dropWatch, work = std::move(work)] {
                if (!errand->MoveTo(kWaiting, kRunning))
                    return;
                try {
                    work();
                } catch (...) {
                }
                errand->MoveTo(kRunning, kDone);
            },
            Qt::QueuedConnection);
        dropWatch.reset();
        posted();
        std::unique_lock lock(errand->lock);
        errand->changed.wait_for(lock, patience, [&] { return errand->stage != kWaiting; });
        if (errand->stage == kWaiting)
            errand->stage = kWithdrawn;
        // Work that started is the call's change: the caller answers only once it is whole.
        errand->changed.wait(lock, [&] { return errand->stage != kRunning; });
        return errand->stage == kDone ? TErrandEnd::kDone
            : errand->stage == kDropped ? TErrandEnd::kWindowsGone
                                        : TErrandEnd::kGivenUp;
    }

    void Post(std::function<void()> work) override
    {
        if (OnItsThread())
            work();
        else
            QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
    }

    void Tell(const TStr& text) override
    {
        if (!mApp)
            return;
        if (!OnItsThread()) {
            QMetaObject::invokeMethod(this, [this, text] { Tell(text); }, Qt::QueuedConnection);
            return;
        }
        mApp->Frame().statusBar()->showMessage(QString::fromUtf8(text.CStr()));
    }

protected:
    // The frame's own resizes go to the host; the frame never closes itself inside the host.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        if (event->type() == QEvent::Resize && mWindow)
            ReportSize(static_cast<QResizeEvent*>(event)->size());
        return QObject::eventFilter(watched, event);
    }

private:
    bool MakeWindows()
    {
        if (mApp)
            return true;
        if (!ProcessApplication())
            return false;
        mDisplay = xcb_connect(nullptr, nullptr);
        mShell = std::make_unique<DShell>();
        mWindowSide = std::make_unique<TWindowSide>();
        mApp = std::make_unique<TQuorvel>(mEnsemble, mShell->Scheduler(), mShell->Screen());
        mHost.Attach(mApp.get());
        DMDIFrame& frame = mApp->Frame();
        HideExit(frame);
        frame.installEventFilter(this);
        frame.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        frame.winId();
        OpenEnsembleWindows();
        mTimer.start(IScheduler::kTickMs);
        return true;
    }

    // The windows the ensemble stored; one that stored none shows its structure and panel. A state
    // the host set before the windows existed was read without a window side: its wires get their
    // views first, or its structure windows would show no wires.
    void OpenEnsembleWindows()
    {
        TSModul* top = mEnsemble.GetTopModule();
        if (!top)
            return;
        MakeMissingWireViews(*top);
        top->ReopenWindows();
        if (mApp->Frame().MdiArea().subWindowList().isEmpty()) {
            top->StructureTitle();
            top->PanelTitle(false);
        }
    }

    void ReportSize(const QSize& size)
    {
        if (size == mReported)
            return;
        mReported = size;
        if (mWindow->resize)
            mWindow->resize(mWindow->frame, size.width(), size.height(), 0);
    }

    // The host resized its window: the frame takes its size. Only a change of the host's size counts,
    // so a host that follows a resize of the frame late (or never) does not undo it.
    void FollowHostSize()
    {
        if (!mHostWindow || !mDisplay || xcb_connection_has_error(mDisplay))
            return;
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(mDisplay, xcb_get_geometry(mDisplay, mParent), nullptr);
        if (!geometry)
            return;
        const QSize size(geometry->width, geometry->height);
        std::free(geometry);
        if (size == mHostSize)
            return;
        mHostSize = size;
        if (size != mApp->Frame().size())
            mApp->Frame().resize(size);
    }

    TEnsemble& mEnsemble;
    TEngineHost& mHost;
    std::function<void()> mEngineIdle;
    QTimer mTimer;
    std::unique_ptr<DShell> mShell;
    std::unique_ptr<TWindowSide> mWindowSide;
    std::unique_ptr<TQuorvel> mApp;
    xcb_connection_t* mDisplay = nullptr;
    TWindowRecord* mWindow = nullptr;
    xcb_window_t mParent = 0;
    QWindow* mHostWindow = nullptr;
    QSize mReported;
    QSize mHostSize;
};

} // namespace

std::unique_ptr<IEngineWindow> NewEngineWindow(TEnsemble& ensemble, TEngineHost& host,
                                               std::function<void()> engineIdle)
{
    return std::make_unique<TEngineWindow>(ensemble, host, std::move(engineIdle));
}

} // namespace qv::plugin
