/*
 * Settings windows for ALSA sound cards, MIDI ports and the JACK driver, including its clock rate
 * prompt and channel routing. A dialog here comes in two halves joined by numeric control ids: a
 * Build function lays out the Qt widgets, and a TDlg subclass attaches controllers to the same ids
 * and moves values between them and the driver. The templates are registered during static
 * initialization, before a Run function can create a dialog and start it with DoModal.
 * InstallDeviceDialogs hands the entry points to the driver layer, which then opens the windows
 * through callbacks.
 */
#include "app/devicedlgs.h"

#include "frame/dlglayout.h"
#include "base/message.h"
#include "devices/asioedit.h"
#include "devices/drivers.h"
#include "devices/midiedit.h"
#include "devices/multimedia.h"
#include "devices/multimediamidi.h"
#include "frame/ctrler.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>

#include <vector>

namespace qv {
namespace {

// The same constant goes to RegisterDialogTemplate and to the TDlg constructor; that shared number
// is what pairs a layout with its class.
constexpr int kSoundcardDialog = 5500;
constexpr int kMidiDialog = 6000;
constexpr int kASIODialog = 5503;
constexpr int kASIORoutingDialog = 5505;
constexpr int kASIOClockDialog = 5506;

// ---- shared pieces

QSlider* AddSlider(QLayout& layout, int id)
{
    auto* slider = AddControl<QSlider>(layout, id);
    slider->setOrientation(Qt::Horizontal);
    return slider;
}

QPushButton* AddButton(QLayout& layout, int id, const char* text)
{
    auto* button = AddControl<QPushButton>(layout, id);
    button->setText(QString::fromUtf8(text));
    // Push buttons inside a QDialog are auto-default unless told otherwise, and Enter would then
    // press one of these, for instance Remove, in place of the dialog's closing button.
    button->setAutoDefault(false);
    return button;
}

// A display-only field beside its label.
void AddShownValue(QBoxLayout& layout, const char* label, int id)
{
    auto* row = new QHBoxLayout;
    layout.addLayout(row);
    AddLabel(*row, label);
    AddControl<QLineEdit>(*row, id)->setReadOnly(true);
}

// Replaces the whole content, so it can be called again on a filled menu. The selection is set
// last because it is an index into the entries just added.
void Fill(ICtrlerMenu& menu, const std::vector<TStr>& entries, int selected)
{
    menu.ResetContent();
    for (const TStr& entry : entries)
        menu.AddString(entry);
    menu.SetCurSel(selected);
}

TStr SamplesText(int frames) { return FormatStr("%d Samples", frames); }
// Integer division drops the remainder, so the text moves in steps of five: 23 / 5 * 5 is 4 * 5,
// shown as "20 ms".
TStr DelayText(int ms) { return FormatStr("%d ms", ms / 5 * 5); }

// ---------------------------------------------------------------- sound card

void BuildSoundcardDialog(QWidget& window)
{
    auto* layout = new QVBoxLayout(&window);
    // One call builds one direction. The output ids must be the input ids plus one, because
    // TSoundcardDlg computes them as 3740 + d, 3820 + d and 3620 + d.
    const auto port = [&](const char* group, const char* ahead, int list, int slider, int shown) {
        QVBoxLayout* box = AddGroup(*layout, group);
        AddControl<QComboBox>(*box, list);
        AddLabel(*box, ahead);
        auto* row = new QHBoxLayout;
        box->addLayout(row);
        AddSlider(*row, slider);
        AddControl<QLineEdit>(*row, shown)->setMaximumWidth(70);
    };
    port("In Port", "Record Ahead:", 3740, 3820, 3620);
    port("Out Port", "Play Ahead:", 3741, 3821, 3621);
    QVBoxLayout* tip = AddGroup(*layout, "Tip");
    AddLabel(*tip, "Reduce values for shorter delay. Increase values when clicks are heard.")->setWordWrap(true);
    AddCloseButtons(window, *layout, true);
}

// Passes port and delay choices to the driver the moment they are made and keeps no copy of the
// earlier values. Each array holds input at index 0 and output at 1, so a bool named output serves
// directly as the index.
class TSoundcardDlg : public TDlg {
public:
    TSoundcardDlg(IMultiMedia& driver, bool focusOutput)
        : TDlg(kSoundcardDialog), mDriver(driver), mFocusOutput(focusOutput)
    {
        for (int d = 0; d < 2; ++d) {
            const bool output = d == 1;
            // The handlers capture output by value; it is local to one pass of the loop and is
            // gone when the user makes a choice.
            mPorts[d] = QueryICtrlerMenu(NewCtrlerMenu(*this, 3740 + d, [this, output] { OnPortChosen(output); }));
            mDelays[d] = QueryICtrlerSlider(NewCtrlerSlider(*this, 3820 + d, [this, output] { OnDelayMoved(output); }));
            mShown[d] = QueryICtrlerEdit(NewCtrlerEdit(*this, 3620 + d));
        }
    }

