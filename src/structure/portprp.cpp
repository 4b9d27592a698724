/*
 * Builds and runs the modal properties dialog of one port. A static initialiser registers the
 * layout under the dialog's id, the constructor wraps its controls by number, OnInitDialog fills
 * them from the port, and OnOK writes back what differs. Nothing here rebuilds the engine; the
 * caller asks MuteChanged afterwards and does that.
 */
#include "structure/portprp.h"

#include "frame/ctrler.h"
#include "frame/dlglayout.h"
#include "model/catalogue/catalogue.h"
#include "model/modules/port.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

namespace qv {
namespace {

constexpr int kPortDialog = 7200;

// The control numbers tie this layout to the constructor's wrappers, so a number changed here must
// change there too.
void BuildPortDialog(QWidget& window)
{
    auto* layout = new QVBoxLayout(&window);
    AddControl<QLineEdit>(*AddGroup<QHBoxLayout>(*layout, "Label"), 3620);
    QHBoxLayout* type = AddGroup<QHBoxLayout>(*layout, "Type");
    AddControl<QLineEdit>(*type, 3621)->setReadOnly(true);
    AddControl<QLineEdit>(*type, 3623)->setReadOnly(true);
    auto* info = AddControl<QPlainTextEdit>(*AddGroup(*layout, "Info"), 3622);
    info->setTabChangesFocus(true);
    // Room for four lines plus 12 pixels: a line spacing of 16 gives a height of 76.
    info->setFixedHeight(info->fontMetrics().lineSpacing() * 4 + 12);
    AddControl<QCheckBox>(*AddGroup<QHBoxLayout>(*layout, "Status"), 3660)->setText(QStringLiteral("Mute"));
    AddCloseButtons(window, *layout, true);
}

const bool kTemplate = [] {
    RegisterDialogTemplate(kPortDialog, MakeStr("Port Properties"), BuildPortDialog);
    return true;
}();

} // namespace

// The input wins if both ports are passed, since mpOut is then cleared. With neither, Port() would
// dereference null.
TPortPrp::TPortPrp(TInPort* input, TOutPort* output) : TDlg(kPortDialog), mpIn(input), mpOut(input ? nullptr : output)
{
    (void)kTemplate;
    mLabel = QueryICtrlerEdit(NewCtrlerEdit(*this, 3620));
    mKind = QueryICtrlerEdit(NewCtrlerEdit(*this, 3621));
    mInfo = QueryICtrlerEdit(NewCtrlerEdit(*this, 3622));
    mVoices = QueryICtrlerEdit(NewCtrlerEdit(*this, 3623));
    mMute = QueryICtrlerBoolean(NewCtrlerBoolean(*this, 3660, 0));
}

TPort& TPortPrp::Port() const { return mpIn ? static_cast<TPort&>(*mpIn) : static_cast<TPort&>(*mpOut); }

TStr TPortPrp::Title() const { return MakeStr(mpIn ? "In Terminal" : "Out Terminal"); }

TStr TPortPrp::Direction() const
{
    // Only the two event kinds count as events; other kinds read as audio. An event output is
    // labelled "Event/Audio Out", while an event input is just "Event In".
    const bool event = Port().mKind == kPinMonoEvent || Port().mKind == kPinPolyEvent;
    if (mpIn)
        return MakeStr(event ? "Event In" : "Audio In");
    return MakeStr(event ? "Event/Audio Out" : "Audio Out");
}

TStr TPortPrp::Voices() const
{
    return MakeStr(Port().mKind == kPinPolyAudio || Port().mKind == kPinPolyEvent ? "Poly" : "Mono");
}

// Without pin records (no built-in module lacks them) both stay editable.
bool TPortPrp::LabelEditable() const
{
    if (mpIn)
        return !mpIn->GetDescriptorEntry() || mpIn->GetDescriptorEntry()->keepsLabel != 0;
    return !mpOut->GetDescriptorEntry() || mpOut->GetDescriptorEntry()->keepsLabel != 0;
}

bool TPortPrp::InfoEditable() const
{
    if (mpIn)
        return !mpIn->GetDescriptorEntry() || mpIn->GetDescriptorEntry()->keepsHelp != 0;
    return !mpOut->GetDescriptorEntry() || mpOut->GetDescriptorEntry()->keepsHelp != 0;
}

int TPortPrp::OnInitDialog()
{
    SetWindowText(Title());
    mLabel->SetText(Port().mName);
    mLabel->SetReadOnly(!LabelEditable());
    mInfo->SetText(Port().mInfo);
    mInfo->SetReadOnly(!InfoEditable());
    mKind->SetText(Direction());
    mVoices->SetText(Voices());
    mMute->SetCheck(Port().IsMuted());
    // Cleared on opening so that an earlier run's answer does not linger.
    mMuteChanged = false;
    return 1;
}

void TPortPrp::OnOK()
{
    TPort& port = Port();
    // The editable test is repeated here, so a read-only field is never written back even if its
    // text differs.
    if (const TStr label = mLabel->GetText(); LabelEditable() && label.Differs(port.mName))
        port.SetName(label);
    if (const TStr info = mInfo->GetText(); InfoEditable() && info.Differs(port.mInfo))
        port.SetInfo(info);
    const bool mute = mMute->GetCheck() != 0;
    // The comparison must precede Mute or Unmute, because afterwards the port would already match
    // the check box.
    mMuteChanged = mute != port.IsMuted();
    if (mMuteChanged)
        mute ? port.Mute() : port.Unmute();
}

} // namespace qv
