/*
 * Registers the template of the recorder settings dialog and moves the settings between its
 * controls and the engine's runner. The template is registered during static initialisation,
 * before a dialog can be built from it. The constructor then wraps the template's controls by id,
 * OnInitDialog fills them from the runner, and OnOK writes them back. The runner counts in beats
 * while the dialog shows bars, so both directions convert with the same factor.
 */
#include "pages/recordersettings.h"

#include "devices/audioinout.h"
#include "frame/ctrler.h"
#include "pages/dialogform.h"

#include <algorithm>
#include <cstdint>

#include <QtWidgets/QWidget>

namespace qv {

namespace {

constexpr int kBeatsPerBar = 4;

// Typed bars as beats, held where the product still fits.
int BarsToBeats(int bars)
{
    // The limit is 2147483647 / 4 = 536870911 bars. A typed 600000000 is held there and gives
    // 2147483644 beats instead of overflowing; negative input is held the same way.
    constexpr int kMaxBars = INT32_MAX / kBeatsPerBar;
    return std::clamp(bars, -kMaxBars, kMaxBars) * kBeatsPerBar;
}

// The constant exists only so that its initialiser runs. The ids and the number of captions in
// each Radios row must agree with the controls the constructor creates.
const bool kTemplate = [] {
    RegisterDialogTemplate(kRecorderSettingsDialog, MakeStr("Recorder Settings"), [](QWidget& w) {
        TDialogForm form(w);
        TDialogForm start = form.Group("Record Start by...");
        start.Radios(3700, {"Manual", "Clock Start", "Note On"});
        start.Edit(3622, "Start Offset (bars)");
        TDialogForm stop = form.Group("Record Stop by...");
        stop.Radios(3710, {"Manual Only", "Clock Stop", "Note Off", "Loop Length"});
        stop.Edit(3623, "Loop Length (bars)");
        form.Check(3670, "Slave PLAYER Controls to Recorder");
        form.Check(3671, "Loop RECORDER Playback");
        form.OkCancel();
    });
    return true;
}();

} // namespace

TGlobalTapePrp::TGlobalTapePrp(IAudioInOut& driver)
    : TDlg(kRecorderSettingsDialog), mRunner(driver.Runner()),
      mStartTrigger(QueryICtrlerSwitch(NewCtrlerSwitch(*this, 3700, 3))),
      mStartOffset(QueryICtrlerEdit(NewCtrlerEdit(*this, 3622))),
      mStopTrigger(QueryICtrlerSwitch(NewCtrlerSwitch(*this, 3710, 4))),
      mLoopLength(QueryICtrlerEdit(NewCtrlerEdit(*this, 3623))),
      mSlavePlayer(QueryICtrlerBoolean(NewCtrlerBoolean(*this, 3670, 0))),
      mPlayLoop(QueryICtrlerBoolean(NewCtrlerBoolean(*this, 3671, driver.Runner().GetPlayLoop())))
{
}

// The loop check is not set here, because the constructor passed GetPlayLoop() when it created
// that control.
int TGlobalTapePrp::OnInitDialog()
{
    mStartTrigger->SetSelection(unsigned(mRunner.GetRecordStartTrigger()));
    mStopTrigger->SetSelection(unsigned(mRunner.GetRecordStopTrigger()));
    // Integer division leaves whole bars: 8 beats show as 2.
    mStartOffset->SetInt(mRunner.GetSyncStart() / kBeatsPerBar);
    mLoopLength->SetInt(mRunner.GetSyncLength() / kBeatsPerBar);
    mSlavePlayer->SetCheck(mRunner.GetPlayWithRecord());
    return 1;
}

void TGlobalTapePrp::OnOK()
{
    mRunner.SetRecordStartTrigger(int(mStartTrigger->GetSelection()));
    mRunner.SetRecordStopTrigger(int(mStopTrigger->GetSelection()));
    mRunner.SetSyncStart(BarsToBeats(mStartOffset->GetInt()));
    mRunner.SetSyncLength(BarsToBeats(mLoopLength->GetInt()));
    mRunner.SetPlayWithRecord(mSlavePlayer->GetCheck());
    mRunner.SetPlayLoop(mPlayLoop->GetCheck());
}

IDlg* NewGlobalTapePrp(IAudioInOut& driver) { return NewObject<TGlobalTapePrp>(driver); }

} // namespace qv