    int OnInitDialog() override
    {
        mDriver.MeasuredOutDelay();   // starts a new measurement
        for (bool output : {false, true}) {
            const int d = output;
            mShown[d]->Enable(0);
            std::vector<TStr> names;
            for (int i = 0; i < PortCount(output); ++i)
                names.push_back(output ? mDriver.OutPortName(i) : mDriver.InPortName(i));
            // Menu position and port number are the same thing here: names are added in port order
            // from 0, Port() supplies the selection, and OnPortChosen passes the menu index
            // straight back to the driver.
            Fill(*mPorts[d], names, Port(output));
            // With port 0 in force the delay slider is disabled. OnPortChosen applies the same
            // rule after a change.
            mDelays[d]->Enable(Port(output) != 0);
            mDelays[d]->SetRange(TMultiMedia::kMinDelayMs, TMultiMedia::kMaxDelayMs, 5, 1);
            const int delay = output ? mDriver.GetOutDelay() : mDriver.GetInDelay();
            mDelays[d]->SetValue(delay);
            mShown[d]->SetText(DelayText(delay));
        }
        mPorts[mFocusOutput]->SetFocus();
        return 1;
    }

private:
    int PortCount(bool output) { return output ? mDriver.OutPortCount() : mDriver.InPortCount(); }
    int Port(bool output) { return output ? mDriver.OutPort() : mDriver.InPort(); }

    // A port that cannot be opened leaves the one in force shown.
    void OnPortChosen(bool output)
    {
        const int index = mPorts[output]->GetCurSel();
        if (!(output ? mDriver.SelectOutPort(index) : mDriver.SelectInPort(index)))
            mPorts[output]->SetCurSel(Port(output));
        // Asks the driver again instead of testing index, so that after a refused choice the
        // slider follows the port still in force.
        mDelays[output]->Enable(Port(output) != 0);
    }

    // The driver receives the slider value unrounded, while the field shows it rounded down by
    // DelayText: 23 is passed on as 23 and displayed as "20 ms".
    void OnDelayMoved(bool output)
    {
        const int ms = mDelays[output]->GetValue();
        output ? mDriver.SetOutDelay(ms) : mDriver.SetInDelay(ms);
        mShown[output]->SetText(DelayText(ms));
    }

