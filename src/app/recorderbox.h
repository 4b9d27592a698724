// The recorder box: records the ensemble's output into a sound file through
// the application's record deck and plays the recording back. It has a file
// button, a settings button, record, play-back, pause and stop, the file's
// name (renamed when the field is left) and the recording's length and
// time. The deck's status poll (the tool box's timer) writes the time, the
// buttons and whether the name may be edited back through IRecorderBox. A
// sound file dropped on the box becomes the deck's file. Record only arms
// the recorder and Pause starts it: while it waits armed, a lamp and a line
// in the box (and the main status line) say so. UI thread only.
#pragma once

#include "app/toolwindow.h"
#include "sound/decks.h"

namespace qv {

class IAudioInOut;

// The recorder's settings dialog for the driver, run modally; the property
// pages install it. Without one the settings button is disabled.
using TRecorderSettingsDialog = void (*)(IAudioInOut& driver);
void SetRecorderSettingsDialog(TRecorderSettingsDialog dialog);

class TRecorderBox : public TAppToolWnd, public IRecorderBox {
public:
    explicit TRecorderBox(TQuorvel& app);

    void BuildControls() override;
    void OnDropFiles(const TDropInfo& drop) override;

    // ---- IRecorderBox
    using TAppToolWnd::IsVisible;
    bool IsVisible() override { return TAppToolWnd::IsVisible() != 0; }
    void SetTimeText(const TStr& text) override;
    void SetLengthText(const TStr& text) override;
    void ShowRecordLamp(bool on) override;
    void ShowPlayingBack(bool on) override;
    void ShowArmed(bool on) override;
    void SetNameText(const TStr& text) override;
    void ShowFileInUse(bool inUse) override;

    // Armed and waiting for Pause.
    bool IsArmed() const { return mArmed; }

private:
    TRecordDeck& Deck();
    void RunSettings();

    ICtrlerButton* mSettings;
    ICtrlerEdit* mName;
    ICtrlerButton* mRecord;
    ICtrlerButton* mPlayBack;
    ICtrlerButton* mPause;
    ICtrlerEdit* mLength;
    ICtrlerEdit* mTime;
    ICtrlerBmp* mRecordLamp;
    ICtrlerText* mArmedLine;
    bool mArmed = false;
};

} // namespace qv
