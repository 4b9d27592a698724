/*
 * Supplies the four property pages of an instrument: general settings, MIDI, info text and
 * appearance. Each pairs a form, which lays out rows by id, with a class that binds controls to
 * the same ids, shows the current values in Refresh and writes edits back in Apply. A common base
 * holds the name field and the undo calls. Voice, tuning and MIDI values go to the engine
 * instrument found by InstrOf, while name, info text and picture belong to the module. Colour and
 * picture changes take effect at once from their handlers, and the chosen colour kind is shared by
 * all appearance pages.
 */
#include "pages/instrpages.h"

#include "base/filename.h"
#include "base/message.h"
#include "base/shortagemessage.h"
#include "frame/color.h"
#include "frame/ctrler.h"
#include "model/ensemble/apphost.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemble/undo.h"
#include "model/modules/instr.h"
#include "model/modules/smodul.h"
#include "model/views/views.h"
#include "pages/modprp.h"
#include "panel/ctrlview.h"

#include <algorithm>
#include <array>

namespace qv {

namespace {

using K = TControlKind;

// The name row has this id on all four forms, which lets the base constructor bind it. Other ids
// are unique within one form only: 3621 is the file name on the general page and the text on the
// info page.
constexpr int kLabelEdit = 3622;

// Gives null if the page has no module or the module has no instrument part, so callers check this
// one result.
TInstr* InstrOf(TSModul* module) { return module && module->mpInstr ? module->mpInstr->EngineInstr() : nullptr; }

// The instrument pages keep one undo step per apply: armed at its start,
// recorded by the first change, forgotten at its end.
class TInstrPage : public TModPrp {
protected:
    // The derived form must contain a kLabelEdit row, since the name is bound here before the
    // derived constructor runs.
    TInstrPage(TSModul* module, const TPageForm& form) : TModPrp(module, form)
    {
        mpNameEdit = NewEdit(kLabelEdit, Changed());
    }
    // Without an ensemble there is nothing to arm, and the apply goes on without an undo step.
    void ArmUndo()
    {
        if (TEnsemble* ensemble = EnsembleOf(mpModule))
            ensemble->Undo().SetPendingUndo(kUndoPropertyChange, nullptr, 0);
    }
    // Drops a step that was armed but not used, so it can't be recorded by some later, unrelated
    // change.
    void ClearUndo()
    {
        if (TEnsemble* ensemble = EnsembleOf(mpModule))
            ensemble->Undo().ClearPendingUndo();
    }
    void ShowName() { mpNameEdit->SetText(mpModule->mName); }

