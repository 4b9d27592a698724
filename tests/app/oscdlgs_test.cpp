// The OSC settings dialogs as a user works them, on loopback.
#include "app/oscdlgs.h"

#include "base/messagerecorder.h"
#include "base/settings.h"
#include "devices/scratchsettings.h"
#include "frame/screenshot.h"
#include "frame/scripteddialogs.h"
#include "model/ensemble/scheduler.h"
#include "osc/loopback.h"
#include "osc/oscdispatcher.h"

#include <gtest/gtest.h>

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

using namespace qv;
using namespace qv::test;

namespace {

// Without a stored in port the dialog says so; OK opens the port typed, keeps
// the offset in whole milliseconds, and peers come and go through the peer
// dialog.
TEST(OSCSettingsDialog, OpensTheTypedInPortAndEditsPeers)
{
    TScratchSettings settings;
    TMessageRecorder messages;
    TPumpedScheduler scheduler;
    TScriptedDialogs dialogs;
    TLoopbackPeer a;
    // The offset is stored in seconds with half a millisecond too much, 12.5 ms, so that the loss
    // shows: the dialog offers 12, and OK hands the scheduler 0.012. It is written before the
    // dispatcher is built, so it is there whenever the dispatcher reads it.
    RegistryWriteStr(MakeStr("OSCEventScheduler_TimeOffset"), MakeStr("0.0125"));
    TOSCDispatcher osc(nullptr, [](void*, int, int, int, int) {}, scheduler);
    osc.Enable();
    const int inPort = TLoopbackPeer::FreePort();
    const QString peerLine = QStringLiteral("127.0.0.1 [%1]").arg(a.Port());
    // The settings dialog opens the peer dialog while its own handler still runs, and both arrive
    // at the one run callback. The window title tells them apart, and this function, swapped
    // between clicks, holds the answer for the next peer dialog.
    std::function<void(QDialog&)> peerDialog;
    dialogs.run = [&](QDialog& d) {
        if (d.windowTitle() == QStringLiteral("OSC Peer Settings")) {
            peerDialog(d);
            return;
        }
        EXPECT_EQ(ControlIn<QLabel>(d, 3500).text(), QStringLiteral("<no inport>"));
        EXPECT_TRUE(ControlIn<QLineEdit>(d, 3621).text().isEmpty());
        EXPECT_EQ(ControlIn<QLineEdit>(d, 3622).text(), QStringLiteral("12"));
        // Set before the click below, because the click returns only after the peer dialog has
        // been answered and closed.
        peerDialog = [&](QDialog& peer) {
            EXPECT_TRUE(ControlIn<QLineEdit>(peer, 3621).text().isEmpty()) << "a new peer";
            ControlIn<QLineEdit>(peer, 3621).setText(QStringLiteral("127.0.0.1"));
            ControlIn<QLineEdit>(peer, 3622).setText(QStringLiteral("9001"));
            peer.accept();
        };
        ControlIn<QPushButton>(d, 3581).click();
        QListWidget& peers = ControlIn<QListWidget>(d, 3781);
        ASSERT_EQ(peers.count(), 1);
        peers.setCurrentRow(0);
        // The second answer first proves that the dialog opens with the stored peer (port 9001),
        // then changes only the port. The address stays, so the list line must read as peerLine.
        peerDialog = [&](QDialog& peer) {
            EXPECT_EQ(ControlIn<QLineEdit>(peer, 3622).text(), QStringLiteral("9001"));
            ControlIn<QLineEdit>(peer, 3622).setText(QString::number(a.Port()));
            peer.accept();
        };
        ControlIn<QPushButton>(d, 3583).click();
        ASSERT_EQ(peers.count(), 1) << "the edit replaced the peer";
        EXPECT_EQ(peers.item(0)->text(), peerLine);
        // Typing alone opens nothing that is checked here; the port is looked at after accept,
        // once the dialog has returned.
        ControlIn<QLineEdit>(d, 3621).setText(QString::number(inPort));
        SaveScreenshot(d.grab().toImage(), "osc_settings");
        d.accept();
    };
    RunOSCSettingsDialog(*osc.PortManager(), *osc.Scheduler());
    EXPECT_EQ(osc.PortManager()->ListeningPort(), inPort);
    EXPECT_DOUBLE_EQ(osc.Scheduler()->GetTimeOffset(), 0.012);
    EXPECT_TRUE(messages.shown.empty()) << ::testing::PrintToString(messages.Texts());

    // The second run starts from what the first one left: the open in port and one peer. Delete is
    // pressed once without a selection and once with row 0 selected, so the count goes 1, 1, 0.
    dialogs.run = [&](QDialog& d) {
        EXPECT_EQ(ControlIn<QLineEdit>(d, 3621).text(), QString::number(inPort));
        ControlIn<QPushButton>(d, 3582).click();
        EXPECT_EQ(ControlIn<QListWidget>(d, 3781).count(), 1) << "no selection, nothing deleted";
        ControlIn<QListWidget>(d, 3781).setCurrentRow(0);
        ControlIn<QPushButton>(d, 3582).click();
        EXPECT_EQ(ControlIn<QListWidget>(d, 3781).count(), 0);
        d.accept();
    };
    RunOSCSettingsDialog(*osc.PortManager(), *osc.Scheduler());
    EXPECT_EQ(osc.PortManager()->PeerCount(), 0);

    // A field that holds no number keeps the in port; an empty one closes it.
    QString typed;
    // The handler captures typed by reference, so the same handler enters "x" in the first run and
    // an empty text in the second.
    dialogs.run = [&](QDialog& d) {
        ControlIn<QLineEdit>(d, 3621).setText(typed);
        d.accept();
    };
    typed = QStringLiteral("x");
    RunOSCSettingsDialog(*osc.PortManager(), *osc.Scheduler());
    EXPECT_EQ(osc.PortManager()->ListeningPort(), inPort);
    typed.clear();
    RunOSCSettingsDialog(*osc.PortManager(), *osc.Scheduler());
    // -1 is the answer when no port is open; the dialog opened next must say so again, as it did
    // at the start.
    EXPECT_EQ(osc.PortManager()->ListeningPort(), -1);
    dialogs.run = [&](QDialog& d) {
        EXPECT_EQ(ControlIn<QLabel>(d, 3500).text(), QStringLiteral("<no inport>"));
        EXPECT_TRUE(ControlIn<QLineEdit>(d, 3621).text().isEmpty());
        d.accept();
    };
    RunOSCSettingsDialog(*osc.PortManager(), *osc.Scheduler());
    EXPECT_TRUE(messages.shown.empty()) << ::testing::PrintToString(messages.Texts());
}

} // namespace
