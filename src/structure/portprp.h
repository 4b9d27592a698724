// The port properties dialog: one input's or output's label, info text and
// mute switch, and its direction and kind. The label and info of an ordinary
// module's port are shown read-only; those of a macro's or instrument's own
// ports (whose pin records allow it) can be edited, and the terminal inside
// follows. Only what the user changed is written. UI thread.
#pragma once

#include "frame/dialog.h"

namespace qv {

class ICtrlerBoolean;
class ICtrlerEdit;
class TInPort;
class TOutPort;
class TPort;

class TPortPrp : public TDlg {
public:
    // Exactly one of the two ports is set.
    TPortPrp(TInPort* input, TOutPort* output);

    int OnInitDialog() override;
    void OnOK() override;

    // The title and the type fields, as shown: "In Terminal", "Audio In", "Mono".
    TStr Title() const;
    TStr Direction() const;
    TStr Voices() const;
    // Whether the pin record lets the user edit the label and the info.
    bool LabelEditable() const;
    bool InfoEditable() const;
    // Whether the mute switch changed (the engine then needs a rebuild).
    bool MuteChanged() const { return mMuteChanged; }

private:
    TPort& Port() const;

    TInPort* mpIn;
    TOutPort* mpOut;
    ICtrlerEdit* mLabel = nullptr;
    ICtrlerEdit* mKind = nullptr;
    ICtrlerEdit* mInfo = nullptr;
    ICtrlerEdit* mVoices = nullptr;
    ICtrlerBoolean* mMute = nullptr;
    bool mMuteChanged = false;
};

} // namespace qv
