/*
 * Runs the modal deck settings dialog against the engine runner behind the player's port. The
 * function placed in dialogs.run acts while DoModal is waiting and ends the dialog with accept or
 * reject, so the runner is checked after DoModal returns. The runner keeps sync times in beats
 * while the dialog shows whole bars of four beats.
 */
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
    // Each starting value differs from the one the OK test writes, so a setting that is not
    // written back shows up.
    RecorderSettings() : driver(*player.port->Driver()), runner(driver.Runner())
    {
        runner.SetRecordStartTrigger(2);
        runner.SetRecordStopTrigger(3);
        runner.SetSyncStart(7);
        runner.SetSyncLength(16);
        runner.SetPlayWithRecord(1);
        runner.SetPlayLoop(0);
    }
    // Must stay declared before runner: members are initialised in declaration order, and runner
    // is taken from driver.
    IAudioInOut& driver;
    TEngineRunner& runner;
    TScriptedDialogs dialogs;
};

} // namespace

TEST_F(RecorderSettings, ShowsTheDeckSettingsInBarsAndWritesThemBackOnOk)
{
    EPtr<IDlg> dlg(NewGlobalTapePrp(driver));
    dialogs.run = [](QDialog& d) {
        // The last digit of the chosen button is the trigger value: 3702 for start trigger 2, 3713
        // for stop trigger 3.
        EXPECT_TRUE(InDialog<QRadioButton>(d, 3702).isChecked());
        EXPECT_TRUE(InDialog<QRadioButton>(d, 3713).isChecked());
        EXPECT_EQ(Shown(d, 3622), QStringLiteral("1")) << "7 beats are one whole bar";
        EXPECT_EQ(Shown(d, 3623), QStringLiteral("4"));
        EXPECT_TRUE(InDialog<QCheckBox>(d, 3670).isChecked());
        EXPECT_FALSE(InDialog<QCheckBox>(d, 3671).isChecked());
        SaveScreenshot(d.grab().toImage(), "recorder-settings");
        InDialog<QRadioButton>(d, 3701).click();
        InDialog<QRadioButton>(d, 3711).click();
        // Bars are turned back into beats: 2 × 4 = 8 for the start and 3 × 4 = 12 for the length.
        TypeInto(d, 3622, "2");
        TypeInto(d, 3623, "3");
        InDialog<QCheckBox>(d, 3670).click();
        InDialog<QCheckBox>(d, 3671).click();
        d.accept();
    };
    EXPECT_EQ(dlg->DoModal(), kDialogOk);
    EXPECT_EQ(runner.GetRecordStartTrigger(), 1);
    EXPECT_EQ(runner.GetRecordStopTrigger(), 1);
    EXPECT_EQ(runner.GetSyncStart(), 8);
    EXPECT_EQ(runner.GetSyncLength(), 12);
    EXPECT_EQ(runner.GetPlayWithRecord(), 0);
    EXPECT_EQ(runner.GetPlayLoop(), 1);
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
    EXPECT_EQ(runner.GetRecordStartTrigger(), 2);
    // Still 7, not 4: showing it rounded down to one bar must not change it.
    EXPECT_EQ(runner.GetSyncStart(), 7);

    dialogs.run = [](QDialog& d) {
        // Four times this count does not fit a 32-bit int. The result must still be whole bars and
        // near the top of the range, which rules out a wrapped product; the largest multiple of
        // four that fits is 2147483644.
        TypeInto(d, 3622, "2147483647");
        d.accept();
    };
    dlg->DoModal();
    EXPECT_EQ(runner.GetSyncStart() % 4, 0);
    EXPECT_GT(runner.GetSyncStart(), 2000000000);
}