    ICtrlerEdit* mpNameEdit;
};

// ---------------------------------------------------------------- general page

const TPageForm kInstrForm{
    7250,
    "General",
    {Own(K::Edit, kLabelEdit, "Label"), Own(K::ReadOnlyEdit, 3621, "File"), Own(K::Check, 3660, "Mute"),
     Own(K::Edit, 3631, "Tune"), Own(K::Edit, 3646, "Unison Spread"), Group("Voice Allocation"),
     Own(K::Edit, 3623, "Number of Voices"), Own(K::Check, 3667, "Auto Voice Reduction"),
     Own(K::Edit, 3629, "Max Unison Voices"), Own(K::Edit, 3630, "Min Unison Voices"), Group("Voice Assign"),
     Own(K::Radios, 3700, "Oldest|Newest|Nearest"), Own(K::Check, 3671, "Reassign"), Group("Snapshot"),
     Own(K::Check, 3669, "Store by Parent"), Own(K::Check, 3661, "Recall by Parent"),
     Own(K::Check, 3662, "Recall by MIDI"), Group(""), Own(K::Check, 3668, "Controls Visible in Ensemble")}};

// Apply works from the outside in: visibility in the ensemble, name and mute state come first,
// then the voice counts, then the remaining flags and numbers. The first two steps and the voice
// counts are skipped if nothing changed, while the flags are written each time.
class TInstrPrp : public TInstrPage {
public:
    explicit TInstrPrp(TSModul* module) : TInstrPage(module, kInstrForm)
    {
        // No handler, because the file name is for display only; Refresh makes the field
        // read-only.
        mpFileEdit = NewEdit(3621, nullptr);
        mpMuteCheck = NewCheck(3660, 0, Changed());
        mpTuneEdit = NewEdit(3631, Changed());
        mpSpreadEdit = NewReal(3646, Changed());
        // The 1 is just a starting value, which Refresh replaces with the real count. The range 1
        // to TInstr::kMaxVoices is the same for all three voice counters.
        mpVoicesCounter = NewCounter(3623, 1, "Number of Voices", 1, TInstr::kMaxVoices, Changed());
        mpReductionCheck = NewCheck(3667, 0, Changed());
        mpMaxUnisonCounter = NewCounter(3629, 1, "Max Unison Voices", 1, TInstr::kMaxVoices, Changed());
        mpMinUnisonCounter = NewCounter(3630, 1, "Min Unison Voices", 1, TInstr::kMaxVoices, Changed());
        mpAssignSwitch = NewSwitch(3700, 3, Changed());
        mpReassignCheck = NewCheck(3671, 0, Changed());
        mpStoreCheck = NewCheck(3669, 0, Changed());
        mpRecallParentCheck = NewCheck(3661, 0, Changed());
        mpRecallMidiCheck = NewCheck(3662, 0, Changed());
        mpEnsembleCheck = NewCheck(3668, 0, Changed());
    }

    // Returns 0 without touching the controls if there is no instrument, and 1 once they are
    // filled.
    int Refresh() override
    {
        TInstr* instr = InstrOf(mpModule);
        if (!instr)
            return 0;
        TFilling filling(*this);
        ShowName();
        mpFileEdit->SetReadOnly(1);
        mpFileEdit->SetText(mpModule->mpFileName ? mpModule->mpFileName->GetName(1) : TStr());
        mpMuteCheck->SetCheck(mpModule->IsMuted());
        // The cast cuts off a fraction, so a tune of 12.7 would show as 12. Apply writes the tune
        // back only if the field was edited, which keeps the fraction of an untouched one.
        mpTuneEdit->SetInt(int(instr->GetTune()));
        mpSpreadEdit->SetValue(instr->GetUnisonSpread());
        mpVoicesCounter->SetValue(instr->GetVoices());
        mpReductionCheck->SetCheck(mpModule->IsAutoVoiceReduction());
        mpMaxUnisonCounter->SetValue(instr->GetUnison());
        mpMinUnisonCounter->SetValue(instr->GetMinUnison());
        // The voice assign value packs two controls: the radio choice in the upper bits and the
        // reassign box in bit 0. A value of 5 gives choice 2, "Nearest", and a ticked box.
        mpAssignSwitch->SetSelection(unsigned(instr->GetVoiceAssign() >> 1));
        mpReassignCheck->SetCheck(instr->GetVoiceAssign() & 1);
        mpStoreCheck->SetCheck(instr->IsStoreByParent());
        mpRecallParentCheck->SetCheck(instr->IsRecallByParent());
        mpRecallMidiCheck->SetCheck(instr->IsRecallByMidi());
        mpEnsembleCheck->SetCheck(instr->GetEnsemblePanel() != nullptr);
        return 1;
    }