    // Held by reference, so the driver must outlive the dialog.
    IMultiMedia& mDriver;
    bool mFocusOutput;
    ICtrlerMenu* mPorts[2] = {};
    ICtrlerSlider* mDelays[2] = {};
    ICtrlerEdit* mShown[2] = {};
};

// ---------------------------------------------------------------- MIDI

constexpr const char* kFilterLabels[TMidiSwitches::kKinds] = {"Poly AT",   "Control Change", "Program Change",
                                                               "Channel AT", "Pitchbend",      "SysEx, RealTime"};
// The check box ids form adjoining runs: through at 3660, six input filters at 3661 to 3666, six
// output filters at 3667 to 3672, then the channels from 3673. A seventh filter kind would run
// into the next range, so the bases would have to move with it.
constexpr int kChannelBoxes = 3673;
constexpr int kInputFilterBoxes = 3661;
constexpr int kOutputFilterBoxes = 3667;
constexpr int kThruBox = 3660;

void BuildMidiDialog(QWidget& window)
{
    auto* layout = new QVBoxLayout(&window);
    auto* ports = new QGridLayout;
    layout->addLayout(ports);
    // The grid has available ports on the left and installed ones on the right, inputs above
    // outputs. The list ids run 3780 to 3783 in that reading order, which List() relies on for its
    // index.
    const auto portList = [&](int row, int column, const char* title, int list, int insert, const char* button) {
        auto* group = new QGroupBox(QString::fromUtf8(title));
        ports->addWidget(group, row, column);
        auto* box = new QVBoxLayout(group);
        AddControl<QListWidget>(*box, list);
        if (insert)
            AddButton(*box, insert, button);
    };
    portList(0, 0, "Available Inports", 3780, 3580, "Insert");
    portList(0, 1, "Installed Inports", 3781, 3581, "Remove");
    portList(1, 0, "Available Outports", 3782, 3582, "Insert");
    portList(1, 1, "Installed Outports", 3783, 3583, "Remove");
    QGridLayout* channels = AddGroup<QGridLayout>(*layout, "MIDI Input Channels");
    for (int c = 0; c < TMidiSwitches::kChannels; ++c) {
        auto* box = new QCheckBox(QString::number(c + 1));
        SetControlId(*box, kChannelBoxes + c);
        // Eight boxes to a row: c = 9 carries the label 10 and lands in row 1, column 1.
        channels->addWidget(box, c / 8, c % 8);
    }
    auto* filters = new QHBoxLayout;
    layout->addLayout(filters);
    // std::pair deduces its types by value, so both titles become const char* and the two elements
    // share one type, which the braced list needs.
    for (const auto& [title, first] : {std::pair{"MIDI Input Filter", kInputFilterBoxes},
                                       std::pair{"MIDI Output Filter", kOutputFilterBoxes}}) {
        QGridLayout* group = AddGroup<QGridLayout>(*filters, title);
        for (int k = 0; k < TMidiSwitches::kKinds; ++k) {
            auto* box = new QCheckBox(QString::fromUtf8(kFilterLabels[k]));
            SetControlId(*box, first + k);
            // Two filters to a row: k = 3, "Channel AT", goes to row 1, column 1.
            group->addWidget(box, k / 2, k % 2);
        }
    }
    AddControl<QCheckBox>(*layout, kThruBox)->setText(QStringLiteral("MIDI Through"));
    AddCloseButtons(window, *layout, true);
}

// Changes take effect in two ways. Insert and Remove open and close ports at once, whereas the
// check boxes are merely collected and written to the device in OnOK. Leaving without OK therefore
// drops the switch changes but does not undo port changes in this class.
class TMidiSettingsDlg : public TDlg {
public:
    explicit TMidiSettingsDlg(TMultiMediaMidi& device) : TDlg(kMidiDialog), mDevice(device)
    {
        for (int l = 0; l < 4; ++l)
            mLists[l] = QueryICtrlerList(NewCtrlerList(*this, 3780 + l));
        RegisterCommand(3580, *this, [this] { Insert(false); });
        RegisterCommand(3581, *this, [this] { Remove(false); });
        RegisterCommand(3582, *this, [this] { Insert(true); });
        RegisterCommand(3583, *this, [this] { Remove(true); });
        for (int c = 0; c < TMidiSwitches::kChannels; ++c)
            mChannels[c] = Box(kChannelBoxes + c);
        for (int k = 0; k < TMidiSwitches::kKinds; ++k) {
            mInputFilters[k] = Box(kInputFilterBoxes + k);
            mOutputFilters[k] = Box(kOutputFilterBoxes + k);
        }
        mThru = Box(kThruBox);
    }

