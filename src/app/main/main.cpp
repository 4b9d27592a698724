// The quorvel program: opens the settings, installs the Qt shell and the
// device layer, builds the application core with its main window, opens the
// ensemble named on the command line (or the start ensemble) and runs until
// the main window closes. SIGTERM and SIGINT run the Exit command, so a
// session that ends asks about unsaved changes as the menu would.
#include "app/appcore.h"
#include "app/headless.h"
#include "app/startup.h"
#include "base/settings.h"
#include "frame/shell.h"

#include <QtCore/QSocketNotifier>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>

#include <csignal>
#include <string>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// An exception that escapes an event handler is unrecoverable: the open
// ensemble is saved as a crash file and the program ends.
class DApplication : public QApplication {
public:
    using QApplication::QApplication;
    qv::TQuorvel* quorvel = nullptr;

    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            if (quorvel)
                quorvel->OnFatalException();
            else
                QCoreApplication::exit(1);
            return true;
        }
    }
};

// The floating tool windows belong to the main window: the program ends
// when the main window closes (it is hidden by no one else), whatever floats.
// A hide the window system makes (minimizing) is no close. It exits rather
// than quits: a quit would ask the floating bars to close, and they refuse.
class DQuitWithFrame : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && !event->spontaneous())
            QCoreApplication::exit(0);
        return false;
    }
};

int sSignalPipe[2] = {-1, -1};

void OnQuitSignal(int)
{
    char byte = 1;
    [[maybe_unused]] auto written = ::write(sSignalPipe[1], &byte, 1);
}

// The signal only writes a byte; the Exit command runs on the UI thread.
void RouteQuitSignalsToExit(qv::DMDIFrame& frame, QObject& owner)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sSignalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(sSignalPipe[0], QSocketNotifier::Read, &owner);
    QObject::connect(notifier, &QSocketNotifier::activated, &frame, [&frame] {
        char byte;
        [[maybe_unused]] auto got = ::read(sSignalPipe[0], &byte, 1);
        frame.OnCommand(qv::kCmdExit);
    });
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

// The command line is one path; quotes around it are dropped.
qv::TStr CommandLineFile(int argc, char** argv)
{
    if (argc < 2)
        return {};
    std::string path = argv[1];
    std::erase(path, '"');
    return qv::MakeStr(path.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    DApplication application(argc, argv);
    qv::RegistryOpen(qv::MakeStr("Quorvel 3.0"));
    qv::HoldSettingsForThisRun();
    int result = 0;
    {
        qv::DShell shell;
        // Without a screen, messages go to the error output (after the shell's boxes).
        qv::THeadlessMessages headless;
        if (QGuiApplication::platformName() == QStringLiteral("offscreen"))
            qv::SetMessageSink(&headless);
        qv::TStartup startup;
        qv::TQuorvel quorvel(shell.Scheduler(), shell.Screen());
        application.quorvel = &quorvel;
        qv::DMDIFrame& frame = quorvel.Frame();
        frame.ApplyPlacement(frame.LoadPlacement());
        frame.show();
        frame.installEventFilter(&quorvel.CloseGuard());
        DQuitWithFrame quitWithFrame;
        frame.installEventFilter(&quitWithFrame);
        quorvel.Start(CommandLineFile(argc, argv));
        RouteQuitSignalsToExit(frame, application);
        std::printf("Quorvel started: %s on %s%s\n", quorvel.EnsembleFileName().GetName(1).CStr(),
                    qv::CurrentDriverName(), startup.HasKernelLibrary() ? "" : " (without the kernel library)");
        std::fflush(stdout);
        result = QApplication::exec();
        application.quorvel = nullptr;
    }
    qv::RegistryClose();
    return result;
}
