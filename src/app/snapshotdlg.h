// The "Snapshot" dialog: stores the instrument's current values as one of its
// 128 snapshots, overwrites the one chosen in the list, or deletes it. It
// proposes the number after the highest stored snapshot (with the label
// "Snap <number>"), or the current snapshot once the last slot is taken.
// Every change records an undo step, lets the tool box show it and ends the
// dialog; a number outside 1..128 is refused and the dialog stays open.
// Built on the stack by its caller and run with DoModal. UI thread only.
#pragma once

#include "frame/dialog.h"

namespace qv {

class TCtrlerEdit;
class TCtrlerMenu;
class TEnsemble;
class TInstr;

class TSnapPrpDlg : public TDlg {
public:
    static constexpr int kDialogId = 7950;

    TSnapPrpDlg(TInstr& instrument, TEnsemble& ensemble);

    int OnInitDialog() override;

private:
    void OnSelect();
    void OnOverwrite();
    void OnDelete();
    void OnStore();
    // The slot of the remembered list entry.
    int SelectedSlot() const;
    void ShowProposal(int slot, const TStr& label);
    // Records the undo step before a change; after it, the tool box shows it
    // and the dialog ends.
    void BeforeChange();
    void AfterChange();

    TInstr& mInstrument;
    TEnsemble& mEnsemble;
    int mSelected = -1;
    TCtrlerMenu* mList;
    TCtrlerEdit* mNumber;
    TCtrlerEdit* mLabel;
};

} // namespace qv
