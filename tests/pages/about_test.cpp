/*
 * Opens the About box, reads its version label and clicks its picture and OK button while a
 * recording opener takes the place of the shell. Create returns with the window still open, so the
 * test can work on the controls and read the result after the last click.
 */
#include "base/shellopen.h"
#include "frame/mainframefixture.h"
#include "frame/screenshot.h"
#include "pages/aboutdlg.h"

#include <QtTest/QTest>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

using namespace qv;
using namespace qv::test;

namespace {

// Installs itself for as long as it lives and puts the previous opener back at the end, so a click
// only adds to targets.
struct TOpened : IShellOpener {
    TOpened() : previous(SetShellOpener(this)) {}
    ~TOpened() override { SetShellOpener(previous); }
    void Open(const TStr& target) override { targets.push_back(target.Std()); }
    IShellOpener* previous;
    std::vector<std::string> targets;
};

} // namespace

TEST_F(TMainFrameTest, TheAboutBoxShowsTheVersionAndItsPictureOpensTheMakersPage)
{
    TOpened opened;
    TAboutDlg about;
    ASSERT_EQ(about.Create(-1), 0);
    QDialog* window = about.DialogWindow();
    ASSERT_NE(window, nullptr);
    auto* version = dynamic_cast<QLabel*>(FindControl(*window, 3500));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text().toStdString(), "Version 3.0.4");
    Pump();
    SaveScreenshot(window->grab().toImage(), "pages-about");

    auto* picture = dynamic_cast<QAbstractButton*>(FindControl(*window, 3580));
    ASSERT_NE(picture, nullptr);
    EXPECT_GT(picture->sizeHint().width(), 300);
    QTest::mouseClick(picture, Qt::LeftButton);
    ASSERT_EQ(opened.targets.size(), 1u);
    // A search starting at position 0 can match only there, so 0 means the target begins with that
    // scheme.
    EXPECT_EQ(opened.targets[0].rfind("https://", 0), 0u);
    EXPECT_NE(about.DialogWindow(), nullptr); // still open

    window->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(about.Result(), kDialogOk);
}
