/*
 * Builds and runs the modal OSC settings dialog and the peer dialog it opens. The widget layouts
 * are registered as templates under the dialog numbers, and the dialog classes reach the widgets
 * through the control ids set there, so an id must agree in both places. Both dialogs work on one
 * TOSCSettingsEdit, owned by the settings dialog: peers are stored or removed as the user goes,
 * while the in port and the time offset are handed over together on OK.
 */
#include "app/oscdlgs.h"

#include "frame/dlglayout.h"
#include "frame/ctrler.h"
#include "osc/oscsettingsedit.h"

#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

#include <cstdlib>

namespace qv {
namespace {

constexpr int kSettingsDialog = 20226;
constexpr int kPeerDialog = 20227;

// A field that must hold a number: the number its text starts with.
std::optional<int> LeadingInt(const TStr& text)
{
    const char* start = text.CStr();
    char* end = nullptr;
    const long value = std::strtol(start, &end, 10);
    // strtol leaves end at start when it read no number: "9000 udp" gives 9000, "udp" gives
    // nothing. Where long has 64 bits, 3000000000 gives nothing either, as it lies above INT32_MAX
    // and would not fit the int.
    if (end == start || value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return int(value);
}

// The in-port field: empty is no in port (0); text that is no number keeps
// the port in force.
std::optional<int> InPortField(const TStr& text)
{
    if (text.Std().find_first_not_of(" \t") == std::string::npos)
        return 0;
    return LeadingInt(text);
}

QLineEdit* AddField(QFormLayout& form, const char* label, int id)
{
    auto* field = new QLineEdit;
    SetControlId(*field, id);
    form.addRow(QString::fromUtf8(label), field);
    return field;
}

void BuildSettingsDialog(QWidget& window)
{
    auto* layout = new QVBoxLayout(&window);
    QFormLayout* local = AddGroup<QFormLayout>(*layout, "Local configuration");
    // Placeholder text; OnInitDialog replaces it with the address mEdit reports.
    auto* address = new QLabel(QStringLiteral("255.255.255.255"));
    SetControlId(*address, 3500);
    local->addRow(QStringLiteral("IP-Address"), address);
    AddField(*local, "Port", 3621);
    QHBoxLayout* peers = AddGroup<QHBoxLayout>(*layout, "Peer configuration");
    AddControl<QListWidget>(*peers, 3781);
    auto* buttons = new QVBoxLayout;
    peers->addLayout(buttons);
    for (const auto& [id, text] : {std::pair{3581, "Add"}, std::pair{3583, "Edit"}, std::pair{3582, "Delete"}}) {
        auto* button = AddControl<QPushButton>(*buttons, id);
        button->setText(QString::fromUtf8(text));
        // In a Qt dialog an auto-default button can take the Enter key; with this off, Enter in a
        // field does not press Add, Edit or Delete.
        button->setAutoDefault(false);
    }
    buttons->addStretch();
    QFormLayout* general = AddGroup<QFormLayout>(*layout, "General settings");
    AddField(*general, "Scheduler time offset (ms)", 3622);
    AddCloseButtons(window, *layout, false);
}

void BuildPeerDialog(QWidget& window)
{
    auto* layout = new QVBoxLayout(&window);
    QFormLayout* peer = AddGroup<QFormLayout>(*layout, "Peer configuration");
    // Ids count per dialog: 3621 is the in port in the settings dialog but the host here, and 3622
    // is the time offset there but the port here.
    AddField(*peer, "Hostname", 3621);
    AddField(*peer, "Port", 3622);
    AddCloseButtons(window, *layout, true);
}

// The initializer runs for its side effect: both templates are registered before
// RunOSCSettingsDialog can construct a dialog that refers to them by number.
const bool kOscDialogTemplates = [] {
    RegisterDialogTemplate(kSettingsDialog, MakeStr("OSC Settings"), BuildSettingsDialog);
    RegisterDialogTemplate(kPeerDialog, MakeStr("OSC Peer Settings"), BuildPeerDialog);
    return true;
}();

// One peer's host and port; a new peer starts with empty fields.
class TOSCPeerPrp : public TDlg {
public:
    TOSCPeerPrp(TOSCSettingsEdit& edit, TStr host, int port)
        : TDlg(kPeerDialog), mEdit(edit), mHost(std::move(host)), mPort(port)
    {
        mHostField = QueryICtrlerEdit(NewCtrlerEdit(*this, 3621));
        mPortField = QueryICtrlerEdit(NewCtrlerEdit(*this, 3622));
    }

    int OnInitDialog() override
    {
        // An empty host marks a new peer. Add passes port -1 with it, which must not show up in
        // the field.
        if (!mHost.IsEmpty()) {
            mHostField->SetText(mHost);
            mPortField->SetText(FormatStr("%d", mPort));
        }
        return 1;
    }

    void OnOK() override
    {
        // The host and port the dialog was opened with go along with the new ones, so that mEdit
        // can tell which peer is meant. A port text that starts with no number is passed as 0.
        mEdit.StorePeer(mHost, mPort, mHostField->GetText(), LeadingInt(mPortField->GetText()).value_or(0));
    }

private:
    TOSCSettingsEdit& mEdit;
    TStr mHost;
    int mPort;
    ICtrlerEdit* mHostField = nullptr;
    ICtrlerEdit* mPortField = nullptr;
};

class TOSCMainPrp : public TDlg {
public:
    TOSCMainPrp(TOSCPortManager& ports, TOSCEventScheduler& scheduler)
        : TDlg(kSettingsDialog), mEdit(ports, scheduler)
    {
        mAddress = QueryICtrlerText(NewCtrlerText(*this, 3500));
        mInPort = QueryICtrlerEdit(NewCtrlerEdit(*this, 3621));
        mOffset = QueryICtrlerEdit(NewCtrlerEdit(*this, 3622));
        mPeers = QueryICtrlerList(NewCtrlerList(*this, 3781));
        RegisterCommand(3581, *this, [this] { EditPeer(TStr(), -1); });
        RegisterCommand(3583, *this, [this] {
            TStr host;
            int port = 0;
            if (mEdit.PeerAt(mPeers->GetCurSel(), host, port))
                EditPeer(host, port);
        });
        RegisterCommand(3582, *this, [this] {
            mEdit.RemovePeerAt(mPeers->GetCurSel());
            RefreshPeers();
        });
    }

    int OnInitDialog() override
    {
        mAddress->SetText(mEdit.InPortAddress());
        // Without an in port the field stays empty, and InPortField turns an empty field back into
        // 0, so OK on an untouched dialog still means no in port.
        if (const std::optional<int> port = mEdit.InPortNumber())
            mInPort->SetText(FormatStr("%d", *port));
        mOffset->SetText(FormatStr("%d", mEdit.TimeOffsetMs()));
        RefreshPeers();
        return 1;
    }

    // An offset that is no number keeps the one in force.
    void OnOK() override
    {
        mEdit.Apply(InPortField(mInPort->GetText()), LeadingInt(mOffset->GetText()).value_or(mEdit.TimeOffsetMs()));
    }

private:
    // Rebuilds the rows in the order of PeerLines. Edit and Delete pass the selected row number to
    // mEdit as the peer's index, so the list has to be refreshed after each change to the peers.
    void RefreshPeers()
    {
        mPeers->ResetContent();
        for (const TStr& line : mEdit.PeerLines())
            mPeers->AddString(line);
    }

    // The peer is copied out first: the dialog runs without holding the
    // peers' lock, which the send thread needs meanwhile.
    void EditPeer(const TStr& host, int port)
    {
        TOSCPeerPrp dialog(mEdit, host, port);
        dialog.DoModal();
        RefreshPeers();
    }

    TOSCSettingsEdit mEdit;
    ICtrlerText* mAddress = nullptr;
    ICtrlerEdit* mInPort = nullptr;
    ICtrlerEdit* mOffset = nullptr;
    ICtrlerList* mPeers = nullptr;
};

} // namespace

void RunOSCSettingsDialog(TOSCPortManager& ports, TOSCEventScheduler& scheduler)
{
    (void)kOscDialogTemplates;
    TOSCMainPrp dialog(ports, scheduler);
    dialog.DoModal();
}

} // namespace qv
