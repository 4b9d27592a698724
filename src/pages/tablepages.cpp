/*
 * Builds the function, table, appearance and grid pages of a table module. Each constructor
 * creates controls under the ids of its form, Refresh copies the model into them, and handlers or
 * Apply write changes back. Edits made here call CommitUndo before touching the attached table or
 * the settings, and mostly end in a refresh so that the controls show what the model accepted. The
 * table itself can be shared by several modules, so changes to its content are announced to all
 * its users, while view settings are reached through the module's own TArrayViewParams.
 */
#include "pages/tablepages.h"

#include "base/message.h"
#include "frame/ctrler.h"
#include "model/files/ensfile_types.h"
#include "model/modules/smodul.h"
#include "model/modules/table.h"
#include "model/modules/units.h"
#include "model/modules/viewparams.h"
#include "pages/modprp.h"

#include <array>
#include <memory>

namespace qv {

namespace {

using S = TPageSlot;
using K = TControlKind;

// Null stands both for no module and for a module whose view settings are of another type, so
// callers need only one test before they use the result.
TArrayViewParams* TableViewParams(TSModul* module)
{
    return module ? dynamic_cast<TArrayViewParams*>(&ViewParamsFor(*module)) : nullptr;
}

// The table display draws itself whole at its next drawing.
void RedrawTableDisplay(TSModul& module)
{
    // A module without a table view is passed over silently.
    if (TArrayViewParams* params = TableViewParams(&module))
        params->ContentChanged();
}

// ---------------------------------------------------------------- function page

constexpr int kInterpolationMenu = 3760;
constexpr int kClipMenu = 3761;
constexpr int kBackupCheck = 3670;

// The ids here must be the ones the constructor below hands to NewMenu and NewCheck. The label,
// mono and mute rows are slots, for which this class creates no controls of its own.
const TPageForm kArrayModForm{7338,
                              "Function",
                              {Slot(S::LabelEdit, "Label"), Group("Status"), Slot(S::MonoCheck, "Mono"),
                               Slot(S::MuteCheck, "Mute"), Group("Table"), Own(K::Combo, kInterpolationMenu, "Interpolation"),
                               Own(K::Combo, kClipMenu, "Clip/Wrap XY"),
                               Own(K::Check, kBackupCheck, "Backup Data With Module")}};

// Its own three controls write at once through their handlers; the slot rows are left to the base
// class's Refresh and Apply.
class TArrayModPrp : public TModPrp {
public:
    explicit TArrayModPrp(TSModul* module) : TModPrp(module, kArrayModForm)
    {
        mpInterpolationMenu = NewMenu(kInterpolationMenu, Handler(&TArrayModPrp::OnInterpolationChanged));
        mpClipMenu = NewMenu(kClipMenu, Handler(&TArrayModPrp::OnClipChanged));
        mpBackupCheck = NewCheck(kBackupCheck, 0, Handler(&TArrayModPrp::OnBackupChanged));
    }

    int Refresh() override
    {
        if (!TModPrp::Refresh())
            return 0;
        TArrayModParams* settings = Settings();
        // Without table settings the page still counts as refreshed, because the base has already
        // filled its rows; the menus and the box just stay as they are.
        if (!settings)
            return 1;
        // Lives to the end of the function, so every control set below is set while the filling is
        // in force.
        TFilling filling(*this);
        mpBackupCheck->SetCheck(settings->GetBackup());
        mpInterpolationMenu->Enable(1);
        mpClipMenu->Enable(1);
        // The position in the list is the stored value, in both directions: picking "Y" gives
        // position 2, and OnInterpolationChanged stores 2. Reordering the entries would change the
        // meaning of stored settings. The clip menu works the same way, with 0 for "Wrap" and 1
        // for "Clip".
        FillMenu(*mpInterpolationMenu, {"None", "X", "Y", "XY"}, settings->GetInterpolation());
        FillMenu(*mpClipMenu, {"Wrap", "Clip"}, settings->GetClip());
        return 1;
    }

    void Apply() override
    {
        if (!mpModule)
            return;
        // Must come before the base writes its fields, so that the undo step is taken ahead of the
        // change.
        CommitUndo();
        TModPrp::Apply();
        RedrawTableDisplay(*mpModule);
        Refresh();
    }

private:
    // A borrowed pointer; the module keeps the settings. Null without a module or without
    // settings.
    TArrayModParams* Settings() const { return mpModule ? mpModule->mpTableParams.get() : nullptr; }
    // Stores a choice of the page and has the engine read the table anew.
    template <typename F> void Store(F store)
    {
        if (TArrayModParams* settings = Settings()) {
            // Inside the test, so a module without settings gets no empty undo step.
            CommitUndo();
            store(*settings);
            ApplyTableOnOwner(mpModule);
        }
        Refresh();
    }
    void OnInterpolationChanged()
    {
        // A negative position means that no entry is selected, and then nothing is stored or
        // refreshed.
        if (const int mode = mpInterpolationMenu->GetCurSel(); mode >= 0)
            Store([mode](TArrayModParams& s) { s.SetInterpolation(mode); });
    }
    void OnClipChanged()
    {
        if (const int clip = mpClipMenu->GetCurSel(); clip >= 0)
            Store([clip](TArrayModParams& s) { s.SetClip(clip); });
    }
    void OnBackupChanged()
    {
        // Does not go through Store: the choice is recorded for undo, but the engine is not told
        // to read the table anew.
        if (TArrayModParams* settings = Settings()) {
            CommitUndo();
            settings->SetBackup(mpBackupCheck->GetCheck());
        }
        Refresh();
    }

