#include "devices/audioinout.h"
#include "devices/noaudio.h"
#include "devices/runnertest.h"
#include "frame/screenshot.h"
#include "pages/recordersettings.h"
#include "scripteddialogs.h"

#include <gtest/gtest.h>

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QRadioButton>

#include "base/object.h"

using namespace qv;
using namespace qv::test;

namespace {

struct RecorderSettings : testing::Test {
    RecorderSettings()
    {
        driver.SetRecordStartTrigger(2);
        driver.SetRecordStopTrigger(3);
        driver.SetSyncStart(7);
        driver.SetSyncLength(16);
        driver.SetPlayWithRecord(1);
        driver.SetPlayLoop(0);
    }
    TFakeHost host;
    TNoAudio driver{&host};
    TScriptedDialogs dialogs;
};

} // namespace

TEST_F(RecorderSettings, ShowsTheDeckSettingsInBarsAndWritesThemBackOnOk)
{
    EPtr<IDlg> dlg(NewGlobalTapePrp(driver));
    dialogs.run = [](QDialog& d) {
        EXPECT_TRUE(Control<QRadioButton>(d, 3702).isChecked());
        EXPECT_TRUE(Control<QRadioButton>(d, 3713).isChecked());
        EXPECT_EQ(Shown(d, 3622), QStringLiteral("1")) << "7 beats are one whole bar";
        EXPECT_EQ(Shown(d, 3623), QStringLiteral("4"));
        EXPECT_TRUE(Control<QCheckBox>(d, 3670).isChecked());
        EXPECT_FALSE(Control<QCheckBox>(d, 3671).isChecked());
        SaveScreenshot(d.grab().toImage(), "recorder-settings");
        Control<QRadioButton>(d, 3701).click();
        Control<QRadioButton>(d, 3711).click();
        Type(d, 3622, "2");
        Type(d, 3623, "3");
        Control<QCheckBox>(d, 3670).click();
        Control<QCheckBox>(d, 3671).click();
        d.accept();
    };
    EXPECT_EQ(dlg->DoModal(), kDialogOk);
    EXPECT_EQ(driver.GetRecordStartTrigger(), 1);
    EXPECT_EQ(driver.GetRecordStopTrigger(), 1);
    EXPECT_EQ(driver.GetSyncStart(), 8);
    EXPECT_EQ(driver.GetSyncLength(), 12);
    EXPECT_EQ(driver.GetPlayWithRecord(), 0);
    EXPECT_EQ(driver.GetPlayLoop(), 1);
}

TEST_F(RecorderSettings, CancelWritesNothingAndHugeBarCountsStayInRange)
{
    EPtr<IDlg> dlg(NewGlobalTapePrp(driver));
    dialogs.run = [](QDialog& d) {
        Control<QRadioButton>(d, 3700).click();
        Type(d, 3622, "9");
        d.reject();
    };
    dlg->DoModal();
    EXPECT_EQ(driver.GetRecordStartTrigger(), 2);
    EXPECT_EQ(driver.GetSyncStart(), 7);

    dialogs.run = [](QDialog& d) {
        Type(d, 3622, "2147483647");
        d.accept();
    };
    dlg->DoModal();
    EXPECT_EQ(driver.GetSyncStart() % 4, 0);
    EXPECT_GT(driver.GetSyncStart(), 2000000000);
}
