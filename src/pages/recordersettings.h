// The recorder settings: when the record deck starts and stops recording
// (by hand, by the MIDI clock's start and stop, by notes, or after a loop
// length), the start offset and loop length in bars of four beats, whether
// the player follows the recorder, and whether the recorder's playback
// loops. The dialog reads the audio driver's settings when it opens and
// writes them all on "OK"; "Cancel" writes nothing. UI thread.
#pragma once

#include "frame/dialog.h"

namespace qv {

class IAudioInOut;
class TEngineRunner;
class ICtrlerBoolean;
class ICtrlerEdit;
class ICtrlerSwitch;

inline constexpr int kRecorderSettingsDialog = 7420;

class TGlobalTapePrp : public TDlg {
public:
    explicit TGlobalTapePrp(IAudioInOut& driver);
    int OnInitDialog() override;
    void OnOK() override;

private:
    TEngineRunner& mRunner;
    ICtrlerSwitch* mStartTrigger;
    ICtrlerEdit* mStartOffset;
    ICtrlerSwitch* mStopTrigger;
    ICtrlerEdit* mLoopLength;
    ICtrlerBoolean* mSlavePlayer;
    ICtrlerBoolean* mPlayLoop;
};

// Run modally, then deleted; null without memory (after the message).
IDlg* NewGlobalTapePrp(IAudioInOut& driver);

} // namespace qv