    ICtrlerMenu* mpInterpolationMenu;
    ICtrlerMenu* mpClipMenu;
    ICtrlerBoolean* mpBackupCheck;
};

// ---------------------------------------------------------------- table page

enum : int {
    kNameEdit = 3630,
    kLoadButton = 3590,
    kSaveButton = 3591,
    kApplyButton = 3592,
    kNewButton = 3593,
    kClientsField = 3639,
    kColumnsEdit = 3631,
    kRowsEdit = 3632,
    kMaxEdit = 3640,
    kMinEdit = 3641,
    kStepEdit = 3643,
    kDefaultEdit = 3653,
    kDisplayUnitsMenu = 3750,
    kXUnitsMenu = 3751,
    kYUnitsMenu = 3752,
    kRateEdit = 3654,
    kTickLengthEdit = 3655,
    kTempoEdit = 3656,
    kTicksPerBeatCounter = 3637,
    kBeatsEdit = 3658,
};

// The Name and Size groups matter even without a table: typing a size and pressing Apply is how
// this page creates one.
const TPageForm kArrayForm{
    7337,
    "Table",
    {Group("File"), Own(K::Edit, kNameEdit, "Name"), Own(K::Button, kLoadButton, "Load"),
     Own(K::Button, kSaveButton, "Save"), Own(K::Button, kNewButton, "New"),
     Own(K::ReadOnlyEdit, kClientsField, "Clients"), Group("Size"), Own(K::Edit, kColumnsEdit, "X:"),
     Own(K::Edit, kRowsEdit, "Y:"), Own(K::Button, kApplyButton, "Apply"), Group("Value"),
     Own(K::Edit, kMaxEdit, "Max"), Own(K::Edit, kMinEdit, "Min"), Own(K::Edit, kStepEdit, "Step"),
     Own(K::Edit, kDefaultEdit, "Default"), Own(K::Combo, kDisplayUnitsMenu, "Display Units"), Group("XY Units"),
     Own(K::Combo, kXUnitsMenu, "X Units"), Own(K::Combo, kYUnitsMenu, "Y Units"),
     Own(K::Edit, kRateEdit, "Samples/Sec"), Own(K::Edit, kTickLengthEdit, "Samples/Tick"),
     Own(K::Edit, kTempoEdit, "BPM"), Own(K::Edit, kTicksPerBeatCounter, "Ticks/Beat"),
     Own(K::Edit, kBeatsEdit, "Number of Beats")}};

// Works on the table attached to the module, which may be missing and may be shared. With a table
// the controls edit it; without one most are disabled and the size fields describe the table to be
// made. Each group has its own refresh, so a handler can refill just the part it affected.
class TArrayPrp : public TModPrp {
public:
    explicit TArrayPrp(TSModul* module) : TModPrp(module, kArrayForm)
    {
        mpNameEdit = NewEdit(kNameEdit, Handler(&TArrayPrp::OnNameChanged));
        NewButton(kLoadButton, &TArrayPrp::OnLoad);
        // This button and Apply are kept in members because their enabling follows the table and
        // the typed size; Load and New are never switched, so their pointers are dropped.
        mpSaveButton = NewButton(kSaveButton, &TArrayPrp::OnSave);
        NewButton(kNewButton, &TArrayPrp::OnNew);
        // No handler, as the field only displays the number of users.
        mpClientsField = NewEdit(kClientsField, nullptr);
        mpColumnsEdit = NewEdit(kColumnsEdit, Handler(&TArrayPrp::OnSizeEdited));
        mpRowsEdit = NewEdit(kRowsEdit, Handler(&TArrayPrp::OnSizeEdited));
        mpApplyButton = NewButton(kApplyButton, &TArrayPrp::OnApplySize);
        // Apply enables as the size is typed, not only when the field is left.
        for (ICtrlerEdit* size : {mpColumnsEdit, mpRowsEdit})
            if (auto* edit = dynamic_cast<TCtrlerEdit*>(size))
                edit->OnTyping([this] { OnSizeEdited(); });
        // The value fields and the display units share one handler, which reads them all again
        // whichever one changed.
        mpMaxEdit = NewReal(kMaxEdit, Handler(&TArrayPrp::OnValueChanged));
        mpMinEdit = NewReal(kMinEdit, Handler(&TArrayPrp::OnValueChanged));
        mpStepEdit = NewReal(kStepEdit, Handler(&TArrayPrp::OnValueChanged));
        mpDefaultEdit = NewReal(kDefaultEdit, Handler(&TArrayPrp::OnValueChanged));
        mpDisplayUnitsMenu = NewMenu(kDisplayUnitsMenu, Handler(&TArrayPrp::OnValueChanged));
        mpXUnitsMenu = NewMenu(kXUnitsMenu, Handler(&TArrayPrp::OnUnitsChanged));
        mpYUnitsMenu = NewMenu(kYUnitsMenu, Handler(&TArrayPrp::OnUnitsChanged));
        mpRateEdit = NewReal(kRateEdit, Handler(&TArrayPrp::OnRateChanged));
        mpTickLengthEdit = NewReal(kTickLengthEdit, Handler(&TArrayPrp::OnTickLengthChanged));
        mpTempoEdit = NewReal(kTempoEdit, Handler(&TArrayPrp::OnTempoChanged));
        // Starts at 24 and is limited to 1 through 1000000000, so the counter cannot offer zero
        // ticks per beat.
        mpTicksPerBeatCounter = NewCounter(kTicksPerBeatCounter, 24, "Ticks/Beat", 1, 1000000000,
                                           Handler(&TArrayPrp::OnTicksPerBeatChanged));
        mpBeatsEdit = NewReal(kBeatsEdit, Handler(&TArrayPrp::OnBeatsChanged));
    }