    int OnInitDialog() override
    {
        // Takes the name lookup as a callable, so one loop serves all four lists although each
        // uses a different device method.
        const auto fill = [](ICtrlerList& list, int count, auto name) {
            list.ResetContent();
            for (int i = 0; i < count; ++i)
                list.AddString(name(i));
        };
        TMultiMediaMidi& d = mDevice;
        fill(List(false, false), d.InDeviceCount(), [&](int i) { return d.InDeviceName(i); });
        fill(List(true, false), d.OutDeviceCount(), [&](int i) { return d.OutDeviceName(i); });
        fill(List(false, true), d.OpenInCount(), [&](int i) { return d.OpenInName(i); });
        fill(List(true, true), d.OpenOutCount(), [&](int i) { return d.OpenOutName(i); });
        // Kept as the state at opening: it sets the boxes below and is the basis OnOK hands to
        // WriteChanges.
        mOpened = TMidiSwitches::Read(mDevice);
        // Boxes count from 0 but the channel array from 1, so box 0 shows channel[1]. OnOK must
        // use the same shift.
        for (int c = 0; c < TMidiSwitches::kChannels; ++c)
            mChannels[c]->SetCheck(mOpened.channel[c + 1]);
        // Filter entries start at kFirstKind in the switch arrays, while boxes and labels start at
        // 0. OnOK applies the same offset.
        for (int k = 0; k < TMidiSwitches::kKinds; ++k) {
            mInputFilters[k]->SetCheck(mOpened.inputFilter[TMidiSwitches::kFirstKind + k]);
            mOutputFilters[k]->SetCheck(mOpened.outputFilter[TMidiSwitches::kFirstKind + k]);
        }
        mThru->SetCheck(mOpened.thru);
        return 1;
    }

    void OnOK() override
    {
        // Starting from a copy of the opened state means a field without a box here keeps the
        // value that was read.
        TMidiSwitches now = mOpened;
        for (int c = 0; c < TMidiSwitches::kChannels; ++c)
            now.channel[c + 1] = mChannels[c]->GetCheck() != 0;
        for (int k = 0; k < TMidiSwitches::kKinds; ++k) {
            now.inputFilter[TMidiSwitches::kFirstKind + k] = mInputFilters[k]->GetCheck() != 0;
            now.outputFilter[TMidiSwitches::kFirstKind + k] = mOutputFilters[k]->GetCheck() != 0;
        }
        now.thru = mThru->GetCheck() != 0;
        now.WriteChanges(mDevice, mOpened);
    }

private:
    ICtrlerBoolean* Box(int id) { return QueryICtrlerBoolean(NewCtrlerBoolean(*this, id, 0)); }
    // Available inputs 3780, installed inputs 3781, then the outputs.
    ICtrlerList& List(bool output, bool installed) { return *mLists[2 * output + installed]; }

    // The list holds names only, so the selected text is translated to a device id before
    // installing. An entry joins the installed list only on kOpened. Result 2 passes without an
    // entry or a message, and any other result brings up the message box. The available list stays
    // as it was in every case.
    void Insert(bool output)
    {
        ICtrlerList& available = List(output, false);
        const int selected = available.GetCurSel();
        // A negative index means no row is selected, so pressing the button then does nothing.
        if (selected < 0)
            return;
        const TStr name = available.GetText(selected);
        const int id = output ? mDevice.OutDeviceId(name) : mDevice.InDeviceId(name);
        const int result = output ? mDevice.InstallOutput(id) : mDevice.InstallInput(id);
        if (result == TMultiMediaMidi::kOpened)
            List(output, true).AddString(name);
        else if (result != 2)
            ShowMessageBox(MakeStr("Not Available, already in use by an other Application !"), name, kBoxOk);
    }

    // Finds the device id by name with the same lookup as Insert. The name has to be read before
    // the row is deleted, as it is the sole link from the row to the device.
    void Remove(bool output)
    {
        ICtrlerList& installed = List(output, true);
        const int selected = installed.GetCurSel();
        if (selected < 0)
            return;
        const TStr name = installed.GetText(selected);
        const int id = output ? mDevice.OutDeviceId(name) : mDevice.InDeviceId(name);
        output ? mDevice.CloseOutput(id) : mDevice.CloseInput(id);
        installed.DeleteString(selected);
    }

