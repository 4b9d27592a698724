// The module property pages.
//
// The properties window shows a module's settings as tabs, each a page that
// edits one module. Every page is a TModPrp: a dialog template plus the list
// of control wrappers its constructor adds, each into one slot of the base
// (label, ranges, MIDI options, quality and so on). The base does the work
// for every filled slot: Refresh reads the module into the controls, Apply
// writes the changed controls back and runs after every change of any
// control, and the range controls act through handlers of their own so that
// the step and step count follow a new range at once. Every range change (a
// buffer length too, kept in the range end) goes through the engine's range
// setters, which post it while blocks run, and the page reads the range they
// make (GetRange, engine/controls.h). There is no OK step.
//
// Undo: building a page arms a pending undo step of the "property change"
// kind; the first change records it and every Apply clears it, so one visit to
// a module records at most one step, taken before the first change. A change
// that memory does not suffice for goes whole, its step with it: the user is
// told once and the page shows the module as it stayed.
//
// Notifications that arrive while the page fills its own controls, or after
// Detach, are ignored. UI thread only.
#pragma once

#include "base/shortagemessage.h"
#include "frame/modprpwnd.h"
#include "frame/prpsheet.h"
#include "pages/pageform.h"

#include <functional>
#include <initializer_list>
#include <string>

namespace qv {

class ICtrlerBoolean;
class ICtrlerCnt;
class ICtrlerCtrl;
class ICtrlerEdit;
class ICtrlerMenu;
class ICtrlerReal;
class ICtrlerSwitch;
class TEnsemble;
class TSModul;
struct TModuleDescriptor;

// The undo kind a property change records.
inline constexpr int kUndoPropertyChange = 4;

class TModPrp : public TPrpPage, public IModPrp {
public:
    // Fills the base slots the page's rows name, in their order.
    TModPrp(TSModul* module, const TPageForm& form);
    ~TModPrp() override;

    int Refresh() override;
    void Apply() override;
    void Detach() override { mpModule = nullptr; }
    void InvalidateAll() override { Refresh(); }

    TSModul* Module() const { return mpModule; }

    // The 14 note values of the sync menus and their MIDI clock ticks (24 a
    // quarter note). Fill selects the entry of `ticks`, none for other counts;
    // Ticks answers 0 while nothing is selected.
    static void FillSyncChoices(ICtrlerMenu& menu, int ticks);
    static int SyncChoiceTicks(ICtrlerMenu& menu);
    // Refills a menu and selects an entry; with no texts (or an index out of
    // them) none is selected, and an empty menu is disabled.
    static void FillMenu(ICtrlerMenu& menu, std::initializer_list<const char*> texts, int selected);

protected:
    // The handler every control gets unless said otherwise: Apply through
    // the interface, so that a page's own Apply runs.
    void OnControlChanged();
    TTView::THandler Changed();
    // A handler for a field of its own that, like Changed(), acts only when
    // the page shows something other than what it showed last.
    TTView::THandler FieldHandler(void (TModPrp::*method)());
    // Runs a change the user made on the page, when the page acts and shows
    // something new, as one edit: when memory does not suffice for it, the
    // user is told once, its undo step goes, and the page shows the module as
    // it stayed.
    void RunPageEdit(const std::function<void()>& edit);
    // Whether a notification acts: the page has a module and is not filling
    // its controls.
    bool Acting() const;
    // A handler that runs a method of the page while the page acts.
    template <typename P> TTView::THandler Handler(void (P::*method)())
    {
        return [this, method] {
            if (Acting())
                (static_cast<P*>(this)->*method)();
        };
    }
    // Records the pending undo step (once per visit).
    void CommitUndo();
    // What the page's fields, boxes and menus show. A field entered and left
    // as it was still reports the loss of its focus; such a report leaves
    // this as it was and changes nothing (no undo step, no change mark).
    std::string ShownState() const;
    bool ShowsSomethingNew() const { return ShownState() != mShown; }
    // The label step of Apply: label, displays, ports of in- and out-ports,
    // a macro's file name; sets the marks Apply uses afterwards.
    void ApplyLabel(ICtrlerEdit& edit);
    // Whether the label edit must stay read-only: the type fixes the name.
    bool IsLabelFixed() const;
    // What Apply does after the controls: views, windows, value, undo.
    void FinishApply();
    // Fills the controls without their notifications reaching the page.
    class TFilling;

    void AddSlot(TPageSlot slot);
    void AddLabelEdit();
    void AddInfoEdit();
    void AddMacroFileEdit() { AddFileEdit(); }
    void AddSampleFileEdit();
    void AddUpperLimitCounter();
    void AddLowerLimitCounter();
    void AddMidiNumberCounter();
    void AddSnapshotIdCounter();
    void AddNumStepsCounter();
    void AddMouseResoCounter();
    void AddMouseResoYCounter();
    void AddNumStepsYCounter();
    void AddMonoCheck();
    void AddMuteCheck();
    void AddAlwaysActiveCheck();
    void AddRemoteCheck();
    void AddPanelToMidiCheck();
    void AddRemoteToMidiCheck();
    void AddIncrementalCheck();
    void AddSoftTakeoverCheck();
    void AddSnapIsolateCheck();
    void AddBufferEdit();
    void AddMaxEdit();
    void AddMinEdit();
    void AddStepSizeEdit();
    void AddMaxYEdit();
    void AddMinYEdit();
    void AddStepSizeYEdit();
    void AddButtonModeSwitch();
    void AddMidiKindSwitch();
    void AddMidiKindNoteSwitch();
    void AddQualitySwitch();
    void AddRateMenu();
    void AddDurationMenu();