    int Refresh() override
    {
        if (!mpModule)
            return 0;
        // Covers all three group refreshes, which therefore need no filling of their own; handlers
        // that call a single group refresh create one first.
        TFilling filling(*this);
        RefreshFileGroup();
        RefreshValueGroup();
        RefreshUnitsGroup();
        return 1;
    }

private:
    // Asked afresh each time, because Load, New and Apply can change which table the module has.
    // Handlers fetch it once into a local and use that for the whole operation.
    TRealArray* Table() const { return mpModule ? mpModule->mpTable.load() : nullptr; }

    ICtrlerButton* NewButton(int id, void (TArrayPrp::*method)())
    {
        return QueryICtrlerButton(NewCtrlerButton(*this, id, {}, Handler(method), 0));
    }

    // The engine and every other user of the table read it anew.
    void TableChanged(TRealArray& table)
    {
        // Two steps are needed: the first serves the module of this page, the second reaches the
        // others that share the table.
        ApplyTableOnOwner(mpModule);
        table.UpdateUsers();
    }

    void RefreshFileGroup()
    {
        TRealArray* table = Table();
        mpSaveButton->Enable(table != nullptr);
        mpNameEdit->Enable(table != nullptr);
        // Set on both paths, since the user count is never typed in, whether there is a table or
        // not.
        mpClientsField->SetReadOnly(1);
        mpClientsField->Enable(0);
        // The zeros are the starting point for a new table: once both sizes are typed above zero,
        // OnSizeEdited enables Apply.
        if (!table) {
            mpNameEdit->SetText({});
            mpClientsField->SetText({});
            mpColumnsEdit->SetInt(0);
            mpRowsEdit->SetInt(0);
            return;
        }
        // The fields are about to show the table's real size, so there is nothing to apply until
        // OnSizeEdited finds a difference.
        mpApplyButton->Enable(0);
        mpNameEdit->SetText(table->GetFileName());
        mpColumnsEdit->SetInt(table->GetWidth());
        mpRowsEdit->SetInt(table->GetHeight());
        mpClientsField->SetInt(table->GetUserCount());
    }

    void RefreshValueGroup()
    {
        TRealArray* table = Table();
        for (ICtrlerReal* edit : {mpMinEdit, mpMaxEdit, mpStepEdit, mpDefaultEdit})
            edit->Enable(table != nullptr);
        mpDisplayUnitsMenu->Enable(table != nullptr);
        // Emptied before the early return, so that no entries of a former table remain in the
        // disabled menu.
        mpDisplayUnitsMenu->ResetContent();
        if (!table)
            return;
        mpMinEdit->SetValue(table->GetMinimum());
        mpMaxEdit->SetValue(table->GetMaximum());
        mpStepEdit->SetValue(table->GetStep());
        // The entry's position is the stored format: 0 is "Numeric", 1 "Midi Note" and 2 "%".
        // OnValueChanged stores the position back unchanged.
        FillMenu(*mpDisplayUnitsMenu, {"Numeric", "Midi Note", "%"}, table->GetDisplayFormat());
        mpDefaultEdit->SetValue(table->GetDefault());
    }

    void RefreshUnitsGroup()
    {
        TRealArray* table = Table();
        mpXUnitsMenu->Enable(table != nullptr);
        mpYUnitsMenu->Enable(table != nullptr);
        mpXUnitsMenu->ResetContent();
        mpYUnitsMenu->ResetContent();
        // The disabled timing fields keep their last numbers; only the ticks counter is blanked.
        if (!table) {
            for (ICtrlerReal* edit : {mpRateEdit, mpTickLengthEdit, mpTempoEdit, mpBeatsEdit})
                edit->Enable(0);
            mpTicksPerBeatCounter->Enable(0);
            mpTicksPerBeatCounter->SetText({});
            return;
        }
        const TParamUnitsParams& x = table->XUnits();
        // A unit's list position is its kind, so tempo ticks come only after milliseconds.
        mpXUnitsMenu->AddString(MakeStr("Index"));
        mpXUnitsMenu->AddString(MakeStr("[0 ... 1]"));
        // The entries depend on which timing values are known. With a rate of 0 the list ends
        // after two entries; with a rate of 44100 and no tick length it has three; with both above
        // zero "Tempo Ticks" takes position 3. Nesting the second test keeps ticks from ever
        // sliding into the position of milliseconds.
        if (x.GetSamplesPerSec() > 0.0f) {
            mpXUnitsMenu->AddString(MakeStr("Milliseconds"));
            if (x.GetSamplesPerTick() > 0.0f)
                mpXUnitsMenu->AddString(MakeStr("Tempo Ticks"));
        }
        mpXUnitsMenu->SetCurSel(x.GetUnit());
        // The Y axis has no timing, so its list is fixed at two entries.
        FillMenu(*mpYUnitsMenu, {"Index", "[0 ... 1]"}, table->YUnits().GetUnit());

        const int kind = x.GetUnit();
        // Both time-based units need the sample rate, while the tick length, tempo, ticks per beat
        // and beats matter only for tempo ticks.
        mpRateEdit->Enable(kind == TParamUnitsParams::kMilliseconds || kind == TParamUnitsParams::kTempoTicks);
        const bool tempo = kind == TParamUnitsParams::kTempoTicks;
        for (ICtrlerReal* edit : {mpTickLengthEdit, mpTempoEdit, mpBeatsEdit})
            edit->Enable(tempo);
        mpTicksPerBeatCounter->Enable(tempo);
        // The values are filled in for every unit, including those whose fields are disabled, so
        // they can be read before switching. They are all read back from the model, not only the
        // one just edited.
        mpRateEdit->SetValue(x.GetSamplesPerSec());
        mpTickLengthEdit->SetValue(x.GetSamplesPerTick());
        mpTempoEdit->SetValue(x.GetTempo());
        mpTicksPerBeatCounter->SetValue(x.GetTicksPerBeat());
        mpBeatsEdit->SetValue(x.GetNumberOfBeats());
    }

