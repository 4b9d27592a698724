/*
 * Builds the dialog's window and turns its buttons into changes of the instrument's snapshots.
 * Opening fills the list and proposes a number and label, and choosing an entry replaces that
 * proposal with the entry's own. The three changing buttons share one path: record the undo step,
 * change the instrument, then refresh the tool box and close. Slots count from 0 inside and from 1
 * in the number field, while mSelected is a position in the list and must go through SelectedSlot
 * to become a slot.
 */
#include "app/snapshotdlg.h"

#include "base/message.h"
#include "frame/ctrler.h"
#include "model/ensemble/ensemble.h"
#include "model/modules/instr.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace qv {

namespace {

// These ids tie the widgets made in BuildSnapshotDialog to the controls and commands set up in the
// dialog's constructor, so both sides must use the same ones.
constexpr int kSnapshotList = 3740;
constexpr int kOverwriteButton = 3580;
constexpr int kDeleteButton = 3581;
constexpr int kStoreButton = 3582;
constexpr int kNumberEdit = 3620;
constexpr int kLabelEdit = 3621;
constexpr int kBadNumberMessage = 20028;
constexpr int kUndoSnapshot = 6;

QPushButton* Button(QWidget& window, int id, const QString& text)
{
    auto* button = new QPushButton(text, &window);
    SetControlId(*button, id);
    // Qt would otherwise let a focused button take over the Enter key; this way Enter stays with
    // Store, the default button.
    button->setAutoDefault(false);
    return button;
}

QLineEdit* Edit(QWidget& window, int id)
{
    auto* edit = new QLineEdit(&window);
    SetControlId(*edit, id);
    return edit;
}

void BuildSnapshotDialog(QWidget& window)
{
    auto* layout = new QVBoxLayout(&window);
    auto* select = new QGroupBox(QStringLiteral("Select"), &window);
    auto* selectRow = new QHBoxLayout(select);
    auto* list = new QComboBox(&window);
    SetControlId(*list, kSnapshotList);
    list->setMinimumWidth(180);
    selectRow->addWidget(list, 1);
    selectRow->addWidget(Button(window, kOverwriteButton, QStringLiteral("Overwrite")));
    selectRow->addWidget(Button(window, kDeleteButton, QStringLiteral("Delete")));
    layout->addWidget(select);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("No"), Edit(window, kNumberEdit));
    form->addRow(QStringLiteral("Label"), Edit(window, kLabelEdit));
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton* store = Button(window, kStoreButton, QStringLiteral("Store"));
    store->setDefault(true);
    buttons->addWidget(store);
    QPushButton* cancel = Button(window, kDialogCancel, QStringLiteral("Cancel"));
    if (auto* dialog = qobject_cast<QDialog*>(&window))
        QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}

// The instrument lists its stored snapshots into the drop-down list.
class TListFiller : public ISnapshotListControl {
public:
    explicit TListFiller(TCtrlerMenu& list) : mList(list) {}
    void AddEntry(const TStr& text) override { mList.AddString(text); }
    void SelectEntry(int position) override { mList.SetCurSel(position); }

private:
    TCtrlerMenu& mList;
};

} // namespace

TSnapPrpDlg::TSnapPrpDlg(TInstr& instrument, TEnsemble& ensemble)
    : TDlg(kDialogId), mInstrument(instrument), mEnsemble(ensemble),
      mList(new TCtrlerMenu(*this, kSnapshotList, [this] { OnSelect(); })),
      mNumber(new TCtrlerEdit(*this, kNumberEdit, nullptr)), mLabel(new TCtrlerEdit(*this, kLabelEdit, nullptr))
{
    RegisterDialogTemplate(kDialogId, MakeStr("Snapshot"), BuildSnapshotDialog);
    RegisterCommand(kOverwriteButton, *this, [this] { OnOverwrite(); });
    RegisterCommand(kDeleteButton, *this, [this] { OnDelete(); });
    RegisterCommand(kStoreButton, *this, [this] { OnStore(); });
}

int TSnapPrpDlg::OnInitDialog()
{
    // The filler only borrows the list and is needed just while the instrument reports its
    // snapshots.
    TListFiller filler(*mList);
    int current = -1;
    int last = -1;
    mList->ResetContent();
    mInstrument.FillSnapshotList(filler, current, last);
    // A last of -1 means nothing is stored: the list is disabled and the proposal below is slot 0,
    // shown as number 1 with "Snap 1". With last = 4 it is slot 5, shown as 6 with "Snap 6".
    mList->Enable(last >= 0 ? 1 : 0);
    // Read after filling, so that Overwrite and Delete act on the entry the instrument preselected
    // even if the user never touches the list.
    mSelected = mList->GetCurSel();
    // Once the last slot is taken there is no slot after the highest: the
    // current snapshot is proposed instead.
    if (last == TInstr::kSnapshots - 1)
        ShowProposal(current, mInstrument.GetSnapshotName(current));
    else
        ShowProposal(last + 1, FormatStr("Snap %d", last + 2));
    return 1;
}

void TSnapPrpDlg::ShowProposal(int slot, const TStr& label)
{
    mNumber->SetText(FormatStr("%d", slot + 1));
    mLabel->SetText(label);
}

// The list holds stored snapshots only, so positions and slots differ: with slots 0, 4 and 9
// stored, position 1 stands for slot 4.
int TSnapPrpDlg::SelectedSlot() const { return mInstrument.NthStoredSnapshot(mSelected); }

void TSnapPrpDlg::OnSelect()
{
    mSelected = mList->GetCurSel();
    const int slot = SelectedSlot();
    ShowProposal(slot, mInstrument.GetSnapshotName(slot));
}

void TSnapPrpDlg::BeforeChange() { mEnsemble.EditDone(kUndoSnapshot); }

void TSnapPrpDlg::AfterChange()
{
    mEnsemble.RefreshControlBox();
    // Ends with the cancel code even after a successful change, so the result of DoModal does not
    // tell a caller whether anything was changed.
    EndDialog(kDialogCancel);
}

void TSnapPrpDlg::OnOverwrite()
{
    BeforeChange();
    const int slot = SelectedSlot();
    // Passes the stored name back in, so the label survives; whatever was typed into the number
    // and label fields is ignored.
    mInstrument.StoreSnapshot(slot, mInstrument.GetSnapshotName(slot));
    AfterChange();
}

void TSnapPrpDlg::OnDelete()
{
    BeforeChange();
    // The slot is looked up before the deletion, while the remembered position still matches the
    // stored snapshots.
    mInstrument.DeleteSnapshot(SelectedSlot());
    AfterChange();
}

void TSnapPrpDlg::OnStore()
{
    // Starts at 0 so that text which leaves it untouched fails the range test below, just as a
    // typed 0 does. 128 passes and becomes slot 127; 129 is refused.
    unsigned number = 0;
    mNumber->GetText().ParseUInt(number);
    if (number == 0 || number > unsigned(TInstr::kSnapshots)) {
        ShowMessageId(kBadNumberMessage);
        return;
    }
    // Comes after the range test, so a refused number leaves no undo step behind.
    BeforeChange();
    mInstrument.StoreSnapshot(int(number) - 1, mLabel->GetText());
    AfterChange();
}

} // namespace qv
