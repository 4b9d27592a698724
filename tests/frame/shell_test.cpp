/*
 * Runs the shell with real Qt dialogs, timers and events. A DShell on the stack installs the
 * scheduler and the standard colours for as long as it lives. Modal calls block, so a test first
 * queues a zero timer, whose callback runs inside the dialog's own event loop, drives the dialog
 * and ends it. The posted-message test needs no shell and flushes the event queue by hand.
 */
#include "base/filename.h"
#include "base/scratchfolder.h"
#include "frame/color.h"
#include "frame/postedmessage.h"
#include "frame/shell.h"
#include "frame/view.h"
#include "screenshot.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtGui/QAbstractFileIconProvider>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMessageBox>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace qv;

TEST(Shell, MessagesAppearInRealMessageBoxesThatAnswer)
{
    DShell shell;
    bool seen = false;
    // This has to be queued before ShowMessage, which does not return until the box is answered.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A failed ASSERT leaves just this lambda, not the test. The seen flag shows outside that
        // the callback got past this point.
        ASSERT_NE(box, nullptr);
        seen = true;
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Quorvel"));
        SaveScreenshot(box->grab().toImage(), "frame-message-box");
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(ShowMessage(TMessage(TStr(20052)), kBoxYesNoCancel), kAnswerNo);
    EXPECT_TRUE(seen);
}

TEST(Shell, TimersAndIdleCallsRunOnTheSharedTimer)
{
    DShell shell;
    ASSERT_EQ(GetAppScheduler(), &shell.Scheduler());
    struct TCount {
        int calls = 0;
        int stopAfter;
        static int Call(void* data)
        {
            auto* c = static_cast<TCount*>(data);
            // The answer decides whether the client stays: with stopAfter 2 the first call gives 1
            // and the second 0, which ends it.
            return ++c->calls < c->stopAfter;
        }
    } ticks{0, 2}, idle{0, 3};
    GetAppScheduler()->AddTimer(40, TCount::Call, &ticks);
    GetAppScheduler()->AddIdle(TCount::Call, &idle);
    // qWaitFor keeps the event loop running while it waits, and without that the timer would not
    // fire. It gives up after 2000 ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks.calls == 2 && idle.calls == 3; }, 2000));
    EXPECT_FALSE(shell.Scheduler().Timer().IsRunning()) << "the last client's 0 stopped it";
}

TEST(Shell, LeavingRestoresWhatWasThere)
{
    IScheduler* before = GetAppScheduler();
    {
        DShell shell;
        EXPECT_NE(StdBlack, nullptr);
    }
    EXPECT_EQ(GetAppScheduler(), before);
    EXPECT_EQ(StdBlack, nullptr);
}

TEST(PostedMessages, ArriveAsQueuedEventsOnlyForViewsStillInTheTree)
{
    struct TReceiver : TTView {
        std::vector<int> got;
        void OnPostedMessage(int code) override { got.push_back(code); }
    };
    struct DWindow : QObject {
        TTView root;
        // DeliverViewMessage gets the first look; what it does not take goes on to QObject as
        // usual.
        bool event(QEvent* e) override { return DeliverViewMessage(*e, root) || QObject::event(e); }
    } window;
    auto* stays = new TReceiver;
    auto* goes = new TReceiver;
    stays->SetParent(&window.root, 1);
    goes->SetParent(&window.root, 1);
    PostViewMessageEvent(window, *stays, 7);
    PostViewMessageEvent(window, *goes, 8);
    // Message 8 is still queued at this point. Its view is gone before delivery, so it must be
    // dropped without being touched.
    delete goes;
    EXPECT_TRUE(stays->got.empty()) << "not before the event loop runs";
    // Delivers the queued events at once, without running a whole event loop.
    QCoreApplication::sendPostedEvents(&window);
    EXPECT_EQ(stays->got, std::vector<int>{7});
}

TEST(Shell, ASavedNameTypedWithoutAnExtensionTakesTheOneOfTheChosenKind)
{
    DShell shell;
    TScratchFolder folder;
    EPtr<IFileName> start(NewFileName());
    start->SetFolder(MakeStr(folder.path.c_str()));
    // The same typed name, "take", is saved under both kinds, so the chosen filter alone decides
    // between take.wav and take.ovt.
    for (const char* kind : {"WAV", "Table"}) {
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            for (const QString& filter : dialog->nameFilters())
                if (filter.startsWith(QString::fromUtf8(kind)))
                    dialog->selectNameFilter(filter);
            dialog->selectFile(QStringLiteral("take"));
            // The cast is needed because QFileDialog makes accept protected. The call is virtual,
            // so the file dialog's version still runs.
            static_cast<QDialog*>(dialog)->accept(); // the dialog's own accept checks the name as a click does
        });
        EPtr<IFileName> name(NewFileName());
        ASSERT_TRUE(name->AskSave(MakeStr("Save Table File"), start.Get(), kFilterTableSaveFiles));
        EXPECT_EQ(name->GetPath().Std(), folder / (std::string(kind) == "WAV" ? "take.wav" : "take.ovt")) << kind;
    }
}

// The Open dialog names each kind once, and the program's files by their
// kinds, whatever the system would guess from their bytes.
TEST(Shell, TheOpenDialogNamesEachKindByItsOwnName)
{
    DShell shell;
    TScratchFolder folder;
    const std::vector<std::pair<const char*, const char*>> files = {
        {"song.ens", "Ensemble"}, {"lead.ism", "Instrument"}, {"filter.mdl", "Macro"},
        {"drums.map", "Sample Map"}, {"take.wav", "Sound (WAV)"}, {"curve.ovt", "Table"},
    };
    // Each file gets the eight bytes that open a PNG file, so a kind guessed from the content
    // would be the same wrong one for all six.
    for (const auto& [file, kind] : files)
        std::ofstream(folder / file, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8);
    EPtr<IFileName> start(NewFileName());
    start->SetFolder(MakeStr(folder.path.c_str()));
    QStringList filters;
    std::vector<std::string> kinds;
    // The dialog exists only while AskOpen runs, so the callback copies filters and kinds out for
    // the checks after it. Rejecting makes AskOpen answer false.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        filters = dialog->nameFilters();
        ASSERT_NE(dialog->iconProvider(), nullptr);
        for (const auto& [file, kind] : files)
            kinds.push_back(dialog->iconProvider()->type(QFileInfo(QString::fromStdString(folder / file))).toStdString());
        dialog->reject();
    });
    EPtr<IFileName> name(NewFileName());
    EXPECT_FALSE(name->AskOpen(MakeStr("Open"), start.Get(), kFilterStructureFiles));
    EXPECT_EQ(filters, QStringList({"Ensembles (*.ens)", "Structure Files (*.ens *.ism *.mdl)", "Instruments (*.ism)",
                                    "Macros (*.mdl)", "All Files (*.*)"}));
    // Guards the indexing below: kinds stays empty if the callback stopped early.
    ASSERT_EQ(kinds.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(kinds[i], files[i].second) << files[i].first;
}