    // ---- file group

    void OnNameChanged()
    {
        if (TRealArray* table = Table()) {
            const TStr name = mpNameEdit->GetText();
            // The lookup separates three cases. Another table holding the name brings the message;
            // this table holding it means the name did not change; no holder at all lets a name
            // that is not empty be stored.
            TRealArray* holder = FindTableByPath(name);
            if (holder && holder != table) {
                ShowMessageOk(TMessage(MakeStr("Name already exits!")));
            } else if (!holder && !name.IsEmpty()) {
                CommitUndo();
                table->SetFileName(name);
                // The table may be shared, so every user's display has its text part redrawn, not
                // just the one of this module.
                for (TSModul* user : table->Users())
                    if (TArrayViewParams* params = TableViewParams(user))
                        params->Invalidate(TCtrlViewParams::kPartText);
            }
        }
        // Runs in every case, so a refused or empty name is replaced by the stored one.
        TFilling filling(*this);
        RefreshFileGroup();
    }

    void OnLoad()
    {
        // A false result leaves the controls untouched, so the page is refilled only after a load
        // that reports success.
        if (TRealArray::OpenTableFileDialog(mpModule))
            Refresh();
    }

    void OnSave()
    {
        if (TRealArray* table = Table())
            table->SaveTableFileDialog();
    }

    // Creates no table itself. It only releases this module from the current one; the next table
    // is built when a size is typed and applied, through OnApplySize and MakeTable.
    void OnNew()
    {
        if (TRealArray* table = Table()) {
            CommitUndo();
            table->ReleaseModule(mpModule);
        }
        // Runs even if there was no table to release, which puts the size fields back to zero.
        Refresh();
        RedrawTableDisplay(*mpModule);
    }

    // ---- size group

    void OnSizeEdited()
    {
        const int columns = mpColumnsEdit->GetInt();
        const int rows = mpRowsEdit->GetInt();
        // With a 16 by 8 table, typing 17 for the columns enables Apply and typing 16 again
        // disables it. Without a table both numbers must be above zero, so 16 by 0 leaves it
        // disabled.
        if (TRealArray* table = Table())
            mpApplyButton->Enable(columns != table->GetWidth() || rows != table->GetHeight());
        else
            mpApplyButton->Enable(columns > 0 && rows > 0);
    }

    void OnApplySize()
    {
        // Reads the fields before Refresh overwrites them with the table's actual size.
        const int columns = mpColumnsEdit->GetInt();
        const int rows = mpRowsEdit->GetInt();
        if (TRealArray* table = Table()) {
            // Compared once more here, so an unchanged size causes neither an undo step nor new
            // cells.
            if (columns != table->GetWidth() || rows != table->GetHeight())
                Resize(*table, columns, rows);
        } else {
            MakeTable(columns, rows);
        }
        // Shows the size that was really taken, which after a failed attempt is not the typed one.
        Refresh();
    }

    // New cells of the size; the cells the two sizes share keep their values.
    void Resize(TRealArray& table, int columns, int rows)
    {
        // The whole old content must be copied before Resize replaces the cells. Without the copy
        // nothing has been changed yet, so the function can simply stop.
        std::unique_ptr<TRealArray> copy = table.CopyRegion(0, table.GetWidth(), 0, table.GetHeight());
        if (!copy)
            return;
        CommitUndo();
        // On failure the modified marks are not set and the users are not notified.
        if (!table.Resize(columns, rows))
            return;
        // Puts the old cells back from the first column and row. Going from 8 by 4 to 6 by 10, the
        // shared 6 by 4 cells keep their values.
        table.CopyFrom(*copy, 0, 0, 0, 0);
        table.SetModified(true);
        table.SetUnsaved(true);
        // Comes last, so that the engine and the other users see the new size together with the
        // restored cells.
        TableChanged(table);
    }

    // A table that cannot take the size is not kept: the module stays
    // without one rather than holding a table of no cells.
    void MakeTable(int columns, int rows)
    {
        // Owned here until it is attached, so a table that fails to take its size is deleted on
        // return.
        std::unique_ptr<TRealArray> table(NewObject<TRealArray>());
        if (!table || !table->Resize(columns, rows))
            return;
        // Taken only once the new table has its size, so a failed attempt leaves no undo step
        // behind.
        CommitUndo();
        table->AddUser(mpModule);
        // Ends the ownership of this function: the table is attached to the module, and nothing
        // here deletes it afterwards.
        table.release()->AttachTo(mpModule);
    }

