// The "Function" pages of panel controls and MIDI modules.
#include "base/message.h"
#include "engine/controls.h"
#include "frame/ctrler.h"
#include "model/modules/smodul.h"
#include "pages/modpages.h"
#include "pages/modprp.h"

namespace qv {

using S = TPageSlot;
using K = TControlKind;

// The constant is edited through the minimum slot, as this form has no other value row, and the
// group title stands in for the row's caption. Like the other forms outside the unnamed namespace,
// it is used from createmodprp.cpp, so it has to be declared extern before this definition: a
// const at namespace scope is otherwise local to its file.
const TPageForm kConstantPrp{7319, "Function", {Slot(S::LabelEdit, "Label"), Group("Constant Value"), Slot(S::MinEdit)}};

// A Group heads the slots after it, up to the next Group. The bars in a switch caption separate
// its choices, so the MIDI kind switch offers two here. Which value a row edits is fixed by its
// slot and not by its caption: the same slot carries different captions on other forms.
const TPageForm kFaderPrp{7301,
                          "Function",
                          {
                              Slot(S::LabelEdit, "Label"),
                              Group("MIDI"),
                              Slot(S::MidiNumberCounter, "Controller/Note No."),
                              Slot(S::RemoteCheck, "Remote"),
                              Slot(S::MidiKindSwitch, "Controller|Poly Aftertouch"),
                              Slot(S::PanelToMidiCheck, "Panel to MIDI"),
                              Slot(S::RemoteToMidiCheck, "Remote to MIDI"),
                              Slot(S::SoftTakeoverCheck, "Soft Takeover"),
                              Slot(S::IncrementalCheck, "Incremental"),
                              Slot(S::SnapIsolateCheck, "Snap Isolate"),
                              Group("Id for Snapshot Files"),
                              Slot(S::SnapshotIdCounter, "Id"),
                              Group("Range"),
                              Slot(S::MaxEdit, "Max"),
                              Slot(S::MinEdit, "Min"),
                              Slot(S::StepSizeEdit, "Stepsize"),
                              Slot(S::NumStepsCounter, "Num Steps"),
                              Slot(S::MouseResoCounter, "Mouse Reso."),
                          }};

// A button takes MidiKindNoteSwitch, a slot of its own with three choices, where the fader has the
// two of MidiKindSwitch. Its on and off values are edited through the maximum and minimum slots.
// There are no rows for steps, mouse resolution, soft takeover or incremental mode.
const TPageForm kButtonPrp{7302,
                           "Function",
                           {
                               Slot(S::LabelEdit, "Label"),
                               Group("MIDI"),
                               Slot(S::MidiNumberCounter, "Controller/Note No."),
                               Slot(S::RemoteCheck, "Remote"),
                               Slot(S::MidiKindNoteSwitch, "Controller|Poly Aftertouch|Note On/Off"),
                               Slot(S::PanelToMidiCheck, "Panel to MIDI"),
                               Slot(S::RemoteToMidiCheck, "Remote to MIDI"),
                               Slot(S::SnapIsolateCheck, "Snap Isolate"),
                               Group("Id for Snapshot Files"),
                               Slot(S::SnapshotIdCounter, "Id"),
                               Group("Range / Mode"),
                               Slot(S::MaxEdit, "On Value"),
                               Slot(S::MinEdit, "Off Value"),
                               Slot(S::ButtonModeSwitch, "Trigger|Gate|Toggle"),
                           }};

// This has the fader's MIDI rows less soft takeover and incremental, and no range group, so a
// switch offers no minimum or maximum here. CreateModPrp picks this form by category and not by
// type number.
const TPageForm kSwitchPrp{7303,
                           "Function",
                           {
                               Slot(S::LabelEdit, "Label"),
                               Group("MIDI"),
                               Slot(S::MidiNumberCounter, "Controller/Note No."),
                               Slot(S::RemoteCheck, "Remote"),
                               Slot(S::MidiKindSwitch, "Controller|Poly Aftertouch"),
                               Slot(S::PanelToMidiCheck, "Panel to MIDI"),
                               Slot(S::RemoteToMidiCheck, "Remote to MIDI"),
                               Slot(S::SnapIsolateCheck, "Snap Isolate"),
                               Group("Id for snapshot files"),
                               Slot(S::SnapshotIdCounter, "Id"),
                           }};

// Five module types share this form, lamps and level meters among them, which is why the note
// about dB speaks of level displays only.
const TPageForm kLampPrp{7305,
                         "Function",
                         {Slot(S::LabelEdit, "Label"), Group("Range"), Slot(S::MinEdit, "Min"), Slot(S::MaxEdit, "Max"),
                          Note("(dB) for Level displays")}};

// Shared by the on and off velocity, gate, note pitch and poly aftertouch sources, so a row added
// here shows up for all five.
const TPageForm kMidiPolyPrp{7308,
                             "Function",
                             {Slot(S::LabelEdit, "Label"), Group("Note Range"), Slot(S::UpperLimitCounter, "Upper Limit"),
                              Slot(S::LowerLimitCounter, "Lower Limit"), Group("Status"), Slot(S::MonoCheck, "Mono"),
                              Group("Output Range"), Slot(S::MaxEdit, "Max"), Slot(S::MinEdit, "Min")}};

// Adds a single note number to the two limits. It sits in MidiNumberCounter, the slot that other
// forms caption as a controller number.
const TPageForm kSelNoteGatePrp{7310,
                                "Function",
                                {Slot(S::LabelEdit, "Label"), Group("Note Range"),
                                 Slot(S::UpperLimitCounter, "Upper Limit"), Slot(S::LowerLimitCounter, "Lower Limit"),
                                 Slot(S::MidiNumberCounter, "Note No."), Group("Output Range"), Slot(S::MaxEdit, "Max"),
                                 Slot(S::MinEdit, "Min")}};

// The rows of kMidiPolyPrp without the mono box, for kSTGate, kChannelAftertouch and
// kProgramChange.
const TPageForm kMidiCaStgPrp{7309,
                              "Function",
                              {Slot(S::LabelEdit, "Label"), Group("Note Range"),
                               Slot(S::UpperLimitCounter, "Upper Limit"), Slot(S::LowerLimitCounter, "Lower Limit"),
                               Group("Output Range"), Slot(S::MaxEdit, "Max"), Slot(S::MinEdit, "Min")}};

// Used in both directions: by the pitch bend source and by the pitch bend, program and channel
// aftertouch outputs. A change made for one of them reaches the other three.
const TPageForm kMidiPitchbendPrp{
    7311, "Function", {Slot(S::LabelEdit, "Label"), Group("Output Range"), Slot(S::MaxEdit, "Max"), Slot(S::MinEdit, "Min")}};

// Controllers, selected poly aftertouch, RPN and NRPN sources share the one number row, hence its
// double caption.
const TPageForm kCtrlSelATPrp{7312,
                              "Function",
                              {Slot(S::LabelEdit, "Label"), Group("Note Range"),
                               Slot(S::UpperLimitCounter, "Upper Limit"), Slot(S::LowerLimitCounter, "Lower Limit"),
                               Group("MIDI"), Slot(S::MidiNumberCounter, "Controller / Note"),
                               Slot(S::SoftTakeoverCheck, "Soft Takeover"), Slot(S::SnapIsolateCheck, "Snap Isolate"),
                               Group("Output Range"), Slot(S::MaxEdit, "Max"), Slot(S::MinEdit, "Min"),
                               Slot(S::StepSizeEdit, "Stepsize")}};

// With no range to set, the minimum slot carries the single output value, as it does in
// kMidiClockPrp and kConstantPrp.
const TPageForm kMidiSyncPrp{7314,
                             "Function",
                             {Slot(S::LabelEdit, "Label"), Slot(S::MinEdit, "Output Value"), Slot(S::RateMenu, "Rate"),
                              Slot(S::DurationMenu, "Duration")}};

const TPageForm kMidiClockPrp{7315, "Function", {Slot(S::LabelEdit, "Label"), Slot(S::MinEdit, "Output Value")}};

// For the controller output. The number is in the same slot that kETMPolyATPrp captions as a note
// number.
const TPageForm kETMCtrlPrp{7317,
                            "Function",
                            {Slot(S::LabelEdit, "Label"), Slot(S::MidiNumberCounter, "Controller No."),
                             Group("Range"), Slot(S::MaxEdit, "Max"), Slot(S::MinEdit, "Min")}};

const TPageForm kETMPolyATPrp{7318,
                              "Function",
                              {Slot(S::LabelEdit, "Label"), Slot(S::MidiNumberCounter, "Note Number"), Group("Range"),
                               Slot(S::MaxEdit, "Max"), Slot(S::MinEdit, "Min")}};

// The note output has a mono box where the other two output forms have their number row.
const TPageForm kETMNotePrp{7316,
                            "Function",
                            {Slot(S::LabelEdit, "Label"), Slot(S::MonoCheck, "Mono"), Group("Range"),
                             Slot(S::MaxEdit, "Max"), Slot(S::MinEdit, "Min")}};

namespace {

// X uses the ordinary range slots and Y the slots with a Y in their names, so equal captions such
// as "Max" are told apart only by slot and group. The two Own rows have no slot: their ids 3624
// and 3625 must match those bound in the constructor of TXYPrp. The ids need to be unique on this
// page only, as the instrument pages use the same numbers for other controls.
const TPageForm kXYPrp{7336,
                       "Function",
                       {
                           Slot(S::LabelEdit, "Label"),
                           Own(K::Edit, 3624, "X:"),
                           Own(K::Edit, 3625, "Y:"),
                           Group("Status"),
                           Slot(S::AlwaysActiveCheck, "Always Active"),
                           Slot(S::MonoCheck, "Mono"),
                           Slot(S::MuteCheck, "Mute"),
                           Group("X"),
                           Slot(S::MaxEdit, "Max"),
                           Slot(S::MinEdit, "Min"),
                           Slot(S::StepSizeEdit, "Stepsize"),
                           Slot(S::NumStepsCounter, "Num Steps"),
                           Slot(S::MouseResoCounter, "Mouse Reso."),
                           Group("Y"),
                           Slot(S::MaxYEdit, "Max"),
                           Slot(S::MinYEdit, "Min"),
                           Slot(S::StepSizeYEdit, "Stepsize"),
                           Slot(S::NumStepsYCounter, "Num Steps"),
                           Slot(S::MouseResoYCounter, "Mouse Reso."),
                           Group("MIDI"),
                           Slot(S::RemoteCheck, "Remote"),
                           Slot(S::MidiKindSwitch, "Controller|Poly Aftertouch"),
                           Slot(S::PanelToMidiCheck, "Panel to MIDI"),
                           Slot(S::RemoteToMidiCheck, "Remote to MIDI"),
                           Slot(S::SoftTakeoverCheck, "Soft Takeover"),
                           Slot(S::IncrementalCheck, "Incremental"),
                           Slot(S::SnapIsolateCheck, "Snap Isolate"),
                           Slot(S::MidiNumberCounter, "Controller X"),
                           // The Y axis has no controller of its own.
                           Disabled(3631, "Controller Y"),
                           Group("Id for Snapshot Files"),
                           Slot(S::SnapshotIdCounter, "Id"),
                       }};

// The XY pad's page: the axis labels, and a new range rescales the pad.
class TXYPrp : public TModPrp {
public:
    // The base class gets the form with its Slot rows, which leaves the two Own rows to be bound
    // here by id.
    explicit TXYPrp(TSModul* module) : TModPrp(module, kXYPrp)
    {
        // Each label reports to a handler that writes it straight to the view parameters, so Apply
        // below has no code for the labels.
        mpXLabelEdit = NewEdit(3624, Handler(&TXYPrp::OnXLabelChanged));
        mpYLabelEdit = NewEdit(3625, Handler(&TXYPrp::OnYLabelChanged));
    }