    TMultiMediaMidi& mDevice;
    // Switches as read in OnInitDialog. Inserting or removing ports does not refresh them.
    TMidiSwitches mOpened;
    ICtrlerList* mLists[4] = {};
    ICtrlerBoolean* mChannels[TMidiSwitches::kChannels] = {};
    ICtrlerBoolean* mInputFilters[TMidiSwitches::kKinds] = {};
    ICtrlerBoolean* mOutputFilters[TMidiSwitches::kKinds] = {};
    ICtrlerBoolean* mThru = nullptr;
};

// ---------------------------------------------------------------- low-latency settings

void BuildASIODialog(QWidget& window)
{
    auto* layout = new QVBoxLayout(&window);
    QVBoxLayout* driver = AddGroup(*layout, "JACK Server");
    // Ids such as 3740, 3820 and 3580 recur in other dialogs. Controllers are attached through
    // their own dialog, so an id has to be unique within one window, not across them all.
    AddControl<QComboBox>(*driver, 3740);
    AddButton(*driver, 3580, "Open Control Panel");
    auto* clock = new QHBoxLayout;
    layout->addLayout(clock);
    AddLabel(*clock, "Clock:");
    AddControl<QComboBox>(*clock, 3741);
    AddSlider(*layout, 3820);
    AddShownValue(*layout, "Buffersize:", 3609);
    AddLabel(*layout, "Reduce value for shorter delay.")->setAlignment(Qt::AlignCenter);
    AddLabel(*layout, "Increase value when clicks are heard.")->setAlignment(Qt::AlignCenter);
    auto* minimum = new QHBoxLayout;
    layout->addLayout(minimum);
    AddLabel(*minimum, "The driver recommends ");
    AddControl<QLineEdit>(*minimum, 3621)->setReadOnly(true);
    AddLabel(*minimum, "as the minimum buffer size.");
    AddCloseButtons(window, *layout, true);
}

// Settings window that also listens to the driver: through IASIOPrp the driver side can call
// Refresh while the window exists. Edits go through mEdit, and what is displayed is read back from
// the driver, so the controls show what is in force rather than what was asked for.
class TASIOPrp : public TDlg, public IASIOPrp {
public:
    explicit TASIOPrp(IASIO& driver) : TDlg(kASIODialog), mEdit(driver)
    {
        mDrivers = QueryICtrlerMenu(NewCtrlerMenu(*this, 3740, [this] { OnDriverChanged(); }));
        mClocks = QueryICtrlerMenu(NewCtrlerMenu(*this, 3741, [this] { OnClockChanged(); }));
        mSize = QueryICtrlerSlider(NewCtrlerSlider(*this, 3820, [this] { OnBufferSizeChanged(); }));
        mSizeText = QueryICtrlerEdit(NewCtrlerEdit(*this, 3609));
        mMinimumText = QueryICtrlerEdit(NewCtrlerEdit(*this, 3621));
        RegisterCommand(3580, *this, [this] { mEdit.Driver().ShowControlPanel(); });
        // Registered last, once all the controller pointers that Refresh uses have been assigned.
        driver.SetSettingsListener(this);
    }
    // Without this the driver would keep a pointer to a destroyed dialog. Every way out of
    // RunASIOSettingsDialog passes through here, since the dialog is a local object.
    ~TASIOPrp() override { mEdit.Driver().SetSettingsListener(nullptr); }

    int OnInitDialog() override
    {
        mSizeText->Enable(0);
        mMinimumText->Enable(0);
        IASIO& driver = mEdit.Driver();
        // JACK has no settings window of its own.
        if (QWidget* panel = DialogWindow() ? FindControl(*DialogWindow(), 3580) : nullptr)
            panel->setEnabled(driver.HasControlPanel());
        std::vector<TStr> names;
        for (int i = 0; i < driver.GetDriverCount(); ++i)
            names.push_back(driver.GetDriverName(i));
        Fill(*mDrivers, names, driver.GetDriverIndex());
        // Fills everything that depends on the driver: clocks, slider range, recommended minimum
        // and buffer size.
        Refresh(true);
        return 1;
    }

    // Choices act while the dialog is open, so Cancel has something to undo, and OK needs no
    // handler in this class.
    void OnCancel() override { mEdit.Restore(); }