    // ---- value group

    void OnValueChanged()
    {
        TRealArray* table = Table();
        if (!table)
            return;
        CommitUndo();
        // Starts from the stored limits so that a refused entry falls back to the old value. The
        // minimum is tested against the stored maximum, then the maximum against the minimum just
        // chosen. With a range of 0 to 1, typing 0.5 and 0.2 gives the minimum 0.5, but 0.2 is not
        // above it, so the maximum stays 1.
        float minimum = table->GetMinimum();
        float maximum = table->GetMaximum();
        if (const float typed = mpMinEdit->GetValue(); typed < maximum)
            minimum = typed;
        if (const float typed = mpMaxEdit->GetValue(); typed > minimum)
            maximum = typed;
        table->SetRange(minimum, maximum);
        // Measured against the limits just set: with 0.5 to 1 a step of 0.5 is taken and one of
        // 0.6 is ignored. Zero is allowed.
        if (const float step = mpStepEdit->GetValue(); step >= 0.0f && step <= maximum - minimum)
            table->SetStep(step);
        table->SetDefault(mpDefaultEdit->GetValue());
        if (const int units = mpDisplayUnitsMenu->GetCurSel(); units >= 0)
            table->SetDisplayFormat(units);
        TableChanged(*table);
        TFilling filling(*this);
        // Replaces entries that were not accepted with the stored values.
        RefreshValueGroup();
    }

    // ---- units group

    void OnUnitsChanged()
    {
        if (TRealArray* table = Table()) {
            CommitUndo();
            // Both axes are written whichever menu changed; the other one still shows its stored
            // unit, so it is written back as it was.
            table->XUnits().SetUnit(mpXUnitsMenu->GetCurSel());
            table->YUnits().SetUnit(mpYUnitsMenu->GetCurSel());
            TableChanged(*table);
        }
        TFilling filling(*this);
        // The chosen unit decides which timing fields are enabled, so the whole group is filled
        // again.
        RefreshUnitsGroup();
    }

    // Sets one timing value of the X units.
    template <typename F> void SetXTiming(F set)
    {
        if (TRealArray* table = Table()) {
            // Shared by the handlers of all five timing values, so each edit gives one undo step
            // and one notification, and the table keeps its other timing values as the setter
            // leaves them.
            CommitUndo();
            set(table->XUnits());
            TableChanged(*table);
        }
        TFilling filling(*this);
        RefreshUnitsGroup();
    }
    void OnRateChanged()
    {
        // The capture reads the field while the argument is being built, before SetXTiming starts,
        // so the later refresh cannot disturb the number. The four handlers below follow the same
        // pattern.
        SetXTiming([v = mpRateEdit->GetValue()](TParamUnitsParams& u) { u.SetSamplesPerSec(v); });
    }
    void OnTickLengthChanged()
    {
        SetXTiming([v = mpTickLengthEdit->GetValue()](TParamUnitsParams& u) { u.SetSamplesPerTick(v); });
    }
    void OnTempoChanged()
    {
        SetXTiming([v = mpTempoEdit->GetValue()](TParamUnitsParams& u) { u.SetTempo(v); });
    }
    void OnTicksPerBeatChanged()
    {
        SetXTiming([v = mpTicksPerBeatCounter->GetValue()](TParamUnitsParams& u) { u.SetTicksPerBeat(v); });
    }
    void OnBeatsChanged()
    {
        SetXTiming([v = mpBeatsEdit->GetValue()](TParamUnitsParams& u) { u.SetNumberOfBeats(v); });
    }