    // Wrapper factories for pages' own controls (owned by the page).
    ICtrlerEdit* NewEdit(int id, TTView::THandler handler);
    ICtrlerCnt* NewCounter(int id, int value, const char* name, int minimum, int maximum, TTView::THandler handler);
    ICtrlerReal* NewReal(int id, TTView::THandler handler);
    ICtrlerBoolean* NewCheck(int id, int checked, TTView::THandler handler);
    ICtrlerSwitch* NewSwitch(int firstId, int count, TTView::THandler handler);
    ICtrlerMenu* NewMenu(int id, TTView::THandler handler);

    TSModul* mpModule;
    const TModuleDescriptor* mpDescriptor;
    int mDescriptorPins;
    bool mFilling = false;
    std::string mShown; // ShownState() after the last fill or change
    // Marks of one Apply.
    bool mLabelChanged = false;
    bool mOuterChanged = false;

    ICtrlerEdit* mpLabelEdit = nullptr;
    ICtrlerEdit* mpInfoEdit = nullptr;
    ICtrlerEdit* mpFileEdit = nullptr;
    ICtrlerCnt* mpUpperLimitCounter = nullptr;
    ICtrlerCnt* mpLowerLimitCounter = nullptr;
    ICtrlerCnt* mpNumStepsCounter = nullptr;
    ICtrlerCnt* mpMouseResoCounter = nullptr;
    ICtrlerCnt* mpNumStepsYCounter = nullptr;
    ICtrlerCnt* mpMouseResoYCounter = nullptr;
    ICtrlerCnt* mpMidiNumberCounter = nullptr;
    ICtrlerCnt* mpSnapshotIdCounter = nullptr;
    ICtrlerBoolean* mpMonoCheck = nullptr;
    ICtrlerBoolean* mpMuteCheck = nullptr;
    ICtrlerBoolean* mpRemoteCheck = nullptr;
    ICtrlerBoolean* mpPanelToMidiCheck = nullptr;
    ICtrlerBoolean* mpRemoteToMidiCheck = nullptr;
    ICtrlerBoolean* mpSoftTakeoverCheck = nullptr;
    ICtrlerBoolean* mpIncrementalCheck = nullptr;
    ICtrlerBoolean* mpSnapIsolateCheck = nullptr;
    ICtrlerBoolean* mpLoopCheck = nullptr;
    ICtrlerBoolean* mpOscModeCheck = nullptr;
    ICtrlerBoolean* mpAlwaysActiveCheck = nullptr;
    ICtrlerEdit* mpBufferEdit = nullptr;
    ICtrlerReal* mpMinEdit = nullptr;
    ICtrlerReal* mpMaxEdit = nullptr;
    ICtrlerReal* mpStepSizeEdit = nullptr;
    ICtrlerReal* mpMaxYEdit = nullptr;
    ICtrlerReal* mpMinYEdit = nullptr;
    ICtrlerReal* mpStepSizeYEdit = nullptr;
    ICtrlerSwitch* mpButtonModeSwitch = nullptr;
    ICtrlerSwitch* mpMidiKindSwitch = nullptr;
    ICtrlerSwitch* mpMidiKindNoteSwitch = nullptr;
    ICtrlerSwitch* mpQualitySwitch = nullptr;
    ICtrlerSwitch* mpLoopDirectionSwitch = nullptr;
    ICtrlerMenu* mpRateMenu = nullptr;
    ICtrlerMenu* mpDurationMenu = nullptr;

private:
    void AddFileEdit();
    TEnsemble* Ensemble() const;
    void ApplyInfo();
    void ApplySnapshotId();
    bool ApplyMonoAndMute();
    void ApplyBuffer();
    void OnMaxChanged();
    void OnMinChanged();
    void OnStepSizeChanged();
    void OnNumStepsChanged();
    void OnMaxYChanged();
    void OnMinYChanged();
    void OnStepSizeYChanged();
    void OnNumStepsYChanged();
    // After a range change: the step, the step count and an XY scale.
    void ShowStepAndSteps();
    void ShowStepAndStepsY();
};

// Fills controls with the page's notifications held back.
class TModPrp::TFilling {
public:
    explicit TFilling(TModPrp& page) : mPage(page), mWas(page.mFilling) { page.mFilling = true; }
    ~TFilling()
    {
        mPage.mFilling = mWas;
        // Memory short here must not end the program from a destructor: the
        // page then acts on the next notification as on a change.
        if (!mWas)
            RunUserEdit([this] { mPage.mShown = mPage.ShownState(); }, TShortageTold::Never);
    }
    TFilling(const TFilling&) = delete;
    TFilling& operator=(const TFilling&) = delete;

private:
    TModPrp& mPage;
    bool mWas;
};

// The module page of a module (by its category and type); null for the kinds
// without one (instruments, decorations) and when it cannot be made.
IModPrp* CreateModPrp(TSModul* module);

} // namespace qv