    // Fills the labels and leaves the other values to the base class, whose result is returned.
    // Without XY view parameters the labels stay as they are, but the rest of the page is still
    // refreshed.
    int Refresh() override
    {
        if (TXYViewParams* xy = Params()) {
            // The guard lives to the end of this block, so it covers the two label texts and is
            // gone before the base class refreshes.
            TFilling filling(*this);
            mpXLabelEdit->SetText(xy->mXLabel);
            mpYLabelEdit->SetText(xy->mYLabel);
        }
        // The mouse resolution follows the pad's size.
        for (ICtrlerCnt* reso : {mpMouseResoCounter, mpMouseResoYCounter})
            reso->SetReadOnly(1);
        return TModPrp::Refresh();
    }

    // The order matters: the base class applies the edited values to the module, the pad is
    // rescaled from the range the module then has, and the page is filled again to show the
    // result.
    void Apply() override
    {
        if (!mpModule)
            return;
        TModPrp::Apply();
        // GetRange reads the module, so rescaling ahead of the base Apply would use the old range.
        if (TXYViewParams* xy = Params())
            xy->UpdateScale(GetRange(*mpModule));
        Refresh();
    }

private:
    // Null when the page has no module or its view parameters are of another kind. A dynamic_cast
    // of a null pointer gives null too, so callers need just this one check.
    TXYViewParams* Params() const
    {
        return mpModule ? dynamic_cast<TXYViewParams*>(mpModule->mpViewParams.get()) : nullptr;
    }
    // Serves both axes: the pointer to member says which label to write and the edit supplies the
    // text.
    void SetAxisLabel(TStr TXYViewParams::*label, ICtrlerEdit& edit)
    {
        // An unmodified edit stops here, ahead of CommitUndo, so it records no undo step.
        if (TXYViewParams* xy = Params(); xy && edit.IsModified()) {
            // This comes before the assignment, while the old label is still in place to be
            // recorded.
            CommitUndo();
            xy->*label = edit.GetText();
            xy->Invalidate(TCtrlViewParams::kPartText);
        }
    }
    void OnXLabelChanged() { SetAxisLabel(&TXYViewParams::mXLabel, *mpXLabelEdit); }
    void OnYLabelChanged() { SetAxisLabel(&TXYViewParams::mYLabel, *mpYLabelEdit); }

    ICtrlerEdit* mpXLabelEdit;
    ICtrlerEdit* mpYLabelEdit;
};

} // namespace

// TXYPrp is in the unnamed namespace, so other files can create the page only through this
// function.
IModPrp* NewXYPrp(TSModul* module) { return NewObject<TXYPrp>(module); }

// For pages that need no behaviour beyond the base class: the form alone makes them differ.
IModPrp* NewPlainPrp(TSModul* module, const TPageForm& form) { return NewObject<TModPrp>(module, form); }

} // namespace qv