    ICtrlerEdit* mpNameEdit;
    ICtrlerButton* mpSaveButton;
    ICtrlerEdit* mpClientsField;
    ICtrlerEdit* mpColumnsEdit;
    ICtrlerEdit* mpRowsEdit;
    ICtrlerButton* mpApplyButton;
    ICtrlerReal* mpMaxEdit;
    ICtrlerReal* mpMinEdit;
    ICtrlerReal* mpStepEdit;
    ICtrlerReal* mpDefaultEdit;
    ICtrlerMenu* mpDisplayUnitsMenu;
    ICtrlerMenu* mpXUnitsMenu;
    ICtrlerMenu* mpYUnitsMenu;
    ICtrlerReal* mpRateEdit;
    ICtrlerReal* mpTickLengthEdit;
    ICtrlerReal* mpTempoEdit;
    ICtrlerCnt* mpTicksPerBeatCounter;
    ICtrlerReal* mpBeatsEdit;
};

// ---------------------------------------------------------------- appearance page

enum : int {
    // The interpolation menu of the function page has this number too: ids have to be unique
    // within one form, not across the pages.
    kGraphMenu = 3760,
    kWidthCounter = 3620,
    kHeightCounter = 3621,
    kXFitCheck = 3690,
    kYFitCheck = 3691,
    kValueFitCheck = 3692,
    kXAnchorSlider = 3823,
    kYAnchorSlider = 3824,
};

// A range bar shown or hidden: the display lays itself out anew.
void SetScrollBar(TArrayViewParams& params, int32_t& flag, bool on)
{
    // Apply writes all flags each time, so without this comparison changing any one of them would
    // lay out the frame anew.
    if (flag != int32_t(on)) {
        flag = on;
        params.Invalidate(TCtrlViewParams::kPartFrame);
    }
}

// The seven flags of the appearance page, in the order they are written.
struct TFlagBox {
    // Has to match the id of a check row in the appearance form, as the constructor creates the
    // box from it.
    int id;
    const char* caption;
    // Plain function pointers, so the entries below can be lambdas without captures; each gets
    // both the module and its view settings and uses the one that holds its flag.
    bool (*get)(TSModul&, TArrayViewParams&);
    void (*set)(TSModul&, TArrayViewParams&, bool);
};

// The first five flags belong to the module, the two scroll bars to the view settings. The
// position in this array is also the index into mpFlagChecks, which ties each box to its getter
// and setter.
const std::array<TFlagBox, 7> kFlagBoxes{{
    {3662, "Label", [](TSModul& m, TArrayViewParams&) { return m.ShowsLabel(); },
     [](TSModul& m, TArrayViewParams&, bool on) { m.SetShowLabel(on); }},
    {3663, "Picture", [](TSModul& m, TArrayViewParams&) { return m.ShowsPicture(); },
     [](TSModul& m, TArrayViewParams&, bool on) { m.SetShowPicture(on); }},
    {3664, "Value", [](TSModul& m, TArrayViewParams&) { return m.ShowsValue(); },
     [](TSModul& m, TArrayViewParams&, bool on) { m.SetShowValue(on); }},
    {3660, "Visible in Instr.", [](TSModul& m, TArrayViewParams&) { return m.IsVisibleInInstrument(); },
     [](TSModul& m, TArrayViewParams&, bool on) { m.SetVisibleInInstrument(on); }},
    {3661, "Visible in Ens.", [](TSModul& m, TArrayViewParams&) { return m.IsVisibleInEnsemble(); },
     [](TSModul& m, TArrayViewParams&, bool on) { m.SetVisibleInEnsemble(on); }},
    {3666, "Horizontal Scroll Bar", [](TSModul&, TArrayViewParams& p) { return p.mShowXBar != 0; },
     [](TSModul&, TArrayViewParams& p, bool on) { SetScrollBar(p, p.mShowXBar, on); }},
    {3665, "Vertical Scroll Bar", [](TSModul&, TArrayViewParams& p) { return p.mShowYBar != 0; },
     [](TSModul&, TArrayViewParams& p, bool on) { SetScrollBar(p, p.mShowYBar, on); }},
}};

const TPageForm kArrayAppearanceForm{
    7342,
    "Appearance",
    {Own(K::Combo, kGraphMenu, "Graph Format"), Own(K::Edit, kWidthCounter, "Pixel in X"),
     Own(K::Edit, kHeightCounter, "Pixel in Y"), Group("Show"), Own(K::Check, 3662, "Label"),
     Own(K::Check, 3663, "Picture"), Own(K::Check, 3664, "Value"), Own(K::Check, 3660, "Visible in Instr."),
     Own(K::Check, 3661, "Visible in Ens."), Own(K::Check, 3666, "Horizontal Scroll Bar"),
     Own(K::Check, 3665, "Vertical Scroll Bar"), Group("X View Parameters"), Own(K::Check, kXFitCheck, "Auto Fit"),
     Own(K::Slider, kXAnchorSlider, "Alignment"), Group("Y View Parameters"), Own(K::Check, kYFitCheck, "Auto Fit"),
     Own(K::Slider, kYAnchorSlider, "Alignment"), Group("Value View Parameters"),
     Own(K::Check, kValueFitCheck, "Auto Fit")}};

// Two ways of writing meet here: the flag boxes use the base's Changed handler and are stored
// together by Apply, while the graph format, size and range controls each have a handler that
// stores its own setting and refreshes.
class TArrayAppearancePrp : public TModPrp {
public:
    explicit TArrayAppearancePrp(TSModul* module) : TModPrp(module, kArrayAppearanceForm)
    {
        mpGraphMenu = NewMenu(kGraphMenu, Handler(&TArrayAppearancePrp::OnGraphFormat));
        // The module must not be null: its current view size seeds the two counters.
        const TPoint size = module->GetViewSize();
        mpWidthCounter = NewCounter(kWidthCounter, size.x, "Pixel in X", 8, 1200, Handler(&TArrayAppearancePrp::OnSize));
        mpHeightCounter = NewCounter(kHeightCounter, size.y, "Pixel in Y", 4, 800, Handler(&TArrayAppearancePrp::OnSize));
        for (size_t i = 0; i < kFlagBoxes.size(); ++i)
            mpFlagChecks[i] = NewCheck(kFlagBoxes[i].id, 0, Changed());
        mpXFitCheck = NewCheck(kXFitCheck, 0, Handler(&TArrayAppearancePrp::OnXRange));
        mpXAnchorSlider = NewSlider(kXAnchorSlider, Handler(&TArrayAppearancePrp::OnXRange));
        mpYFitCheck = NewCheck(kYFitCheck, 0, Handler(&TArrayAppearancePrp::OnYRange));
        mpYAnchorSlider = NewSlider(kYAnchorSlider, Handler(&TArrayAppearancePrp::OnYRange));
        mpValueFitCheck = NewCheck(kValueFitCheck, 0, Handler(&TArrayAppearancePrp::OnValueRange));
    }