    void Apply() override
    {
        TInstr* instr = InstrOf(mpModule);
        if (!instr)
            return;
        ArmUndo();
        ApplyEnsembleVisibility(*instr);
        const bool nameChanged = mpNameEdit->IsModified();
        if (nameChanged)
            Rename(mpNameEdit->GetText());
        const bool muteChanged = mpMuteCheck->IsModified();
        if (muteChanged) {
            CommitUndo();
            mpMuteCheck->GetCheck() ? mpModule->Mute() : mpModule->Unmute();
        }
        ApplyVoices(*instr);
        // From here on values are written without comparing them with the old ones, so the step is
        // recorded on each apply.
        CommitUndo();
        instr->SetRecallByMidi(mpRecallMidiCheck->GetCheck());
        instr->SetRecallByParent(mpRecallParentCheck->GetCheck());
        instr->SetStoreByParent(mpStoreCheck->GetCheck());
        // The reverse of Refresh: choice 2 with the box ticked gives 2 * 2 + 1 = 5, and choice 0
        // without it gives 0.
        instr->SetVoiceAssign(int(mpAssignSwitch->GetSelection()) * 2 + (mpReassignCheck->GetCheck() ? 1 : 0));
        if (mpTuneEdit->IsModified())
            instr->SetTune(float(mpTuneEdit->GetInt()), false);
        // Typed values are forced into 0 to 32, so 40 is stored as 32 and -1 as 0. The refresh at
        // the end then shows the stored value.
        if (mpSpreadEdit->IsModified())
            instr->SetUnisonSpread(std::clamp(mpSpreadEdit->GetValue(), 0.0f, 32.0f));
        mpModule->SetAutoVoiceReduction(mpReductionCheck->GetCheck());
        // Name and mute state show in the module's view, so only these two changes call for a
        // redraw. The display type is set to the value it already has.
        if (nameChanged || muteChanged) {
            mpModule->InvalidateModView();
            mpModule->SetDisplayType(mpModule->GetDisplayType());
        }
        ClearUndo();
        RunUserEdit([this] { Refresh(); }, TShortageTold::Never); // the edit is in: what it shows is no part of it
    }

private:
    // There is no flag for visibility: the instrument counts as shown while it has an ensemble
    // panel. The change covers the whole subtree, and if no top module is found, the null panel
    // hides it just as clearing the box does.
    void ApplyEnsembleVisibility(TInstr& instr)
    {
        const bool shown = instr.GetEnsemblePanel() != nullptr;
        const bool wanted = mpEnsembleCheck->GetCheck() != 0;
        if (shown == wanted)
            return;
        CommitUndo();
        TSModul* top = mpModule->GetTopModule();
        mpModule->SetEnsemblePanelForSubtree(wanted && top ? top->GetPanelWnd() : nullptr);
    }

    // The name is held in several places, and all have to follow: the module, its file name if it
    // has one, the titles of those windows that are open, and the toolbox.
    void Rename(const TStr& name)
    {
        // Recorded first, while the module still has its old name.
        CommitUndo();
        mpModule->mName = name;
        if (mpModule->mpFileName)
            mpModule->mpFileName->SetName(name);
        // An instrument "Bass" inside another module gets the title "Bass Instrument - Structure";
        // one without a parent gets "Bass - Structure".
        if (IStructWnd* window = mpModule->GetStructWnd())
            window->SetTitle(name + MakeStr(mpModule->GetParent() ? " Instrument - Structure" : " - Structure"));
        if (IPanelWnd* window = mpModule->mpPanelWnd)
            window->SetTitle(name + MakeStr(" - Panel"));
        RefreshToolBox(*mpModule);
    }

    // A voice count typed anew resizes the engine memory and rebuilds the
    // lists (the instrument does both); unison counts alone only store.
    void ApplyVoices(TInstr& instr)
    {
        if (!mpVoicesCounter->IsModified() && !mpMaxUnisonCounter->IsModified() && !mpMinUnisonCounter->IsModified())
            return;
        CommitUndo();
        // -1 stands for a voice count that was not typed. If only the maximum unison is changed to
        // 4 with a minimum of 1, the call is SetVoices(-1, 4, 1), which leaves the voices alone.
        const int voices = mpVoicesCounter->IsModified() ? mpVoicesCounter->GetValue() : -1;
        instr.SetVoices(voices, mpMaxUnisonCounter->GetValue(), mpMinUnisonCounter->GetValue());
        RefreshToolBox(*mpModule);
    }