    // A full refresh rebuilds what belongs to a particular driver: the clock menu, the slider
    // limits and the recommended minimum. Otherwise just the buffer size is updated, in both
    // slider and text.
    void Refresh(bool full) override
    {
        IASIO& driver = mEdit.Driver();
        if (full) {
            FillClocks();
            // The range comes before SetValue below, so that the new size is placed on the new
            // driver's scale and not on the previous one's.
            mSize->SetRange(mEdit.SmallestSize(), mEdit.LargestSize(), TASIOSettingsEdit::kSizeStep, kNoLimit);
            mMinimumText->SetText(SamplesText(driver.GetDriverInfo().minimumSize));
        }
        mSize->SetValue(driver.GetBufferSize());
        mSizeText->SetText(SamplesText(driver.GetBufferSize()));
    }

private:
    void FillClocks() { Fill(*mClocks, mEdit.ClockNames(), mEdit.Driver().GetClockIndex()); }

    // Another driver brings its own clocks and size limits, hence the full refresh.
    void OnDriverChanged()
    {
        mEdit.ChooseDriver(mDrivers->GetCurSel());
        Refresh(true);
    }
    // Filled again, so that a fallback to the driver's own clock shows.
    void OnClockChanged()
    {
        mEdit.ChooseClock(mClocks->GetCurSel());
        FillClocks();
    }
    void OnBufferSizeChanged()
    {
        // On true, the slider is set back to the size the driver reports, which may differ from
        // the position it was dragged to. On false, the display is left alone.
        if (mEdit.ChooseBufferSize(mSize->GetValue()))
            Refresh(false);
    }

    TASIOSettingsEdit mEdit;
    ICtrlerMenu* mDrivers = nullptr;
    ICtrlerMenu* mClocks = nullptr;
    ICtrlerSlider* mSize = nullptr;
    ICtrlerEdit* mSizeText = nullptr;
    ICtrlerEdit* mMinimumText = nullptr;
};

void BuildASIOClockDialog(QWidget& window)
{
    auto* layout = new QVBoxLayout(&window);
    QHBoxLayout* group = AddGroup<QHBoxLayout>(*layout, "Please enter the external clock rate");
    AddControl<QLineEdit>(*group, 3620);
    AddLabel(*group, "Hz");
    AddCloseButtons(window, *layout, false);
}

// The rate is read however the dialog ends: OK and Escape alike.
class TASIOClockDlg : public TDlg {
public:
    TASIOClockDlg() : TDlg(kASIOClockDialog) { mField = QueryICtrlerEdit(NewCtrlerEdit(*this, 3620)); }

    int OnInitDialog() override
    {
        // The field starts empty, so no earlier rate is offered.
        mField->SetText(TStr());
        return 1;
    }
    void OnOK() override { ReadRate(); }
    void OnCancel() override { ReadRate(); }
    float Rate() const { return mRate; }

private:
    // Both ways of closing come through here, so Rate() reflects the text at the moment of
    // closing.
    void ReadRate() { mRate = ParseClockRate(mField->GetText()); }