    int Refresh() override
    {
        TArrayViewParams* params = TableViewParams(mpModule);
        // With no table view there is nothing of this page to show, so only the base's part is
        // refreshed.
        if (!params)
            return TModPrp::Refresh();
        TFilling filling(*this);
        const TPoint size = mpModule->GetViewSize();
        mpWidthCounter->SetValue(size.x);
        mpHeightCounter->SetValue(size.y);
        FillMenu(*mpGraphMenu, {"Pixel", "Line", "Bar", "2D"}, params->mGraphKind);
        for (size_t i = 0; i < kFlagBoxes.size(); ++i)
            mpFlagChecks[i]->SetCheck(kFlagBoxes[i].get(*mpModule, *params));
        // Refresh also asks the display to redraw. The handlers that end in Refresh therefore
        // update the picture as well as the page.
        params->Invalidate(TCtrlViewParams::kPartBody);
        mpModule->mRedrawPicture = 1;
        ShowRange(params->mXAxis, *mpXFitCheck, mpXAnchorSlider);
        // The "Y" controls stand for the table's rows, held in mRowAxis; mYAxis is the value axis
        // and has no alignment slider, hence the null below.
        ShowRange(params->mRowAxis, *mpYFitCheck, mpYAnchorSlider);
        ShowRange(params->mYAxis, *mpValueFitCheck, nullptr);
        return TModPrp::Refresh();
    }

    void Apply() override
    {
        TArrayViewParams* params = TableViewParams(mpModule);
        if (!params)
            return;
        CommitUndo();
        // Writes every flag from its box, not just the changed one; the others are written back
        // with the value they show.
        for (size_t i = 0; i < kFlagBoxes.size(); ++i)
            kFlagBoxes[i].set(*mpModule, *params, mpFlagChecks[i]->GetCheck() != 0);
        TModPrp::Apply();
    }

private:
    ICtrlerSlider* NewSlider(int id, TTView::THandler handler)
    {
        return QueryICtrlerSlider(NewCtrlerSlider(*this, id, std::move(handler)));
    }

    static void ShowRange(const TViewRange& range, ICtrlerBoolean& fit, ICtrlerSlider* anchor)
    {
        fit.Enable(1);
        fit.SetCheck(range.mAutomatic);
        if (anchor) {
            anchor->SetRange(0, 100, 1, 25);
            // The anchor is a fraction and the slider counts in hundredths: 0.5 shows as 50, and
            // StoreRange turns 50 back into 0.5. The conversion to int drops any remainder.
            anchor->SetValue(int(range.mAnchor * 100.0f));
        }
    }

    void OnGraphFormat()
    {
        TArrayViewParams* params = TableViewParams(mpModule);
        const int kind = mpGraphMenu->GetCurSel();
        // Nothing is stored without a table view or a selected entry, but the refresh still runs
        // and restores the menu.
        if (params && kind >= 0) {
            CommitUndo();
            params->SetGraphKind(kind);
        }
        Refresh();
    }

    void OnSize()
    {
        CommitUndo();
        // Width and height are set in one call whichever counter changed, and Refresh then shows
        // the size the module reports.
        mpModule->SetViewSize(mpWidthCounter->GetValue(), mpHeightCounter->GetValue());
        Refresh();
    }

    // An axis's fitting changed: the display lays out that axis's bar anew.
    void StoreRange(TViewRange TArrayViewParams::*axis, ICtrlerBoolean& fit, ICtrlerSlider* anchor, int part)
    {
        if (TArrayViewParams* params = TableViewParams(mpModule)) {
            CommitUndo();
            // The member pointer selects the axis, so one function serves the X, row and value
            // settings. The reference changes the view settings in place.
            TViewRange& range = params->*axis;
            range.mAutomatic = fit.GetCheck();
            if (anchor)
                range.SetAnchor(float(anchor->GetValue()) * 0.01f);
            mpModule->mRedrawPicture = 1;
            // The part names the bar to lay out again. Rows and values both pass the vertical bar,
            // as both run along the height of the display.
            params->Invalidate(part);
        }
        Refresh();
    }
    void OnXRange() { StoreRange(&TArrayViewParams::mXAxis, *mpXFitCheck, mpXAnchorSlider, TCtrlViewParams::kPartXBar); }
    void OnYRange()
    {
        StoreRange(&TArrayViewParams::mRowAxis, *mpYFitCheck, mpYAnchorSlider, TCtrlViewParams::kPartYBar);
    }
    void OnValueRange() { StoreRange(&TArrayViewParams::mYAxis, *mpValueFitCheck, nullptr, TCtrlViewParams::kPartYBar); }