    ICtrlerEdit* mpFileEdit;
    ICtrlerBoolean* mpMuteCheck;
    ICtrlerEdit* mpTuneEdit;
    ICtrlerReal* mpSpreadEdit;
    ICtrlerCnt* mpVoicesCounter;
    ICtrlerBoolean* mpReductionCheck;
    ICtrlerCnt* mpMaxUnisonCounter;
    ICtrlerCnt* mpMinUnisonCounter;
    ICtrlerSwitch* mpAssignSwitch;
    ICtrlerBoolean* mpReassignCheck;
    ICtrlerBoolean* mpStoreCheck;
    ICtrlerBoolean* mpRecallParentCheck;
    ICtrlerBoolean* mpRecallMidiCheck;
    ICtrlerBoolean* mpEnsembleCheck;
};

// ---------------------------------------------------------------- MIDI page

// A counter of the MIDI page and what it applies, in the order Apply walks them.
struct TMidiCounter {
    int id;
    const char* caption;
    // Also the value shown when the page is built without an instrument.
    int minimum;
    int maximum;
    // Plain function pointers, so the lambdas in the table can't capture anything; the instrument
    // is passed in on each call.
    int (*get)(const TInstr&);
    void (*set)(TInstr&, int);
};

// Order here is free of the order of rows on the form, because the id links the two. A new counter
// needs an entry here and an Own row with the same id in kInstrMidiForm.
const std::array<TMidiCounter, 7> kMidiCounters{{
    {3625, "Lower Note Limit", 0, 127, [](const TInstr& i) { return i.GetLowNote(); },
     [](TInstr& i, int v) { i.SetLowerNoteLimit(v); }},
    {3624, "Upper Note Limit", 0, 127, [](const TInstr& i) { return i.GetHighNote(); },
     [](TInstr& i, int v) { i.SetUpperNoteLimit(v); }},
    {3628, "Note Shift", -127, 127, [](const TInstr& i) { return i.GetNoteShift(); },
     [](TInstr& i, int v) { i.SetNoteShift(v); }},
    {3626, "Sustain Control", 0, 127, [](const TInstr& i) { return i.GetSustainControl(); },
     [](TInstr& i, int v) { i.SetSustainControl(v); }},
    {3627, "Hold Control", 0, 127, [](const TInstr& i) { return i.GetHoldControl(); },
     [](TInstr& i, int v) { i.SetHoldControl(v); }},
    {3633, "Receive Channel", 1, 16, [](const TInstr& i) { return i.GetReceiveChannel(); },
     [](TInstr& i, int v) { i.SetReceiveChannel(v); }},
    {3634, "Send Channel", 1, 16, [](const TInstr& i) { return i.GetSendChannel(); },
     [](TInstr& i, int v) { i.SetSendChannel(v); }},
}};

struct TMidiCheck {
    int id;
    bool (*get)(const TInstr&);
    void (*set)(TInstr&, bool);
};

// Works like kMidiCounters, but without range or caption; the box texts are in the form alone.
const std::array<TMidiCheck, 5> kMidiChecks{{
    {3670, [](const TInstr& i) { return i.IsInternalRouting(); }, [](TInstr& i, bool on) { i.SetInternalRouting(on); }},
    {3663, [](const TInstr& i) { return i.IsAllIncremental(); }, [](TInstr& i, bool on) { i.SetAllIncremental(on); }},
    {3666, [](const TInstr& i) { return i.IsAllSoftTakeover(); }, [](TInstr& i, bool on) { i.SetAllSoftTakeover(on); }},
    {3664, [](const TInstr& i) { return i.IsPanelToMidi(); }, [](TInstr& i, bool on) { i.SetAllPanelToMidi(on); }},
    {3665, [](const TInstr& i) { return i.IsRemoteToMidi(); }, [](TInstr& i, bool on) { i.SetAllRemoteToMidi(on); }},
}};

const TPageForm kInstrMidiForm{
    20204,
    "MIDI",
    {Own(K::Edit, kLabelEdit, "Label"), Group("MIDI In"), Own(K::Edit, 3633, "Receive Channel"),
     Own(K::Edit, 3624, "Upper Note Limit"), Own(K::Edit, 3625, "Lower Note Limit"), Own(K::Edit, 3628, "Note Shift"),
     Own(K::Edit, 3626, "Sustain Control"), Own(K::Edit, 3627, "Hold Control"), Own(K::Check, 3663, "All Incremental"),
     Own(K::Check, 3666, "All Soft Takeover"), Group("MIDI Out"), Own(K::Edit, 3634, "Send Channel"),
     Own(K::Check, 3670, "Internal MIDI Routing"), Own(K::Check, 3664, "Panel to MIDI Out"),
     Own(K::Check, 3665, "Remote to MIDI Out")}};

// The counters and boxes take the instrument's values once, when the page
// is built; a refresh shows only the name.
class TInstrMidi : public TInstrPage {
public:
    // Creates one control per table entry at the same index, which Apply relies on to pair each
    // control with its setter.
    explicit TInstrMidi(TSModul* module) : TInstrPage(module, kInstrMidiForm)
    {
        const TInstr* instr = InstrOf(module);
        for (size_t i = 0; i < kMidiCounters.size(); ++i) {
            const TMidiCounter& c = kMidiCounters[i];
            mpCounters[i] = NewCounter(c.id, instr ? c.get(*instr) : c.minimum, c.caption, c.minimum, c.maximum, Changed());
        }
        for (size_t i = 0; i < kMidiChecks.size(); ++i)
            mpChecks[i] = NewCheck(kMidiChecks[i].id, instr && kMidiChecks[i].get(*instr), Changed());
    }

