/*
 * Checks the progress dialog directly through TProgress, and then as a TProgressWorker opens,
 * fills and ends it over the main window. The position a caller sets and the value the bar shows
 * are separate: the bar stays within its range, the position need not.
 */
#include "frame/progressdlg.h"
#include "mainframefixture.h"
#include "screenshot.h"

#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QProgressBar>

using namespace qv;
using namespace qv::test;

TEST(ProgressDialog, StepsWrapToTheMinimumAndPositionsOutsideTheRangeShowItsEnds)
{
    TProgress progress(MakeStr("Import"), MakeStr("unused"), 0, 100);
    EXPECT_EQ(progress.Dialog()->windowTitle(), QStringLiteral("Import"));
    EXPECT_TRUE(progress.Dialog()->isVisible());
    progress.SetPos(100);
    // From the maximum, 100, a step goes back to 0 instead of on to 101.
    progress.Step();
    EXPECT_EQ(progress.Position(), 0);
    EXPECT_EQ(progress.Bar()->value(), 0);
    progress.SetPos(150);
    EXPECT_EQ(progress.Position(), 150);
    EXPECT_EQ(progress.Bar()->value(), 100);

    // The work owns the dialog: Esc and closing leave it open.
    QTest::keyClick(progress.Dialog(), Qt::Key_Escape);
    progress.Dialog()->close();
    EXPECT_TRUE(progress.Dialog()->isVisible());
}

TEST_F(TMainFrameTest, ALongLoadShowsTheDialogOverTheMainWindowUntilItEnds)
{
    // The maker is shared by the program, so the previous one is kept and put back at the end.
    const TProgressMaker previous = SetProgressMaker(MakeProgressDialog);
    // A QPointer turns null when its dialog is destroyed, so the check after EndProgress proves
    // deletion and not just hiding.
    QPointer<QDialog> dialog;
    {
        TProgressWorker loader;
        loader.SetTitle(MakeStr("Loading Ensemble"));
        loader.OpenProgress(false);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->windowTitle() == QStringLiteral("Loading Ensemble"))
                dialog = d;
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->parentWidget(), frame.get());
        auto* bar = dialog->findChild<QProgressBar*>();
        ASSERT_NE(bar, nullptr);
        for (int percent = 0; percent <= 60; percent += 20)
            loader.SetPercent(float(percent));
        EXPECT_EQ(bar->value(), 60);
        SaveScreenshot(dialog->grab().toImage(), "frame-progress");
        loader.EndProgress();
        EXPECT_FALSE(dialog);
    }
    SetProgressMaker(previous);
}