    ICtrlerMenu* mpGraphMenu;
    ICtrlerCnt* mpWidthCounter;
    ICtrlerCnt* mpHeightCounter;
    std::array<ICtrlerBoolean*, kFlagBoxes.size()> mpFlagChecks{};
    ICtrlerBoolean* mpXFitCheck;
    ICtrlerSlider* mpXAnchorSlider;
    ICtrlerBoolean* mpYFitCheck;
    ICtrlerSlider* mpYAnchorSlider;
    ICtrlerBoolean* mpValueFitCheck;
};

// ---------------------------------------------------------------- grid page

struct TGridGroup {
    const char* title;
    // A pointer to member, so the same entry works for the view settings of any module.
    TGridParams TArrayViewParams::*grid;
    int enabledId;
    int stepId;
    // One id for each level, where the position is the level passed to GetMultiplier and
    // SetMultiplier.
    std::array<int, TGridParams::kMaxLevels> sizeIds;
};

// The value axis is the base's Y axis; the table's rows have a grid of their own.
const std::array<TGridGroup, 3> kGridGroups{{
    {"X Grid", &TArrayViewParams::mXGrid, 3670, 3640, {3636, 3637, 3638, 3639}},
    {"Y Grid", &TArrayViewParams::mRowGrid, 3672, 3641, {3631, 3632, 3633, 3634}},
    {"Value Grid", &TArrayViewParams::mYGrid, 3671, 3642, {3626, 3627, 3628, 3629}},
}};

// Builds the form from kGridGroups, so that the rows and the controls the page creates come from
// the same ids. Each grid adds its title, the enabling box, the step and one row per size level.
TPageForm MakeGridForm()
{
    TPageForm form{7340, "Grid", {}};
    for (const TGridGroup& g : kGridGroups) {
        form.rows.push_back(Group(g.title));
        form.rows.push_back(Own(K::Check, g.enabledId, "Enabled"));
        form.rows.push_back(Own(K::Edit, g.stepId, "Grid Step"));
        // Indexed by level below, so there must be a caption for each of the levels in sizeIds;
        // raising kMaxLevels needs another one here.
        const char* const sizes[] = {"Size 1", "Size 2", "Size 3", "Size 4"};
        for (size_t level = 0; level < g.sizeIds.size(); ++level)
            form.rows.push_back(Own(K::Edit, g.sizeIds[level], sizes[level]));
    }
    return form;
}
// Has to stand after kGridGroups, because objects in one source are initialized in the order of
// their definition and this one reads that array.
const TPageForm kGridForm = MakeGridForm();

// All controls share the base's Changed handler, and Apply stores all three grids at once. The
// index of a grid in kGridGroups is also its index in mControls.
class TGridParamsPrp : public TModPrp {
public:
    explicit TGridParamsPrp(TSModul* module) : TModPrp(module, kGridForm)
    {
        for (size_t g = 0; g < kGridGroups.size(); ++g) {
            TControls& c = mControls[g];
            c.enabled = NewCheck(kGridGroups[g].enabledId, 0, Changed());
            c.step = NewReal(kGridGroups[g].stepId, Changed());
            for (size_t level = 0; level < c.sizes.size(); ++level)
                c.sizes[level] = NewEdit(kGridGroups[g].sizeIds[level], Changed());
        }
    }

    int Refresh() override
    {
        TArrayViewParams* params = TableViewParams(mpModule);
        if (!params)
            return 0;
        TFilling filling(*this);
        for (size_t g = 0; g < kGridGroups.size(); ++g) {
            const TGridParams& grid = params->*kGridGroups[g].grid;
            TControls& c = mControls[g];
            c.enabled->SetCheck(grid.mOn);
            c.step->Enable(grid.mOn);
            for (ICtrlerEdit* size : c.sizes)
                size->Enable(grid.mOn);
            // The fields of a disabled grid are not filled and may still show old text, which is
            // why Apply must not take them for input.
            if (!grid.mOn)
                continue;
            c.step->SetValue(grid.GetUnit());
            for (size_t level = 0; level < c.sizes.size(); ++level)
                c.sizes[level]->SetInt(grid.GetMultiplier(int(level)));
        }
        // Makes the display draw its picture again, also after an Apply, since that ends in
        // Refresh.
        mpModule->mRedrawPicture = 1;
        return 1;
    }

    void Apply() override
    {
        TArrayViewParams* params = TableViewParams(mpModule);
        if (!params)
            return;
        CommitUndo();
        for (size_t g = 0; g < kGridGroups.size(); ++g) {
            TGridParams& grid = params->*kGridGroups[g].grid;
            TControls& c = mControls[g];
            grid.mOn = c.enabled->GetCheck();
            // Turning a grid off leaves its stored step and sizes alone. When it is turned on
            // again, fields nobody typed in are skipped and Refresh shows the stored numbers, not
            // what was left in the fields.
            if (!grid.mOn)
                continue;
            // Only what the user typed since the last fill.
            if (c.step->IsModified())
                grid.SetUnit(c.step->GetValue());
            for (size_t level = 0; level < c.sizes.size(); ++level)
                if (c.sizes[level]->IsModified())
                    grid.SetMultiplier(int(level), c.sizes[level]->GetInt());
        }
        params->RangesChanged(); // the grid marks are computed anew
        // Enables or disables each grid's fields to match its box and replaces typed numbers with
        // the stored ones.
        Refresh();
    }

private:
    // The pointers start as null and are all set in the constructor, before Refresh or Apply can
    // use them.
    struct TControls {
        ICtrlerBoolean* enabled = nullptr;
        ICtrlerReal* step = nullptr;
        std::array<ICtrlerEdit*, TGridParams::kMaxLevels> sizes{};
    };
    std::array<TControls, kGridGroups.size()> mControls;
};

} // namespace

// The page classes are local to this source, so these functions are how other code creates them,
// seeing only IModPrp.
IModPrp* NewArrayModPrp(TSModul* module) { return NewObject<TArrayModPrp>(module); }
IModPrp* NewArrayPrp(TSModul* module) { return NewObject<TArrayPrp>(module); }
IModPrp* NewArrayAppearancePrp(TSModul* module) { return NewObject<TArrayAppearancePrp>(module); }
IModPrp* NewGridParamsPrp(TSModul* module) { return NewObject<TGridParamsPrp>(module); }

} // namespace qv