    int Refresh() override
    {
        if (!mpModule)
            return 0;
        TFilling filling(*this);
        ShowName();
        return 1;
    }

    // Counters and boxes are treated differently: a counter is written only if it was modified, a
    // box on each apply.
    void Apply() override
    {
        TInstr* instr = InstrOf(mpModule);
        if (!instr)
            return;
        ArmUndo();
        mpModule->mName = mpNameEdit->GetText();
        for (size_t i = 0; i < kMidiCounters.size(); ++i)
            if (mpCounters[i]->IsModified()) {
                CommitUndo();
                kMidiCounters[i].set(*instr, mpCounters[i]->GetValue());
            }
        for (size_t i = 0; i < kMidiChecks.size(); ++i) {
            CommitUndo();
            kMidiChecks[i].set(*instr, mpChecks[i]->GetCheck() != 0);
        }
        ClearUndo();
    }

private:
    // Sized by the tables, so a new table entry makes room for its control by itself.
    std::array<ICtrlerCnt*, kMidiCounters.size()> mpCounters{};
    std::array<ICtrlerBoolean*, kMidiChecks.size()> mpChecks{};
};

// ---------------------------------------------------------------- info page

const TPageForm kInstrInfoForm{8000, "Info", {Own(K::Edit, kLabelEdit, "Label"), Group("Info"), Own(K::Text, 3621, "")}};

// Both the name and the info text belong to the module, so this page works without asking for the
// engine instrument.
class TInstrInfo : public TInstrPage {
public:
    explicit TInstrInfo(TSModul* module) : TInstrPage(module, kInstrInfoForm) { mpInfoEdit = NewEdit(3621, Changed()); }

    int Refresh() override
    {
        if (!mpModule)
            return 0;
        TFilling filling(*this);
        ShowName();
        mpInfoEdit->SetText(mpModule->mInfo);
        return 1;
    }