    ICtrlerEdit* mField = nullptr;
    // Stays 0 until the dialog has been closed through one of its two handlers.
    float mRate = 0;
};

// ---------------------------------------------------------------- low-latency routing

constexpr int kRoutedChannels = TASIORouting::kEngineChannels;
// Input menus take the ids from 3740 and output menus those from 3756. The gap of 16 is the upper
// limit for kRoutedChannels; with more, the two ranges would overlap.
constexpr int kFirstInputList = 3740;
constexpr int kFirstOutputList = 3756;

void BuildASIORoutingDialog(QWidget& window)
{
    auto* layout = new QVBoxLayout(&window);
    auto* sides = new QHBoxLayout;
    layout->addLayout(sides);
    for (const bool input : {true, false}) {
        QGridLayout* group = AddGroup<QGridLayout>(*sides, input ? "Audio In" : "Audio Out");
        for (int n = 0; n < kRoutedChannels; ++n) {
            // Eight channels to a block, each block using one column for numbers and one for
            // menus. For n = 11 the label 12 goes to row 3, column 2, and its menu to column 3.
            const int column = n / 8 * 2;
            group->addWidget(new QLabel(QString::number(n + 1)), n % 8, column);
            auto* list = new QComboBox;
            SetControlId(*list, (input ? kFirstInputList : kFirstOutputList) + n);
            group->addWidget(list, n % 8, column + 1);
        }
        auto* buttons = new QHBoxLayout;
        // Row 8 lies just below the eight channel rows (0 to 7), and the span of 4 covers both
        // blocks.
        group->addLayout(buttons, 8, 0, 1, 4);
        AddButton(*buttons, input ? 3580 : 3582, "Default");
        AddButton(*buttons, input ? 3581 : 3583, "All Off");
    }
    for (const char* line : {"The names which appear in the menus of this window are the physical ports of the JACK server,",
                             "in the server's order. When the driver opens, every engine channel routed to one of them is",
                             "connected to that port (unless the ports were connected otherwise in this run)."})
        AddLabel(*layout, line);
    AddCloseButtons(window, *layout, true);
}

// Routes engine channels to ports, one menu per channel and direction. The first index of mLists
// is 0 for input and 1 for output, which is why the methods write mLists[!input]. TASIORouting
// makes the changes; the menus are then set from its entries.
class TASIORoutDlg : public TDlg, public IASIORoutDlg {
public:
    explicit TASIORoutDlg(TASIO& driver) : TDlg(kASIORoutingDialog), mDriver(driver), mRouting(driver)
    {
        for (int side = 0; side < 2; ++side)
            for (int n = 0; n < kRoutedChannels; ++n) {
                const bool input = side == 0;
                const int id = (input ? kFirstInputList : kFirstOutputList) + n;
                mLists[side][n] = QueryICtrlerMenu(NewCtrlerMenu(*this, id, [this, input, n] { OnChanged(input, n); }));
            }
        for (const bool input : {true, false}) {
            // These buttons alter routes but not the port names, so updating the selections is
            // enough and the menus need no refill.
            RegisterCommand(input ? 3580 : 3582, *this, [this, input] {
                mRouting.RouteDefault(input);
                ShowSelections();
            });
            RegisterCommand(input ? 3581 : 3583, *this, [this, input] {
                mRouting.RouteNone(input);
                ShowSelections();
            });
        }
        // Comes after the loop that creates the menus, because Refresh dereferences every pointer
        // in mLists.
        driver.SetRoutingListener(this);
    }
    // Ends the driver's hold on this dialog before the object is gone.
    ~TASIORoutDlg() override { mDriver.SetRoutingListener(nullptr); }

    int OnInitDialog() override
    {
        Refresh();
        return 1;
    }
    void OnCancel() override { mRouting.Restore(); }

    // Runs at opening and whenever the listener interface is called, since the names may then have
    // changed. Menus at or beyond RoutableCount are disabled and not filled.
    void Refresh() override
    {
        for (const bool input : {true, false}) {
            std::vector<TStr> entries = mRouting.ChannelNames(input);
            // "Off" follows the port names, so its index equals their number: with four ports, 0
            // to 3 are ports and 4 is "Off". Menu indexes are exchanged with mRouting unchanged,
            // so the position of this entry matters.
            entries.push_back(MakeStr("Off"));
            for (int n = 0; n < kRoutedChannels; ++n) {
                ICtrlerMenu& list = *mLists[!input][n];
                const bool routable = n < mRouting.RoutableCount(input);
                if (routable)
                    Fill(list, entries, mRouting.Entry(input, n));
                list.Enable(routable);
            }
        }
    }

private:
    void OnChanged(bool input, int n)
    {
        // The raw menu index is passed on, "Off" included. All selections are redrawn when Choose
        // returns true.
        if (mRouting.Choose(input, n, mLists[!input][n]->GetCurSel()))
            ShowSelections();
    }
    // Another channel may have lost its route in the same step.
    void ShowSelections()
    {
        // Stops at RoutableCount, matching Refresh: the menus beyond it are not filled there.
        for (const bool input : {true, false})
            for (int n = 0; n < mRouting.RoutableCount(input); ++n)
                mLists[!input][n]->SetCurSel(mRouting.Entry(input, n));
    }

