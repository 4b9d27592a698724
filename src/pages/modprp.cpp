/*
 * Builds the property page of a module from a list of rows, fills its controls from the module and
 * writes the user's edits back. The constructor makes the controls the slot rows ask for, and the
 * rest of the code tests a control's pointer before using it, since a page has only some of them.
 * A user's change goes through RunPageEdit, which wraps it as an undoable edit and then runs
 * either Apply, for the plain controls, or one of the range handlers. Refresh carries values the
 * other way, with the handlers silenced by a TFilling so that filling a control is not taken for
 * typing.
 */
#include "pages/modprp.h"

#include "base/filename.h"
#include "base/message.h"
#include "base/shortagemessage.h"
#include "engine/controls.h"
#include "engine/sources.h"
#include "engine/ticklists.h"
#include "frame/ctrler.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemble/undo.h"
#include "model/modules/mem.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"
#include "model/views/views.h"
#include "pages/pagelayout.h"
#include "sound/delaybuffer.h"
#include "sound/modulesounds.h"
#include "sound/recordbuffer.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include <array>

namespace qv {

namespace {

// A snapshot's id is kept in mPortIndex, shifted up by this base: id 5 on the page is stored as
// 10005, and Refresh subtracts the base again.
constexpr int kSnapshotIdBase = 10000;
constexpr int kMsgSnapshotIdChanged = 20025;
constexpr int kMsgSnapshotIdExists = 20026;

// One entry of the sync menus: the text shown and the length in ticks that the module stores.
struct TSyncChoice {
    const char* name;
    int ticks;
};

// A quarter is 24 ticks and a whole note 96; a triplet has two thirds of the plain length, so 1/4T
// is 16. The place in this table is also the place in the menu, so FillSyncChoices and
// SyncChoiceTicks must both go by this order.
constexpr std::array<TSyncChoice, 14> kSyncChoices{{
    {"4/1", 384}, {"2/1", 192}, {"1/1", 96}, {"1/2", 48}, {"1/4", 24}, {"1/8", 12}, {"1/16", 6},
    {"1/32", 3}, {"1/1T", 64}, {"1/2T", 32}, {"1/4T", 16}, {"1/8T", 8}, {"1/16T", 4}, {"1/32T", 2},
}};

// The modules that keep a delay buffer (length in ms in the range end).
bool HasDelayBuffer(const TSModul& m) { return m.IsInGroup(types::kDelayLineTypes); }

// Callers must test the result for null before using the tape.
IRecordBuffer* RecordBufferOf(const TSModul& m) { return Query<IRecordBuffer>(m.mpRecordBuffer.Get()); }

// Null when the module has no view parameters or has those of another kind, so the callers use it
// as the test for an XY display.
TXYViewParams* XYParamsOf(const TSModul& m) { return dynamic_cast<TXYViewParams*>(m.mpViewParams.get()); }

// Guards the Y fields: they are read and shown only when this gives a result.
TMemXY* XYMemOf(const TSModul& m) { return m.mpMem ? TMemXY::FromMem(m.mpMem) : nullptr; }

// Sets a check box when there is one.
void Check(ICtrlerBoolean* box, bool on)
{
    // A null box is accepted, so Refresh can pass each check box without asking first whether the
    // page has it.
    if (box)
        box->SetCheck(on ? 1 : 0);
}

} // namespace

// The module must not be null, as its descriptor is read at once. A module without a descriptor
// counts as pinned (1), which later makes an existing info text read-only.
TModPrp::TModPrp(TSModul* module, const TPageForm& form)
    : TPrpPage(form.dialogId), mpModule(module), mpDescriptor(module->GetDescriptor()),
      mDescriptorPins(mpDescriptor ? mpDescriptor->hasPins : 1)
{
    EnsurePageTemplate(form);
    // The undo step is only announced here; CommitUndo makes it real when an edit is carried out.
    if (TEnsemble* ensemble = Ensemble())
        ensemble->Undo().SetPendingUndo(kUndoPropertyChange, nullptr, 0);
    // Rows of other kinds bring no control with them, so only the slot rows matter here.
    for (const TPageRow& row : form.rows)
        if (row.kind == TPageRow::Slot)
            AddSlot(row.slot);
}

TModPrp::~TModPrp() = default;

TEnsemble* TModPrp::Ensemble() const
{
    return EnsembleOf(mpModule);
}

// False while the code itself sets controls. Without this test, showing a value would come back as
// an edit and be written to the module again.
bool TModPrp::Acting() const { return mpModule && !mFilling; }

// Called at the start of Apply and of each range handler, before the module is touched, so the
// step is in place ahead of the change.
void TModPrp::CommitUndo()
{
    if (TEnsemble* ensemble = Ensemble())
        ensemble->Undo().CommitPendingUndo();
}

// Calls Apply through the interface, so a page with its own Apply gets that one run.
void TModPrp::OnControlChanged()
{
    RunPageEdit([this] { static_cast<IModPrp*>(this)->Apply(); });
}

// The common path of all edits made on the page. The edit runs inside RunUndoableEdit, and only if
// the page shows something new, so a handler fired without a real change leaves the module alone.
// The outcome then decides whether the page has to be filled again.
void TModPrp::RunPageEdit(const std::function<void()>& edit)
{
    if (!Acting())
        return;
    // Without an ensemble there is no undo to hand over, and the edit gets a null in its place.
    TEnsemble* ensemble = Ensemble();
    const bool whole = RunUndoableEdit(ensemble ? &ensemble->Undo() : nullptr, [&] {
        if (ShowsSomethingNew())
            edit();
    });
    RunUserEdit(
        [&] {
            if (!whole)
                Refresh(); // the module as it stayed, not what was typed
            // Taken after both outcomes and after the Refresh, because the Refresh may have
            // replaced what the user typed.
            mShown = ShownState();
        },
        TShortageTold::Never);
}

// The handler holds a bare pointer to the page, so it must not be called once the page is gone.
TTView::THandler TModPrp::Changed()
{
    return [this] { OnControlChanged(); };
}

// Gives a field its own method in place of Apply, under the same guards. Since Apply is bypassed,
// the method has to commit the undo step and redraw what it changed by itself.
TTView::THandler TModPrp::FieldHandler(void (TModPrp::*method)())
{
    return [this, method] { RunPageEdit([this, method] { (this->*method)(); }); };
}

// Sums up what the page shows in one string, so two moments can be compared without knowing which
// controls the page has. Without a window the string is empty.
std::string TModPrp::ShownState() const
{
    std::string state;
    QWidget* page = PageWindow().Widget();
    if (!page)
        return state;
    // The search goes through all levels, so the line edit inside a spin box or an editable combo
    // box is found as well.
    for (QWidget* control : page->findChildren<QWidget*>()) {
        if (const auto* line = qobject_cast<QLineEdit*>(control))
            state += line->text().toStdString();
        else if (const auto* lines = qobject_cast<QPlainTextEdit*>(control))
            state += lines->toPlainText().toStdString();
        else if (const auto* button = qobject_cast<QAbstractButton*>(control))
            state += button->isChecked() ? '1' : '0';
        else if (const auto* menu = qobject_cast<QComboBox*>(control))
            state += std::to_string(menu->currentIndex());
        else
            continue;
        // The separator keeps neighbours apart: without it the fields "1" and "23" would give the
        // same string as "12" and "3". Labels and frames leave by the continue above and add
        // nothing.
        state += '\x1f';
    }
    return state;
}


// ---------------------------------------------------------------- wrappers

ICtrlerEdit* TModPrp::NewEdit(int id, TTView::THandler handler)
{
    return new TCtrlerEdit(*this, id, std::move(handler));
}

ICtrlerCnt* TModPrp::NewCounter(int id, int value, const char* name, int minimum, int maximum,
                                TTView::THandler handler)
{
    return new TCtrlerCnt(*this, id, value, MakeStr(name), minimum, maximum, std::move(handler));
}

ICtrlerReal* TModPrp::NewReal(int id, TTView::THandler handler)
{
    return new TCtrlerReal(*this, id, std::move(handler));
}

ICtrlerBoolean* TModPrp::NewCheck(int id, int checked, TTView::THandler handler)
{
    return new TCtrlerBoolean(*this, id, checked, std::move(handler));
}

ICtrlerSwitch* TModPrp::NewSwitch(int firstId, int count, TTView::THandler handler)
{
    return new TCtrlerSwitch(*this, firstId, count, std::move(handler));
}

ICtrlerMenu* TModPrp::NewMenu(int id, TTView::THandler handler)
{
    return new TCtrlerMenu(*this, id, std::move(handler));
}

// Turns a row's slot into its control. There is no default case, so a compiler can warn when a new
// slot is added to the enumeration but not here.
void TModPrp::AddSlot(TPageSlot slot)
{
    using S = TPageSlot;
    switch (slot) {
    case S::LabelEdit: AddLabelEdit(); break;
    case S::InfoEdit: AddInfoEdit(); break;
    case S::MacroFileEdit: AddMacroFileEdit(); break;
    case S::SampleFileEdit: AddSampleFileEdit(); break;
    case S::UpperLimitCounter: AddUpperLimitCounter(); break;
    case S::LowerLimitCounter: AddLowerLimitCounter(); break;
    case S::MidiNumberCounter: AddMidiNumberCounter(); break;
    case S::SnapshotIdCounter: AddSnapshotIdCounter(); break;
    case S::NumStepsCounter: AddNumStepsCounter(); break;
    case S::MouseResoCounter: AddMouseResoCounter(); break;
    case S::MouseResoYCounter: AddMouseResoYCounter(); break;
    case S::NumStepsYCounter: AddNumStepsYCounter(); break;
    case S::MonoCheck: AddMonoCheck(); break;
    case S::MuteCheck: AddMuteCheck(); break;
    case S::AlwaysActiveCheck: AddAlwaysActiveCheck(); break;
    case S::RemoteCheck: AddRemoteCheck(); break;
    case S::PanelToMidiCheck: AddPanelToMidiCheck(); break;
    case S::RemoteToMidiCheck: AddRemoteToMidiCheck(); break;
    case S::IncrementalCheck: AddIncrementalCheck(); break;
    case S::SoftTakeoverCheck: AddSoftTakeoverCheck(); break;
    case S::SnapIsolateCheck: AddSnapIsolateCheck(); break;
    case S::BufferEdit: AddBufferEdit(); break;
    case S::MaxEdit: AddMaxEdit(); break;
    case S::MinEdit: AddMinEdit(); break;
    case S::StepSizeEdit: AddStepSizeEdit(); break;
    case S::MaxYEdit: AddMaxYEdit(); break;
    case S::MinYEdit: AddMinYEdit(); break;
    case S::StepSizeYEdit: AddStepSizeYEdit(); break;
    case S::ButtonModeSwitch: AddButtonModeSwitch(); break;
    case S::MidiKindSwitch: AddMidiKindSwitch(); break;
    case S::MidiKindNoteSwitch: AddMidiKindNoteSwitch(); break;
    case S::QualitySwitch: AddQualitySwitch(); break;
    case S::RateMenu: AddRateMenu(); break;
    case S::DurationMenu: AddDurationMenu(); break;
    }
}

void TModPrp::AddLabelEdit() { mpLabelEdit = NewEdit(3622, Changed()); }
void TModPrp::AddInfoEdit() { mpInfoEdit = NewEdit(3621, Changed()); }
void TModPrp::AddFileEdit() { mpFileEdit = NewEdit(3623, Changed()); }

// The row brings a control only for a module of the sample map group that has a map; otherwise the
// pointer is left as it was and Refresh skips the field.
void TModPrp::AddSampleFileEdit()
{
    if (mpModule->IsInGroup(types::kSampleMapTypes) &&
        mpModule->GetSampleMap())
        AddFileEdit();
}

// For these modules the range's resolution field carries the upper note limit. Without a mem the
// counter starts at the top, 127. It goes down to 1 and the lower limit up to 126, so each leaves
// room for the other.
void TModPrp::AddUpperLimitCounter()
{
    const int high = mpModule->mpMem ? GetRange(*mpModule).resolution : 127;
    mpUpperLimitCounter = NewCounter(3628, high, "Upper Limit", 1, 127, Changed());
}

void TModPrp::AddLowerLimitCounter()
{
    const int low = GetRange(*mpModule).low;
    mpLowerLimitCounter = NewCounter(3629, low, "Lower Limit", 0, 126, Changed());
}

// The 0 is just a starting value; Refresh puts in the mem's number when there is a mem.
void TModPrp::AddMidiNumberCounter()
{
    mpMidiNumberCounter = NewCounter(3630, 0, "Controller/Note No", 0, 127, Changed());
}

void TModPrp::AddSnapshotIdCounter() { mpSnapshotIdCounter = NewCounter(3638, 0, "Id", 0, 99999, Changed()); }

// Has its own handler because the step size must follow the number of steps. It shares id 3628
// with the upper limit counter, and the Y counter shares 3629 with the lower limit, so a form
// should hold only one of each pair.
void TModPrp::AddNumStepsCounter()
{
    mpNumStepsCounter =
        NewCounter(3628, GetNumSteps(*mpModule), "NumSteps", 1, 127000, FieldHandler(&TModPrp::OnNumStepsChanged));
}

void TModPrp::AddMouseResoCounter()
{
    mpMouseResoCounter = NewCounter(3626, GetResolution(*mpModule), "ArcLength", 1, 127000, Changed());
}

void TModPrp::AddMouseResoYCounter()
{
    mpMouseResoYCounter = NewCounter(3627, GetResolutionY(*mpModule), "ArcLength", 1, 127000, Changed());
}

void TModPrp::AddNumStepsYCounter()
{
    mpNumStepsYCounter =
        NewCounter(3629, GetNumStepsY(*mpModule), "NumSteps", 1, 127000, FieldHandler(&TModPrp::OnNumStepsYChanged));
}

void TModPrp::AddMonoCheck() { mpMonoCheck = NewCheck(3660, mpModule->IsMonoSwitch(), Changed()); }
void TModPrp::AddMuteCheck() { mpMuteCheck = NewCheck(3661, mpModule->IsMuted(), Changed()); }
void TModPrp::AddAlwaysActiveCheck() { mpAlwaysActiveCheck = NewCheck(3668, mpModule->IsAlwaysActive(), Changed()); }
void TModPrp::AddRemoteCheck() { mpRemoteCheck = NewCheck(3662, mpModule->IsRemote(), Changed()); }
// This box and the four after it start cleared and get the module's state from Refresh.
void TModPrp::AddPanelToMidiCheck() { mpPanelToMidiCheck = NewCheck(3670, 0, Changed()); }
void TModPrp::AddRemoteToMidiCheck() { mpRemoteToMidiCheck = NewCheck(3671, 0, Changed()); }
void TModPrp::AddIncrementalCheck() { mpIncrementalCheck = NewCheck(3672, 0, Changed()); }
void TModPrp::AddSoftTakeoverCheck() { mpSoftTakeoverCheck = NewCheck(3663, 0, Changed()); }
void TModPrp::AddSnapIsolateCheck() { mpSnapIsolateCheck = NewCheck(3664, 0, Changed()); }
void TModPrp::AddBufferEdit() { mpBufferEdit = NewEdit(3620, Changed()); }

// The range controls act through their own handlers.
void TModPrp::AddMaxEdit() { mpMaxEdit = NewReal(3640, FieldHandler(&TModPrp::OnMaxChanged)); }
// Minimum has a handler of its own also because a constant takes its name from this field.
void TModPrp::AddMinEdit() { mpMinEdit = NewReal(3641, FieldHandler(&TModPrp::OnMinChanged)); }
void TModPrp::AddStepSizeEdit() { mpStepSizeEdit = NewReal(3643, FieldHandler(&TModPrp::OnStepSizeChanged)); }
void TModPrp::AddMaxYEdit() { mpMaxYEdit = NewReal(3642, FieldHandler(&TModPrp::OnMaxYChanged)); }
void TModPrp::AddMinYEdit() { mpMinYEdit = NewReal(3645, FieldHandler(&TModPrp::OnMinYChanged)); }
void TModPrp::AddStepSizeYEdit() { mpStepSizeYEdit = NewReal(3644, FieldHandler(&TModPrp::OnStepSizeYChanged)); }

// The three choices 0 to 2 stand for the control modes 1 to 3; Refresh and Apply shift by one.
void TModPrp::AddButtonModeSwitch() { mpButtonModeSwitch = NewSwitch(3700, 3, Changed()); }
void TModPrp::AddMidiKindSwitch() { mpMidiKindSwitch = NewSwitch(3703, 2, Changed()); }
// Uses the same first id as the two-way MIDI kind switch, with a third choice added, so a page
// should have one or the other.
void TModPrp::AddMidiKindNoteSwitch() { mpMidiKindNoteSwitch = NewSwitch(3703, 3, Changed()); }
void TModPrp::AddQualitySwitch() { mpQualitySwitch = NewSwitch(3708, 3, Changed()); }
void TModPrp::AddRateMenu() { mpRateMenu = NewMenu(3740, Changed()); }
void TModPrp::AddDurationMenu() { mpDurationMenu = NewMenu(3741, Changed()); }

// ---------------------------------------------------------------- sync choices

void TModPrp::FillSyncChoices(ICtrlerMenu& menu, int ticks)
{
    // Selects the entry whose ticks match exactly: 24 selects "1/4", the fifth entry. A length
    // that is not in the table, such as 5, leaves the menu with nothing selected.
    menu.ResetContent();
    int selected = -1;
    for (size_t i = 0; i < kSyncChoices.size(); ++i) {
        menu.AddString(MakeStr(kSyncChoices[i].name));
        if (kSyncChoices[i].ticks == ticks)
            selected = int(i);
    }
    menu.SetCurSel(selected);
}

int TModPrp::SyncChoiceTicks(ICtrlerMenu& menu)
{
    // The way back from menu to ticks; with nothing selected the result is 0.
    const int i = menu.GetCurSel();
    return i >= 0 && i < int(kSyncChoices.size()) ? kSyncChoices[size_t(i)].ticks : 0;
}

void TModPrp::FillMenu(ICtrlerMenu& menu, std::initializer_list<const char*> texts, int selected)
{
    // A menu without texts is disabled, and a selection outside the list shows as none instead of
    // pointing past the end.
    menu.ResetContent();
    for (const char* text : texts)
        menu.AddString(MakeStr(text));
    menu.Enable(texts.size() > 0);
    menu.SetCurSel(selected >= 0 && selected < int(texts.size()) ? selected : -1);
}

// ---------------------------------------------------------------- refresh

bool TModPrp::IsLabelFixed() const
{
    // A name is locked only when it is pinned, already there and not left to the user by the
    // descriptor. An empty name can still be typed in.
    return mDescriptorPins != 0 && !mpModule->mName.IsEmpty() && mpDescriptor && mpDescriptor->keepsName == 0;
}

// Copies the module's state into the controls the page has. Returns 0 when there is no module and
// 1 otherwise.
int TModPrp::Refresh()
{
    if (!mpModule)
        return 0;
    // Has to live until the method returns; each SetText or SetValue below could otherwise start
    // an edit.
    TFilling filling(*this);
    TSModul& m = *mpModule;
    TMem* mem = m.mpMem;
    if (mpLabelEdit) {
        mpLabelEdit->SetText(m.mName);
        mpLabelEdit->SetReadOnly(IsLabelFixed());
    }
    if (mpInfoEdit) {
        mpInfoEdit->SetText(m.mInfo);
        const bool keeps = mpDescriptor && mpDescriptor->keepsDescription != 0;
        // Differs from the label when there is no descriptor: pinned is then 1 and keeps is false,
        // so an info text that exists cannot be edited.
        mpInfoEdit->SetReadOnly(mDescriptorPins != 0 && !m.mInfo.IsEmpty() && !keeps);
    }
    if (mpSnapshotIdCounter)
        mpSnapshotIdCounter->Enable(1);
    Check(mpMonoCheck, m.IsMonoSwitch());
    if (mpFileEdit) {
        mpFileEdit->SetText(m.mpFileName ? m.mpFileName->GetName(1) : TStr());
        // The file's name is only shown here, never typed.
        mpFileEdit->SetReadOnly(1);
    }
    // The range as the changes made here leave it, before the audio thread made them.
    const TControlRange range = GetRange(m);
    if (mem) {
        if (mpMaxEdit)
            mpMaxEdit->SetValue(range.max);
        if (mpMinEdit)
            mpMinEdit->SetValue(range.min);
    }
    if (mpStepSizeEdit)
        mpStepSizeEdit->SetValue(float(range.step));
    if (mpNumStepsCounter)
        mpNumStepsCounter->SetValue(GetNumSteps(m));
    if (mpMouseResoCounter)
        mpMouseResoCounter->SetValue(GetResolution(m));
    // The Y half of the range has meaning only for an XY mem, so other modules leave these fields
    // untouched.
    if (XYMemOf(m)) {
        if (mpMaxYEdit)
            mpMaxYEdit->SetValue(range.maxY);
        if (mpMinYEdit)
            mpMinYEdit->SetValue(range.minY);
        if (mpStepSizeYEdit)
            mpStepSizeYEdit->SetValue(range.stepY);
    }
    if (mpNumStepsYCounter)
        mpNumStepsYCounter->SetValue(GetNumStepsY(m));
    if (mpMouseResoYCounter)
        mpMouseResoYCounter->SetValue(GetResolutionY(m));
    Check(mpSnapIsolateCheck, m.mSnapIsolate != 0);
    // One field with three meanings: a streaming tape shows a fixed text and is disabled, another
    // tape shows whole seconds (2500 ms appear as 2), and without a tape the range end is shown.
    // The tape is asked first because such a module may have a mem too.
    if (mpBufferEdit) {
        IRecordBuffer* tape = RecordBufferOf(m);
        const bool streams = tape && tape->IsStreaming();
        if (streams)
            mpBufferEdit->SetText(MakeStr("HD-Rec"));
        else if (tape)
            mpBufferEdit->SetInt(tape->GetLengthMs() / 1000);
        else if (mem)
            mpBufferEdit->SetInt(int(range.max));
        mpBufferEdit->Enable(!streams);
    }
    // Mode 3 gives selection 2 and mode 1 gives 0. The max keeps mode 0 from becoming -1, which
    // would turn into a huge unsigned number.
    if (mpButtonModeSwitch)
        mpButtonModeSwitch->SetSelection(unsigned(std::max(0, GetControlMode(m) - 1)));
    Check(mpIncrementalCheck, m.IsIncremental());
    if (mpQualitySwitch)
        mpQualitySwitch->SetSelection(unsigned(m.GetQuality()));
    Check(mpSoftTakeoverCheck, mem && mem->SoftTakeover());
    Check(mpOscModeCheck, m.IsOscillatorMode());
    if (mpRateMenu)
        FillSyncChoices(*mpRateMenu, m.mSyncA);
    if (mpDurationMenu)
        FillSyncChoices(*mpDurationMenu, m.mSyncB);
    if (mpSnapshotIdCounter)
        mpSnapshotIdCounter->SetValue(m.mPortIndex - kSnapshotIdBase);
    if (mpMidiNumberCounter && mem)
        mpMidiNumberCounter->SetValue(mem->mMidiNumber);
    Check(mpPanelToMidiCheck, m.IsPanelToMidi());
    Check(mpRemoteToMidiCheck, m.IsRemoteToMidi());
    Check(mpRemoteCheck, m.IsRemote());
    for (ICtrlerSwitch* kind : {mpMidiKindSwitch, mpMidiKindNoteSwitch})
        if (kind)
            kind->SetSelection(unsigned(m.GetMidiKind()));
    return 1;
}

// ---------------------------------------------------------------- apply

void TModPrp::ApplyLabel(ICtrlerEdit& edit)
{
    // Stores the new name and carries it to whatever shows it elsewhere. The redraws are only
    // noted in the two flags and done once by FinishApply.
    TSModul& m = *mpModule;
    m.mName = edit.GetText();
    m.SetDisplayType(m.GetDisplayType());
    mLabelChanged = true;
    // A terminal is the inner end of a port on the parent, found under the same index, so both
    // must carry the same name. The casts give the two branches of the choice one common type.
    if (m.IsCategory(kCategoryInTerminal) || m.IsCategory(kCategoryOutTerminal)) {
        TPort* outer = m.IsCategory(kCategoryInTerminal) ? static_cast<TPort*>(InPortAt(m.mpParent, m.mPortIndex))
                                                         : static_cast<TPort*>(OutPortAt(m.mpParent, m.mPortIndex));
        if (outer) {
            outer->SetName(m.mName);
            mOuterChanged = true;
        }
    } else if (m.IsCategory(kCategoryMacro) && m.mpFileName) {
        m.mpFileName->SetName(m.mName);
    }
}

// Works like ApplyLabel for the info text: a terminal passes it on to the matching port of the
// parent, if there is one.
void TModPrp::ApplyInfo()
{
    TSModul& m = *mpModule;
    m.mInfo = mpInfoEdit->GetText();
    if (m.IsCategory(kCategoryInTerminal) || m.IsCategory(kCategoryOutTerminal)) {
        TPort* outer = m.IsCategory(kCategoryInTerminal) ? static_cast<TPort*>(InPortAt(m.mpParent, m.mPortIndex))
                                                         : static_cast<TPort*>(OutPortAt(m.mpParent, m.mPortIndex));
        if (outer) {
            outer->SetInfo(m.mInfo);
            mOuterChanged = true;
        }
    }
    if (m.mpViewParams)
        m.mpViewParams->Invalidate(TCtrlViewParams::kPartText);
    if (m.IsType(types::kComment))
        m.InvalidateControlViews();
}

// Asks before changing the id. A number already in use is not refused; it only changes the
// question, and a yes stores it all the same. Any other answer leaves the id as it was.
void TModPrp::ApplySnapshotId()
{
    TSModul& m = *mpModule;
    const int number = mpSnapshotIdCounter->GetValue() + kSnapshotIdBase;
    bool exists = false;
    if (TSModul* owner = m.ControlOwnerModule())
        for (int i = 0; i < owner->GetControlCount() && !exists; ++i)
            exists = owner->GetControl(i) && owner->GetControl(i)->mPortIndex == number;
    const int id = exists ? kMsgSnapshotIdExists : kMsgSnapshotIdChanged;
    if (ShowMessageIdBox(id, kBoxYesNo) == kAnswerYes)
        m.mPortIndex = number;
}

// Mono and Mute switch the module; either change rebuilds the engine's lists.
bool TModPrp::ApplyMonoAndMute()
{
    TSModul& m = *mpModule;
    bool changed = false;
    if (mpMonoCheck && mpMonoCheck->IsModified()) {
        const bool mono = mpMonoCheck->GetCheck() != 0;
        // Compared with the module's real state, because a box switched on and off again counts as
        // modified but should not cause a rebuild.
        if (mono != m.IsMonoSwitch()) {
            mono ? m.SetMono() : m.SetPoly();
            changed = true;
        }
    }
    if (mpAlwaysActiveCheck && mpAlwaysActiveCheck->IsModified())
        m.SetAlwaysActive(mpAlwaysActiveCheck->GetCheck() != 0);
    if (mpMuteCheck && mpMuteCheck->IsModified()) {
        const bool mute = mpMuteCheck->GetCheck() != 0;
        if (mute != m.IsMuted()) {
            mute ? m.Mute() : m.Unmute();
            changed = true;
        }
    }
    return changed;
}

// The buffer edit sets the delay buffer (ms) or the tape (s) and keeps the
// length the buffer really got in the range end, as any range change (the
// audio thread makes it while blocks run); a failure shows its message.
void TModPrp::ApplyBuffer()
{
    TSModul& m = *mpModule;
    const int n = mpBufferEdit->GetInt();
    if (HasDelayBuffer(m)) {
        IDelayBuffer* buffer = DelayBufferOf(m);
        if (!buffer)
            return;
        // Caught here so the method goes on to SetRangeMax: after a failure the range end must
        // still match the length the buffer has now.
        try {
            buffer->SetLengthMs(n);
        } catch (const TError&) {
            ShowCaughtError();
        }
        SetRangeMax(m, float(buffer->GetLengthMs()));
    } else if (m.IsTapedeck()) {
        IRecordBuffer* tape = RecordBufferOf(m);
        if (!tape)
            return;
        try {
            // The field is in seconds and the tape in milliseconds: 3 asks for 3000 ms, and if the
            // tape gets it the range end becomes 3.0. A delay line uses milliseconds throughout.
            tape->SetLengthMs(n * 1000);
        } catch (const TError&) {
            ShowCaughtError();
        }
        SetRangeMax(m, float(tape->GetLengthMs()) * 0.001f);
    }
}

// Writes the plain controls to the module. Only those the user modified are written, so a change
// in one field does not store the others again, some of which show rounded values. The range
// fields are missing here because they have handlers of their own.
void TModPrp::Apply()
{
    if (!mpModule)
        return;
    TSModul& m = *mpModule;
    CommitUndo();
    // Cleared on each run, since ApplyLabel and ApplyInfo only ever set them.
    mLabelChanged = mOuterChanged = false;
    if (mpLabelEdit && mpLabelEdit->IsModified())
        ApplyLabel(*mpLabelEdit);
    if (mpInfoEdit && mpInfoEdit->IsModified())
        ApplyInfo();
    if (mpUpperLimitCounter && mpUpperLimitCounter->IsModified())
        SetNoteRangeHigh(m, mpUpperLimitCounter->GetValue());
    if (mpLowerLimitCounter && mpLowerLimitCounter->IsModified())
        SetNoteRangeLow(m, mpLowerLimitCounter->GetValue());
    if (mpMidiNumberCounter && mpMidiNumberCounter->IsModified())
        m.SetMidiNumber(mpMidiNumberCounter->GetValue());
    if (mpSnapshotIdCounter && mpSnapshotIdCounter->IsModified())
        ApplySnapshotId();
    // Both switches are applied before the lists are rebuilt, so changing both costs one rebuild.
    // The call stands first in the condition because it must run even without an ensemble.
    if (ApplyMonoAndMute() && m.mpEnsemble)
        m.mpEnsemble->RebuildLists();
    if (mpRemoteCheck && mpRemoteCheck->IsModified())
        m.SetRemote(mpRemoteCheck->GetCheck() != 0);
    if (mpPanelToMidiCheck && mpPanelToMidiCheck->IsModified())
        m.SetPanelToMidi(mpPanelToMidiCheck->GetCheck() != 0);
    if (mpRemoteToMidiCheck && mpRemoteToMidiCheck->IsModified())
        m.SetRemoteToMidi(mpRemoteToMidiCheck->GetCheck() != 0);
    if (mpSoftTakeoverCheck && mpSoftTakeoverCheck->IsModified() && m.mpMem)
        m.mpMem->SetSoftTakeover(mpSoftTakeoverCheck->GetCheck() != 0);
    if (mpIncrementalCheck && mpIncrementalCheck->IsModified())
        m.SetIncremental(mpIncrementalCheck->GetCheck() != 0);
    if (mpSnapIsolateCheck && mpSnapIsolateCheck->IsModified())
        m.SetMidiInListExclusion(mpSnapIsolateCheck->GetCheck() != 0);
    // AddSlot makes neither this box nor the loop direction switch; a page that offers them sets
    // the pointers itself.
    if (mpOscModeCheck && mpOscModeCheck->IsModified())
        m.SetOscillatorMode(mpOscModeCheck->GetCheck() != 0);
    if (mpBufferEdit && mpBufferEdit->IsModified())
        ApplyBuffer();
    if (mpMouseResoCounter && mpMouseResoCounter->IsModified())
        SetResolution(m, mpMouseResoCounter->GetValue());
    if (mpMouseResoYCounter && mpMouseResoYCounter->IsModified())
        SetResolutionY(m, mpMouseResoYCounter->GetValue());
    if (mpButtonModeSwitch && mpButtonModeSwitch->IsModified()) {
        // Selection 0 is stored as mode 1, the reverse of the shift in Refresh.
        SetControlMode(m, int(mpButtonModeSwitch->GetSelection()) + 1);
        m.SetDisplayType(m.GetDisplayType());
    }
    for (ICtrlerSwitch* kind : {mpMidiKindSwitch, mpMidiKindNoteSwitch})
        if (kind && kind->IsModified())
            m.SetMidiKind(int(kind->GetSelection()));
    if (mpQualitySwitch && mpQualitySwitch->IsModified())
        m.SetQuality(int(mpQualitySwitch->GetSelection()));
    if (mpLoopDirectionSwitch && mpLoopDirectionSwitch->IsModified())
        m.SetSampleOption(int(mpLoopDirectionSwitch->GetSelection()));
    // With nothing selected in the menu the rate is set to 0 ticks; the duration below works the
    // same way.
    if (mpRateMenu && mpRateMenu->IsModified())
        SetSyncRate(m, SyncChoiceTicks(*mpRateMenu));
    if (mpDurationMenu && mpDurationMenu->IsModified())
        SetSyncDuration(m, SyncChoiceTicks(*mpDurationMenu));
    FinishApply();
}

// Does what should happen once, after all the fields are written: redraws, the window title, the
// value sent on and the end of the undo step.
void TModPrp::FinishApply()
{
    TSModul& m = *mpModule;
    if (mLabelChanged)
        m.InvalidateModView();
    // The changed port is drawn on the parent, so it is the parent's view that needs the redraw.
    if (mOuterChanged && m.mpParent)
        m.mpParent->InvalidateModView();
    if (m.IsCategory(kCategoryMacro) && m.mpStructWnd)
        m.mpStructWnd->SetTitle(m.mName + MakeStr(" - Macro Structure"));
    // Sends a source's value again, as the settings just written may have changed what it should
    // give.
    if (m.IsCategory(kCategorySource))
        SendCurrentValue(m);
    if (TEnsemble* ensemble = Ensemble())
        ensemble->Undo().ClearPendingUndo();
}

// ---------------------------------------------------------------- range handlers

void TModPrp::ShowStepAndSteps()
{
    // Called after the minimum or maximum changed, to show the step size and step count that now
    // go with the range. The TFilling keeps these two fields from answering with edits of their
    // own.
    TFilling filling(*this);
    if (mpStepSizeEdit)
        mpStepSizeEdit->SetValue(float(GetRange(*mpModule).step));
    if (mpNumStepsCounter)
        mpNumStepsCounter->SetValue(GetNumSteps(*mpModule));
    // An XY display has its own scale, which must be brought up to date with the new range.
    if (TXYViewParams* xy = XYParamsOf(*mpModule))
        xy->UpdateScale(GetRange(*mpModule));
}

// The Y counterpart, used after either end of the Y range changed.
void TModPrp::ShowStepAndStepsY()
{
    TFilling filling(*this);
    if (XYMemOf(*mpModule) && mpStepSizeYEdit)
        mpStepSizeYEdit->SetValue(GetRange(*mpModule).stepY);
    if (mpNumStepsYCounter)
        mpNumStepsYCounter->SetValue(GetNumStepsY(*mpModule));
    if (TXYViewParams* xy = XYParamsOf(*mpModule))
        xy->UpdateScale(GetRange(*mpModule));
}

// All range handlers keep this order: commit the undo step, change the module, then show the
// values that depend on the change, read back from the module.
void TModPrp::OnMaxChanged()
{
    CommitUndo();
    SetRangeMax(*mpModule, mpMaxEdit->GetValue());
    ShowStepAndSteps();
}

void TModPrp::OnMinChanged()
{
    CommitUndo();
    SetRangeMin(*mpModule, mpMinEdit->GetValue());
    // A constant is named after its value.
    if (mpModule->IsType(types::kConstant)) {
        // Takes the text as it stands in the field, not a newly formatted number, so the name
        // reads just as typed.
        mpModule->mName = mpMinEdit->GetText();
        if (mpLabelEdit) {
            TFilling filling(*this);
            mpLabelEdit->SetText(mpModule->mName);
        }
        // Needed here because this path does not pass through FinishApply, which redraws after a
        // label change.
        mpModule->InvalidateModView();
    }
    ShowStepAndSteps();
}

// Step size and step count describe the same division of the range, so changing one refreshes the
// other. The field being edited is not rewritten.
void TModPrp::OnStepSizeChanged()
{
    CommitUndo();
    SetStepSize(*mpModule, mpStepSizeEdit->GetValue());
    TFilling filling(*this);
    if (mpNumStepsCounter)
        mpNumStepsCounter->SetValue(GetNumSteps(*mpModule));
}

// The reverse of OnStepSizeChanged: the count is set and the resulting step size is shown.
void TModPrp::OnNumStepsChanged()
{
    CommitUndo();
    SetNumSteps(*mpModule, mpNumStepsCounter->GetValue());
    TFilling filling(*this);
    if (mpStepSizeEdit)
        mpStepSizeEdit->SetValue(float(GetRange(*mpModule).step));
}

void TModPrp::OnMaxYChanged()
{
    CommitUndo();
    SetRangeMaxY(*mpModule, mpMaxYEdit->GetValue());
    ShowStepAndStepsY();
}

void TModPrp::OnMinYChanged()
{
    CommitUndo();
    SetRangeMinY(*mpModule, mpMinYEdit->GetValue());
    ShowStepAndStepsY();
}

void TModPrp::OnStepSizeYChanged()
{
    CommitUndo();
    SetStepSizeY(*mpModule, mpStepSizeYEdit->GetValue());
    TFilling filling(*this);
    if (mpNumStepsYCounter)
        mpNumStepsYCounter->SetValue(GetNumStepsY(*mpModule));
}

void TModPrp::OnNumStepsYChanged()
{
    CommitUndo();
    SetNumStepsY(*mpModule, mpNumStepsYCounter->GetValue());
    TFilling filling(*this);
    // The mem is tested as in Refresh, so the Y step is shown only where there is an XY mem.
    if (XYMemOf(*mpModule) && mpStepSizeYEdit)
        mpStepSizeYEdit->SetValue(GetRange(*mpModule).stepY);
}

} // namespace qv