    void Apply() override
    {
        if (!mpModule)
            return;
        ArmUndo();
        if (mpInfoEdit->IsModified()) {
            CommitUndo();
            mpModule->mInfo = mpInfoEdit->GetText();
        }
        mpModule->mName = mpNameEdit->GetText();
        ClearUndo();
    }

private:
    ICtrlerEdit* mpInfoEdit;
};

// ---------------------------------------------------------------- appearance page

// The instrument's base colours (of its colour table) in the order of the list.
constexpr std::array<int, 4> kBaseColourSlots{0, 6, 24, 25};

// The menu with id 3760 says which of the base colours the two buttons below it act on, so one
// colour button serves four colours.
const TPageForm kInstrAppearanceForm{
    7356,
    "Appearance",
    {Own(K::Edit, kLabelEdit, "Label"), Group("Colors"), Own(K::Combo, 3760, ""), Own(K::ColourButton, 3581, "Edit"),
     Own(K::Button, 3580, "Default"), Group("Structure View Bitmap"), Own(K::ReadOnlyEdit, 3630, ""),
     Own(K::Button, 3582, "Load"), Own(K::Button, 3583, "Unload")}};

class TInstrAppearance : public TInstrPage {
public:
    explicit TInstrAppearance(TSModul* module) : TInstrPage(module, kInstrAppearanceForm)
    {
        mpKindMenu = NewMenu(3760, Handler(&TInstrAppearance::OnColourKindChanged));
        // The colour button can't be made without a colour, so it starts out black until Refresh
        // sets the one in use.
        EPtr<IBase> black(NewColor(0, 0, 0));
        mpColourButton = QueryICtrlerColor(
            NewCtrlerColor(*this, 3581, *dynamic_cast<IColor*>(black.Get()), Handler(&TInstrAppearance::OnColourEdited)));
        mpDefaultButton = NewButton(3580, Handler(&TInstrAppearance::OnDefaultColour));
        mpPictureEdit = NewEdit(3630, nullptr);
        // Not kept in a member, since loading is always possible; the Unload button is kept
        // because Refresh enables and disables it.
        NewButton(3582, Handler(&TInstrAppearance::LoadStructureBitmap));
        mpUnloadButton = NewButton(3583, Handler(&TInstrAppearance::UnloadStructureBitmap));
    }

    int Refresh() override
    {
        TInstr* instr = InstrOf(mpModule);
        if (!instr)
            return 0;
        TFilling filling(*this);
        ShowName();
        const int kind = InstrColourKind();
        // The texts must stand in the order of kBaseColourSlots, as the menu position is used as
        // its index: "Graph Line" is position 2 and means colour table entry 24.
        FillMenu(*mpKindMenu, {"Panel", "Indicator", "Graph Line", "Graph Fill"}, kind);
        const TRgb colour = instr->GetColours()[kBaseColourSlots[size_t(kind)]];
        EPtr<IBase> shown(NewColor(colour.r, colour.g, colour.b));
        mpColourButton->SetColor(*dynamic_cast<IColor*>(shown.Get()));
        mpPictureEdit->SetReadOnly(1);
        const TPicture* picture = mpModule->mPanelPicture.Get();
        mpPictureEdit->SetText(picture ? TBmpManager::GetFileName(picture) : TStr());
        mpUnloadButton->Enable(picture != nullptr);
        // Offered only while the colour differs from the application's, that is, when the button
        // would change something.
        mpDefaultButton->Enable(!(colour == ApplicationColour(kind)));
        return 1;
    }

    // Colours and the picture were already written by their handlers, which leaves only the name.
    void Apply() override
    {
        if (!mpModule)
            return;
        CommitUndo();
        mpModule->mName = mpNameEdit->GetText();
    }

private:
    ICtrlerButton* NewButton(int id, TTView::THandler handler)
    {
        return QueryICtrlerButton(NewCtrlerButton(*this, id, {}, std::move(handler), 0));
    }

    // Without an ensemble or a host this is a default TRgb, so callers get a colour in any case.
    TRgb ApplicationColour(int kind) const
    {
        TEnsemble* ensemble = EnsembleOf(mpModule);
        IQuorvel* host = ensemble ? ensemble->GetHost() : nullptr;
        return host ? TRgb::FromWord(host->BaseColour(kind)) : TRgb{};
    }

