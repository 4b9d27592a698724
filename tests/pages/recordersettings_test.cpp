#include "base/object.h"
#include "devices/audioinout.h"
#include "frame/screenshot.h"
#include "pagesfixture.h"
#include "pages/recordersettings.h"
#include "scripteddialogs.h"

#include <gtest/gtest.h>

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QRadioButton>


using namespace qv;
using namespace qv::test;

namespace {

struct RecorderSettings : PagesTest {
    RecorderSettings() : driver(*player.port->Driver())
    {
        driver.Runner().SetRecordStartTrigger(2);
        driver.Runner().SetRecordStopTrigger(3);
        driver.Runner().SetSyncStart(7);
        driver.Runner().SetSyncLength(16);
        driver.Runner().SetPlayWithRecord(1);
        driver.Runner().SetPlayLoop(0);
    }
    IAudioInOut& driver;
    TScriptedDialogs dialogs;
};

} // namespace

TEST_F(RecorderSettings, ShowsTheDeckSettingsInBarsAndWritesThemBackOnOk)
{
    EPtr<IDlg> dlg(NewGlobalTapePrp(driver));
    dialogs.run = [](QDialog& d) {
        EXPECT_TRUE(InDialog<QRadioButton>(d, 3702).isChecked());
        EXPECT_TRUE(InDialog<QRadioButton>(d, 3713).isChecked());
        EXPECT_EQ(Shown(d, 3622), QStringLiteral("1")) << "7 beats are one whole bar";
        EXPECT_EQ(Shown(d, 3623), QStringLiteral("4"));
        EXPECT_TRUE(InDialog<QCheckBox>(d, 3670).isChecked());
        EXPECT_FALSE(InDialog<QCheckBox>(d, 3671).isChecked());
        SaveScreenshot(d.grab().toImage(), "recorder-settings");
        InDialog<QRadioButton>(d, 3701).click();
        InDialog<QRadioButton>(d, 3711).click();
        TypeInto(d, 3622, "2");
        TypeInto(d, 3623, "3");
        InDialog<QCheckBox>(d, 3670).click();
        InDialog<QCheckBox>(d, 3671).click();
        d.accept();
    };
    EXPECT_EQ(dlg->DoModal(), kDialogOk);
    EXPECT_EQ(driver.Runner().GetRecordStartTrigger(), 1);
    EXPECT_EQ(driver.Runner().GetRecordStopTrigger(), 1);
    EXPECT_EQ(driver.Runner().GetSyncStart(), 8);
    EXPECT_EQ(driver.Runner().GetSyncLength(), 12);
    EXPECT_EQ(driver.Runner().GetPlayWithRecord(), 0);
    EXPECT_EQ(driver.Runner().GetPlayLoop(), 1);
}

TEST_F(RecorderSettings, CancelWritesNothingAndHugeBarCountsStayInRange)
{
    EPtr<IDlg> dlg(NewGlobalTapePrp(driver));
    dialogs.run = [](QDialog& d) {
        InDialog<QRadioButton>(d, 3700).click();
        TypeInto(d, 3622, "9");
        d.reject();
    };
    dlg->DoModal();
    EXPECT_EQ(driver.Runner().GetRecordStartTrigger(), 2);
    EXPECT_EQ(driver.Runner().GetSyncStart(), 7);

    dialogs.run = [](QDialog& d) {
        TypeInto(d, 3622, "2147483647");
        d.accept();
    };
    dlg->DoModal();
    EXPECT_EQ(driver.Runner().GetSyncStart() % 4, 0);
    EXPECT_GT(driver.Runner().GetSyncStart(), 2000000000);
}