    TASIO& mDriver;
    TASIORouting mRouting;
    ICtrlerMenu* mLists[2][kRoutedChannels] = {};
};

// The lambda runs once, as this constant is initialized, and registers the five layouts. A new
// dialog needs a line here with the id its class gives to TDlg.
const bool kDeviceDialogTemplates = [] {
    RegisterDialogTemplate(kSoundcardDialog, MakeStr("ALSA Properties"), BuildSoundcardDialog);
    RegisterDialogTemplate(kMidiDialog, MakeStr("MIDI Settings"), BuildMidiDialog);
    RegisterDialogTemplate(kASIODialog, MakeStr("JACK Properties"), BuildASIODialog);
    RegisterDialogTemplate(kASIOClockDialog, MakeStr("JACK Clockrate"), BuildASIOClockDialog);
    RegisterDialogTemplate(kASIORoutingDialog, MakeStr("JACK Routing"), BuildASIORoutingDialog);
    return true;
}();

} // namespace

void RunSoundcardDialog(IMultiMedia& driver, bool focusOutput)
{
    TSoundcardDlg dialog(driver, focusOutput);
    dialog.DoModal();
}

// The listener registration lasts exactly as long as this call, because the dialog's constructor
// sets it and its destructor clears it.
void RunASIOSettingsDialog(IASIO& driver)
{
    TASIOPrp dialog(driver);
    dialog.DoModal();
}

void RunASIORoutingDialog(TASIO& driver)
{
    TASIORoutDlg dialog(driver);
    dialog.DoModal();
}

// The unused driver parameter is there so the function fits the callback slot filled in
// InstallDeviceDialogs. The rate is fetched after DoModal has returned, when a closing handler has
// stored it.
float AskASIOClockRate(IASIO&)
{
    TASIOClockDlg dialog;
    dialog.DoModal();
    return dialog.Rate();
}

// A dynamic_cast of a null pointer gives null, so no device at all answers false, just like a
// device of another class.
bool HasMidiSettingsDialog(IMidiInOut* device) { return dynamic_cast<TMultiMediaMidi*>(device) != nullptr; }

// Does nothing for a null pointer or for a device that is not a TMultiMediaMidi, so it can be
// called without asking HasMidiSettingsDialog first.
void RunMidiSettingsDialog(IMidiInOut* device)
{
    if (auto* midi = dynamic_cast<TMultiMediaMidi*>(device)) {
        TMidiSettingsDlg dialog(*midi);
        dialog.DoModal();
    }
}

// Connects the dialogs to the two audio driver kinds, and must run before the driver layer asks
// for a window. Mentioning kDeviceDialogTemplates marks it as used, and a call to this function
// makes the linker keep this object file, and with it the registrations, when it comes from a
// static library.
void InstallDeviceDialogs()
{
    (void)kDeviceDialogTemplates;
    TDriverDialogs alsa;
    // The int becomes a real bool through != 0, which matters because the dialog uses it as an
    // array index: 2 turns into 1. A driver that is not an IMultiMedia is ignored.
    alsa.settings = [](IAudioInOut& driver, int focusOutput) {
        if (auto* multimedia = dynamic_cast<IMultiMedia*>(&driver))
            RunSoundcardDialog(*multimedia, focusOutput != 0);
    };
    SetDriverDialogs(kAudioMultiMedia, alsa);
    TDriverDialogs jack;
    // The focus argument is dropped, as the JACK window has no separate input and output parts.
    jack.settings = [](IAudioInOut& driver, int) {
        if (auto* asio = dynamic_cast<IASIO*>(&driver))
            RunASIOSettingsDialog(*asio);
    };
    // Nothing to route while no driver is loaded.
    jack.routing = [](IAudioInOut& driver) {
        // Casts to the concrete TASIO, which the routing dialog needs, instead of the IASIO
        // interface used above. The null test comes first so that IsLoaded is not called on a
        // failed cast.
        if (auto* asio = dynamic_cast<TASIO*>(&driver); asio && asio->IsLoaded())
            RunASIORoutingDialog(*asio);
    };
    SetDriverDialogs(kAudioASIO, jack);
    SetASIODialogs({&AskASIOClockRate});
}

} // namespace qv