    void OnColourKindChanged()
    {
        // A menu without a selection gives an index outside the list, which must not be stored,
        // because Refresh and SetColour index the slot array with it unchecked.
        if (const int kind = mpKindMenu->GetCurSel(); kind >= 0 && kind < int(kBaseColourSlots.size()))
            InstrColourKind() = kind;
        Refresh();
    }

    // Common end of the colour button and the default button. The table entry is written first,
    // then the instrument updates its colours, and only then are titles and control views renewed,
    // so that they are built with the new colour.
    void SetColour(TRgb colour)
    {
        TInstr* instr = InstrOf(mpModule);
        if (!instr)
            return;
        CommitUndo();
        instr->GetColours()[kBaseColourSlots[size_t(InstrColourKind())]] = colour;
        instr->UpdateColours();
        if (mpModule->mpPanelWnd)
            mpModule->UpdatePanelTitles();
        // The instrument's controls can also stand on the top module's panel, so their views are
        // created anew there if that panel is open.
        if (TSModul* top = mpModule->GetTopModule(); top && top->mpPanelWnd)
            mpModule->CreateInstrumentControlViews(top->mpPanelWnd);
        Refresh();
    }

    void OnColourEdited()
    {
        const IColor& chosen = mpColourButton->GetColor();
        SetColour({chosen.GetRed(), chosen.GetGreen(), chosen.GetBlue()});
    }
    void OnDefaultColour() { SetColour(ApplicationColour(InstrColourKind())); }

    // The picture shows in the structure view and on panels, so both are redrawn before the page
    // updates its file name and Unload button.
    void ShowPictureChange()
    {
        mpModule->RedrawModView();
        mpModule->RefreshOwningPanels();
        Refresh();
    }

    void LoadStructureBitmap()
    {
        EPtr<IFileName> name(NewFileName());
        // Cancelling the file dialog leaves here, before any undo step or change.
        if (!name || !name->AskOpen(MakeStr("Load Image File"), ImageFolder(), kFileTga))
            return;
        // Loaded before the undo step is recorded, so a file that can't be read leads to a message
        // and the old picture stays in place.
        TPicture* picture = TBmpManager::LoadBitmap(name->GetPath(), mpModule);
        if (!picture) {
            TMessage message(TStr(20070));
            message.SetArg(1, name->GetPath());
            ShowMessageOk(message);
            return;
        }
        CommitUndo();
        mpModule->mPanelPicture.Reset(picture);
        ShowPictureChange();
    }

    void UnloadStructureBitmap()
    {
        // With no picture there is nothing to remove, so no undo step is recorded.
        if (!mpModule->mPanelPicture.Get())
            return;
        CommitUndo();
        mpModule->mPanelPicture.Reset(nullptr);
        ShowPictureChange();
    }

    ICtrlerMenu* mpKindMenu;
    ICtrlerColor* mpColourButton;
    ICtrlerButton* mpDefaultButton;
    ICtrlerEdit* mpPictureEdit;
    ICtrlerButton* mpUnloadButton;
};

} // namespace

// One value for the whole program, returned by reference, so the choice survives closing a page
// and applies to the next instrument too. Code that writes through it must keep it within 0 to 3,
// the indices of kBaseColourSlots.
int& InstrColourKind()
{
    static int kind = 0;
    return kind;
}

// The page classes are in the unnamed namespace, so these four functions are the way for other
// files to create them.
IModPrp* NewInstrPrp(TSModul* module) { return NewObject<TInstrPrp>(module); }
IModPrp* NewInstrMidi(TSModul* module) { return NewObject<TInstrMidi>(module); }
IModPrp* NewInstrInfo(TSModul* module) { return NewObject<TInstrInfo>(module); }
IModPrp* NewInstrAppearance(TSModul* module) { return NewObject<TInstrAppearance>(module); }

} // namespace qv
