/*
 * Builds the function pages of the modules that play samples out of one table of page
 * descriptions. A description's feature bits decide twice what a page has: MakeForm adds the rows,
 * and the page's constructor creates the controls for them, so both must test the same bits. The
 * page works on the module's sample map and on one current entry, to which the entry handlers
 * write. After an operation on the map, the list and the entry controls are filled again from it.
 * The grain page extends this with controls for the module's curve table.
 */
#include "pages/samplepages.h"

#include "base/filename.h"
#include "base/message.h"
#include "base/showfailure.h"
#include "frame/ctrler.h"
#include "model/ensemble/audioport.h"
#include "model/ensemble/ensemble.h"
#include "model/modules/smodul.h"
#include "model/tables/curvetable.h"
#include "pages/modprp.h"
#include "sound/audiofilebuf.h"
#include "sound/audiofilemap.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace qv {

namespace {

using S = TPageSlot;
using K = TControlKind;

// Two ids occur twice: 3627 is detune and attack, 3628 is gain and decay. They don't meet in one
// dialog, because only the Grain Cloud page has the curve controls and its features leave out
// kDetune and kGain. Giving it either bit would put two controls with one id on the page.
enum : int {
    kLoadButton = 3580,
    kAddButton = 3581,
    kSaveButton = 3583,
    kReplaceButton = 3584,
    kDeleteButton = 3585,
    kEditButton = 3586,
    kReloadButton = 3587,
    kImportButton = 3588,
    kApplyToAllButton = 3598,
    kBackupCheck = 3667,
    kLoopCheck = 3670,
    kOscModeCheck = 3675,
    kLoopInReleaseCheck = 3676,
    kResynthCheck = 3677,
    kNoStereoCheck = 3678,
    kAlternatingCheck = 3679,
    kGainCorrectionCheck = 3689,
    kPjStaticCheck = 3690,
    kLeftSplitCounter = 3625,
    kRootKeyCounter = 3626,
    kDetuneCounter = 3627,
    kGainCounter = 3628,
    kPanCounter = 3629,
    kAttackCounter = 3627,
    kDecayCounter = 3628,
    kOverlapCounter = 3630,
    kLoopDirectionSwitch = 3711,
    kSampleList = 3780,
};

// The controls a page has besides the ones every sample page has.
enum TFeature : unsigned {
    kApplyToAll = 1u << 0,
    kOscMode = 1u << 1,
    kLoop = 1u << 2,
    kAlternating = 1u << 3,
    kLoopInRelease = 1u << 4,
    kNoStereo = 1u << 5,
    kResynth = 1u << 6,
    kLeftSplit = 1u << 7,
    kRootKey = 1u << 8,
    kDetune = 1u << 9,
    kGain = 1u << 10,
    kPan = 1u << 11,
    kLoopDirection = 1u << 12,
    kCurve = 1u << 13,
    // Not a bit of its own but the union of bits 7 to 11, so a test with Has would be true as soon
    // as one of the five is set.
    kEntryCounters = kLeftSplit | kRootKey | kDetune | kGain | kPan,
};

// The dialog id must differ from page to page, because NewSamplePage finds the built form by it.
// The resynthesis caption shows only on pages with kResynth.
struct TSamplePage {
    int dialogId;
    const char* caption;
    unsigned features;
    const char* resynthCaption;
};

const TSamplePage kSamplerPage{7323, "Function",
                               kApplyToAll | kOscMode | kLoop | kAlternating | kLeftSplit | kRootKey | kDetune |
                                   kLoopDirection,
                               ""};
// Takes over the Sampler's features, so a bit added there appears here too. It has to stay below
// kSamplerPage, whose value it reads.
const TSamplePage kSamplerLoopPage{
    7324, "Function", kSamplerPage.features | kNoStereo | kLoopInRelease, ""};
const TSamplePage kResynthPage{7325, "Function",
                               kApplyToAll | kNoStereo | kLoop | kAlternating | kLoopInRelease | kResynth |
                                   kEntryCounters | kLoopDirection,
                               "Signal - Informed Re-Synthesis"};
const TSamplePage kPitchFormerPage{7326, "Wave",
                                   kApplyToAll | kNoStereo | kLoop | kAlternating | kLoopInRelease | kLeftSplit |
                                       kGain | kPan | kLoopDirection,
                                   ""};
// Without kLoop and the bits that go with it this page has no loop controls, and their pointers
// stay null in the page object.
const TSamplePage kBeatLoopPage{7327, "Function", kNoStereo | kResynth | kEntryCounters, "Align Phase"};
const TSamplePage kGrainCloudPage{7343, "Function", kNoStereo | kLeftSplit | kRootKey | kCurve, ""};

// The rows are appended in the order in which the form lists them. A row added here needs a
// control created under the same feature in the constructor, and the other way round.
TPageForm MakeForm(const TSamplePage& page)
{
    const unsigned f = page.features;
    TPageForm form{page.dialogId, page.caption, {}};
    auto add = [&](unsigned feature, TPageRow row) {
        if (f & feature)
            form.rows.push_back(row);
    };
    // This assignment replaces the whole row list, so it must come before the first call of add.
    form.rows = {Slot(S::LabelEdit, "Label"), Group("Status"), Slot(S::MonoCheck, "Mono"), Slot(S::MuteCheck, "Mute"),
                 Own(K::Check, kBackupCheck, "Backup Sound")};
    add(kOscMode, Own(K::Check, kOscModeCheck, "Oscil. Mode"));
    add(kNoStereo, Own(K::Check, kNoStereoCheck, "No Stereo"));
    form.rows.push_back(Group("Sample Map"));
    form.rows.push_back(Own(K::List, kSampleList, ""));
    // The first pair is spelled out so that its type can be deduced; the braced pairs after it are
    // converted to that type.
    for (auto [id, text] : {std::pair{kLoadButton, "Load"}, {kAddButton, "Add"}, {kSaveButton, "Save"},
                            {kImportButton, "Import"}, {kReplaceButton, "Replace"}, {kDeleteButton, "Delete"},
                            {kEditButton, "Edit"}, {kReloadButton, "Reload"}})
        form.rows.push_back(Own(K::Button, id, text));
    form.rows.push_back(Group("Sample"));
    add(kLeftSplit, Own(K::Edit, kLeftSplitCounter, "Left Split"));
    add(kRootKey, Own(K::Edit, kRootKeyCounter, "Root Key"));
    add(kDetune, Own(K::Edit, kDetuneCounter, "Detune"));
    add(kGain, Own(K::Edit, kGainCounter, "Gain"));
    add(kPan, Own(K::Edit, kPanCounter, "Pan"));
    add(kResynth, Own(K::Check, kResynthCheck, page.resynthCaption));
    // The pages with alternating, release, direction or apply-to-all rows all have kLoop as well,
    // so those rows fall under this group title.
    if (f & kLoop) {
        form.rows.push_back(Group("Loop"));
        form.rows.push_back(Own(K::Check, kLoopCheck, "On / Off"));
    }
    add(kAlternating, Own(K::Check, kAlternatingCheck, "Alternating Loop"));
    add(kLoopInRelease, Own(K::Check, kLoopInReleaseCheck, "Loop in Release"));
    // The order of the captions is the stored value: position 0 is forward, position 1 backward.
    add(kLoopDirection, Own(K::Radios, kLoopDirectionSwitch, "Forward|Backward"));
    add(kApplyToAll, Own(K::Button, kApplyToAllButton, "Apply to all Samples in Map"));
    // The same bit makes NewSamplePage choose TGrainCloudPrp, the class that creates the controls
    // for these rows.
    if (f & kCurve) {
        form.rows.push_back(Group("Grain"));
        form.rows.push_back(Own(K::Edit, kAttackCounter, "Att"));
        form.rows.push_back(Own(K::Edit, kDecayCounter, "Dec"));
        form.rows.push_back(Own(K::Edit, kOverlapCounter, "Overlap"));
        form.rows.push_back(Own(K::Check, kGainCorrectionCheck, "Gain Correction"));
        form.rows.push_back(Own(K::Check, kPjStaticCheck, "PJ static"));
    }
    form.rows.push_back(Group("Quality"));
    form.rows.push_back(Slot(S::QualitySwitch, "Poor|Good|Excellent"));
    return form;
}

// The list line of an entry: "60 (C3) - name.wav", and how its sound fared.
TStr EntryLine(IAudioFileMapEntry& entry)
{
    // The longest result is an 11-character negative number, a space and the terminator, 13 in
    // all, so 16 are enough for any int.
    char key[16];
    std::snprintf(key, sizeof key, "%d ", entry.GetLeftSplit());
    IAudioFileBuf* sound = entry.GetSound();
    TStr line = MakeStr(key) + MakeStr("(") + NoteName(entry.GetLeftSplit()) + MakeStr(") - ");
    if (!sound)
        return line;
    // A sound without a file name still gets its line, with the name left blank. The states listed
    // below add a remark and any other state adds nothing.
    line = line + (sound->GetFileName() ? sound->GetFileName()->GetName(1) : TStr());
    switch (sound->GetState()) {
    case kSoundMissing: return line + MakeStr(" (missing)");
    case kSoundTooLarge: return line + MakeStr(" (too large)");
    case kSoundFromStream: return line + MakeStr(" (restored)");
    case kSoundCorrupt: return line + MakeStr(" (corrupt)");
    default: return line;
    }
}

// mpCurrent points at an entry that belongs to the map and is taken only from mpMap, so a current
// entry implies a map. The code that loads, imports, replaces or deletes must set it again
// afterwards, or it could point at an entry that is gone. Null means that no entry is shown and
// the entry controls are disabled.
class TSamplerPrp : public TModPrp {
public:
    TSamplerPrp(TSModul* module, const TPageForm& form, unsigned features)
        : TModPrp(module, form), mpMap(module->GetSampleMap()), mFeatures(features)
    {
        // The map's own current entry comes first and the first entry second; without a map there
        // is none.
        mpCurrent = mpMap ? (mpMap->GetCurrentEntry() ? mpMap->GetCurrentEntry() : mpMap->EntryAt(0)) : nullptr;
        mpBackupCheck = NewCheck(kBackupCheck, module->IsBackupSound(), Handler(&TSamplerPrp::OnBackupChanged));
        mpLoadButton = NewButton(kLoadButton, &TSamplerPrp::OnLoad);
        mpAddButton = NewButton(kAddButton, &TSamplerPrp::OnAdd);
        mpSaveButton = NewButton(kSaveButton, &TSamplerPrp::OnSave);
        mpImportButton = NewButton(kImportButton, &TSamplerPrp::OnImport);
        mpReplaceButton = NewButton(kReplaceButton, &TSamplerPrp::OnReplace);
        mpDeleteButton = NewButton(kDeleteButton, &TSamplerPrp::OnDelete);
        mpEditButton = NewButton(kEditButton, &TSamplerPrp::OnEdit);
        mpReloadButton = NewButton(kReloadButton, &TSamplerPrp::OnReload);
        mpSampleList = QueryICtrlerList(NewCtrlerList(*this, kSampleList, Handler(&TSamplerPrp::OnListSelection)));
        // From here on each control depends on a feature bit. On a page without the bit its
        // pointer stays null, so shared code must test the pointer before using it.
        if (Has(kApplyToAll))
            mpApplyToAllButton = NewButton(kApplyToAllButton, &TSamplerPrp::OnApplyToAll);
        if (Has(kOscMode))
            mpOscModeCheck = NewCheck(kOscModeCheck, 0, Handler(&TSamplerPrp::OnOscModeChanged));
        if (Has(kNoStereo))
            mpNoStereoCheck = NewCheck(kNoStereoCheck, 0, Handler(&TSamplerPrp::OnNoStereoChanged));
        if (Has(kLoop))
            mpLoopCheck = NewCheck(kLoopCheck, 0, EntryHandler(&TSamplerPrp::OnLoopChanged));
        if (Has(kAlternating))
            mpAlternatingCheck = NewCheck(kAlternatingCheck, 0, EntryHandler(&TSamplerPrp::OnAlternatingChanged));
        if (Has(kLoopInRelease))
            mpLoopInReleaseCheck = NewCheck(kLoopInReleaseCheck, 0, EntryHandler(&TSamplerPrp::OnLoopInReleaseChanged));
        if (Has(kResynth))
            mpResynthCheck = NewCheck(kResynthCheck, 0, EntryHandler(&TSamplerPrp::OnResynthChanged));
        if (Has(kLoopDirection))
            mpLoopDirectionSwitch = NewSwitch(kLoopDirectionSwitch, 2, EntryHandler(&TSamplerPrp::OnLoopDirectionChanged));
        if (Has(kLeftSplit))
            mpLeftSplitCounter = NewCounter(kLeftSplitCounter, 0, "Left Split: ", 0, 127, EntryHandler(&TSamplerPrp::OnLeftSplitChanged));
        if (Has(kRootKey))
            mpRootKeyCounter = NewCounter(kRootKeyCounter, 0, "Root Key: ", 0, 127, EntryHandler(&TSamplerPrp::OnRootKeyChanged));
        if (Has(kDetune))
            mpDetuneCounter = NewCounter(kDetuneCounter, 0, "Detune: ", -100, 100, EntryHandler(&TSamplerPrp::OnDetuneChanged));
        if (Has(kGain))
            mpGainCounter = NewCounter(kGainCounter, 0, "Gain: ", -48, 18, EntryHandler(&TSamplerPrp::OnGainChanged));
        // The counter holds whole hundredths, -100 to 100, while the entry stores the pan as a
        // float. ShowEntry and OnPanChanged convert between the two.
        if (Has(kPan))
            mpPanCounter = NewCounter(kPanCounter, 0, "Pan: ", -100, 100, EntryHandler(&TSamplerPrp::OnPanChanged));
    }

    int Refresh() override
    {
        if (mpModule) {
            TFilling filling(*this);
            mpBackupCheck->SetCheck(mpModule->IsBackupSound());
            // The order matters: SelectCurrentEntry may fall back on the list's selected line,
            // which needs a filled list, and UpdateEntryControls shows the entry that was selected
            // last.
            FillSampleList();
            SelectCurrentEntry();
            UpdateEntryControls();
        }
        return TModPrp::Refresh();
    }

    void Apply() override
    {
        if (!mpModule)
            return;
        if (mpBackupCheck->IsModified()) {
            CommitUndo();
            mpModule->SetBackupSound(mpBackupCheck->GetCheck() != 0);
        }
        if (mpLoopCheck) {
            CommitUndo();
            mpModule->SetDistortion(mpLoopCheck->GetCheck() != 0);
        }
        TModPrp::Apply();
    }

    void OnDropFiles(const TDropInfo& drop) override
    {
        // AddToMap and LoadFile use the map without testing it, so the test has to come before the
        // loop.
        if (!mpModule || !mpMap)
            return;
        CommitUndo();
        for (const TStr& path : drop.files) {
            EPtr<IFileName> name(NewFileName());
            if (!name)
                break;
            name->SetPath(path);
            const int type = name->GetType();
            // A map file ends the drop. With a WAV file, a map and an AIFF file dropped in that
            // order, the WAV file is added, the map is loaded and the AIFF file is not reached.
            // Files of other types are skipped.
            if (type == kFileMap) {
                LoadFile(*name);
                break;
            }
            if (type == kFileWav || type == kFileAiff || type == kFileSd2)
                AddToMap(*name);
        }
        // Runs once after the loop, also when the loop stopped early, so that the files taken up
        // to then are shown.
        ShowMapChange();
    }

    // Loads a map or sound file into the module's map, with the sample
    // playback held meanwhile; the first entry becomes current.
    void LoadFile(IFileName& name)
    {
        CommitUndo();
        // Playback must be resumed on both paths below, which is why the resume call stands after
        // the branch and not inside it.
        mpModule->SuspendSamplePlayback();
        // After a failed load no entry is current, so no pointer from before the load is kept. The
        // controls are not updated here; OnLoad and OnDropFiles call ShowMapChange afterwards.
        if (ShowingFailure([&] { mpMap->Load(name); }))
            mpCurrent = mpMap->EntryAt(0);
        else
            mpCurrent = nullptr;
        mpModule->ResumeSamplePlayback();
    }

protected:
    bool Has(unsigned feature) const { return (mFeatures & feature) != 0; }

    ICtrlerButton* NewButton(int id, void (TSamplerPrp::*method)())
    {
        return QueryICtrlerButton(NewCtrlerButton(*this, id, {}, method ? Handler(method) : TTView::THandler(), 0));
    }

    // A handler of the current entry's settings: nothing without one.
    TTView::THandler EntryHandler(void (TSamplerPrp::*method)(IAudioFileMapEntry&))
    {
        // The handler is made once in the constructor but reads mpCurrent when it runs, so it acts
        // on the entry selected at that moment. The undo step comes before the change, and the
        // entry's Changed() after it, which is why the methods passed in do neither themselves.
        return [this, method] {
            if (Acting() && mpCurrent) {
                CommitUndo();
                (this->*method)(*mpCurrent);
                mpCurrent->Changed();
            }
        };
    }

    void FillSampleList()
    {
        // The list is emptied even without a map, so no old lines stay visible.
        mpSampleList->ResetContent();
        if (!mpMap)
            return;
        const int count = mpMap->GetEntryCount();
        // Line i stands for entry i. The rest of the page relies on this when it turns a selected
        // line into an entry with EntryAt and an entry into a line with IndexOf, so the list must
        // be filled again whenever the map's order changes.
        for (int i = 0; i < count; ++i)
            mpSampleList->AddString(EntryLine(*mpMap->EntryAt(i)));
        mpSampleList->SetCurSel(mpCurrent ? mpMap->IndexOf(mpCurrent) : -1);
    }

    void SelectCurrentEntry()
    {
        if (!mpMap)
            return;
        if (IAudioFileMapEntry* current = mpMap->GetCurrentEntry())
            mpCurrent = current;
        else if (const int line = mpSampleList->GetCurSel(); line >= 0)
            mpCurrent = mpMap->EntryAt(line);
        else
            mpCurrent = mpMap->EntryAt(0);
        // Moves the selection to the entry just chosen, which may differ from the line
        // FillSampleList selected.
        mpSampleList->SetCurSel(mpCurrent ? mpMap->IndexOf(mpCurrent) : -1);
    }

    // TGrainCloudPrp overrides this and calls it first. ShowMapChange and the handlers reach the
    // override too, so the grain controls are updated with the others.
    virtual void UpdateEntryControls()
    {
        const int count = mpMap ? mpMap->GetEntryCount() : 0;
        const bool entry = mpCurrent != nullptr;
        mpSaveButton->Enable(count > 0);
        // Applying to all needs at least one entry besides the current one.
        if (mpApplyToAllButton)
            mpApplyToAllButton->Enable(count > 1);
        for (ICtrlerButton* button : {mpReplaceButton, mpDeleteButton, mpEditButton, mpReloadButton})
            button->Enable(entry);
        mpImportButton->Enable(mpModule->CanImportAkaiProgram() ? 1 : 0);
        // The list may contain null pointers for controls this page doesn't have, hence the test
        // in the loop.
        for (ICtrlerCtrl* control : std::initializer_list<ICtrlerCtrl*>{
                 mpLoopDirectionSwitch, mpLoopCheck, mpAlternatingCheck, mpLoopInReleaseCheck, mpResynthCheck,
                 mpLeftSplitCounter, mpGainCounter, mpPanCounter})
            if (control)
                control->Enable(entry);
        // Root key and detune are also disabled in oscillator mode, even with an entry selected.
        // For that reason they are left out of the list above.
        const bool pitched = entry && !mpModule->IsOscillatorMode();
        for (ICtrlerCnt* counter : {mpRootKeyCounter, mpDetuneCounter})
            if (counter)
                counter->Enable(pitched);
        if (entry)
            ShowEntry(*mpCurrent);
        else
            ShowNoEntry();
    }

    IAudioFileMap* mpMap;
    IAudioFileMapEntry* mpCurrent = nullptr;

private:
    void ShowEntry(IAudioFileMapEntry& e)
    {
        if (mpLoopDirectionSwitch)
            mpLoopDirectionSwitch->SetSelection(unsigned(e.GetLoopBackward() ? 1 : 0));
        SetCheck(mpLoopCheck, e.GetLoopOn());
        SetCheck(mpAlternatingCheck, e.GetLoopAlternate());
        SetCheck(mpLoopInReleaseCheck, e.GetLoopInRelease());
        SetCheck(mpResynthCheck, e.GetUseAnalysis());
        SetCounter(mpLeftSplitCounter, e.GetLeftSplit());
        SetCounter(mpRootKeyCounter, e.GetRootKey());
        SetCounter(mpDetuneCounter, e.GetDetune());
        SetCounter(mpGainCounter, e.GetGain());
        // The conversion to int cuts off decimals, so half a unit is added away from zero first. A
        // pan of 0.256 gives 25.6 + 0.5 = 26.1 and shows 26, and -0.256 shows -26; without the
        // half they would show 25 and -25.
        SetCounter(mpPanCounter, int(e.GetPan() * 100.0f + (e.GetPan() < 0 ? -0.5f : 0.5f)));
    }

    void ShowNoEntry()
    {
        if (mpLoopDirectionSwitch)
            mpLoopDirectionSwitch->SetSelection(0);
        SetCheck(mpLoopCheck, 0);
        SetCheck(mpAlternatingCheck, 0);
        SetCheck(mpLoopInReleaseCheck, 1);
        SetCheck(mpResynthCheck, 1);
        // The counters are blanked and not set to 0, because 0 lies within the range of each of
        // them and would look like a real setting.
        for (ICtrlerCnt* counter : {mpLeftSplitCounter, mpRootKeyCounter, mpDetuneCounter, mpGainCounter, mpPanCounter})
            if (counter)
                counter->SetText({});
    }

    // SetCheck and SetCounter accept null, so ShowEntry and ShowNoEntry can go through the
    // controls without asking which features the page has.
    static void SetCheck(ICtrlerBoolean* check, int on)
    {
        if (check)
            check->SetCheck(on);
    }
    static void SetCounter(ICtrlerCnt* counter, int value)
    {
        if (counter)
            counter->SetValue(value);
    }

    // After the map changed: displays, list and entry controls show it.
    void ShowMapChange()
    {
        // The type is set to the value it already has; the call is made only for its effect on the
        // displays.
        mpModule->SetDisplayType(mpModule->GetDisplayType());
        TFilling filling(*this);
        FillSampleList();
        UpdateEntryControls();
    }

    // An audio file the user picks for the map; null when cancelled.
    static EPtr<IFileName> AskFile(const char* title, int filter)
    {
        EPtr<IFileName> name(NewFileName());
        // A cancelled dialog ends in the same null as a lack of memory, so callers have a single
        // case to test.
        if (name && !name->AskOpen(MakeStr(title), AudioFolder(), filter))
            name.Reset();
        return name;
    }

    void OnLoad()
    {
        if (EPtr<IFileName> name = AskFile("Open Map-File or Audio-File", kFilterSampleFiles)) {
            LoadFile(*name);
            ShowMapChange();
        }
    }

    // The import dialog loads what it converts into this module's map itself.
    void OnImport()
    {
        mpModule->ImportAkaiProgram();
        // The import may have changed the map's entries, so the page starts again at the first one
        // and doesn't keep its old pointer.
        mpCurrent = mpMap ? mpMap->EntryAt(0) : nullptr;
        ShowMapChange();
    }

    void OnAdd()
    {
        EPtr<IFileName> name = AskFile("Add Audio-File to Map", kFilterAudioFiles);
        // Leaving here, before CommitUndo, means that a cancelled dialog adds no undo step.
        if (!name || !mpMap)
            return;
        CommitUndo();
        AddToMap(*name);
        ShowMapChange();
    }

    // The map sorts a new entry in by its key: the one added becomes
    // current, wherever it went in the list. A failure is shown.
    void AddToMap(IFileName& name)
    {
        std::vector<IAudioFileMapEntry*> before;
        for (int i = 0; i < mpMap->GetEntryCount(); ++i)
            before.push_back(mpMap->EntryAt(i));
        // After a failure the current entry stays as it was.
        if (!ShowingFailure([&] { mpMap->AddSample(name); }))
            return;
        for (int i = 0; i < mpMap->GetEntryCount(); ++i)
            if (IAudioFileMapEntry* e = mpMap->EntryAt(i); std::find(before.begin(), before.end(), e) == before.end())
                mpCurrent = e;
    }

    void OnReplace()
    {
        if (!mpCurrent)
            return;
        EPtr<IFileName> name = AskFile("Replace Audio-File", kFilterAudioFiles);
        if (!name)
            return;
        CommitUndo();
        // The position is noted before the sound is exchanged and the entry is looked up again by
        // it afterwards, so the old pointer is not relied on.
        const int index = mpMap->IndexOf(mpCurrent);
        mpModule->SuspendSamplePlayback();
        const bool replaced = ShowingFailure([&] { mpCurrent->SetSound(*name); });
        mpModule->ResumeSamplePlayback();
        // A failed replacement leaves no entry current, and the entry controls are then disabled
        // until an entry is selected.
        mpCurrent = replaced ? mpMap->EntryAt(index) : nullptr;
        if (mpCurrent)
            mpCurrent->Changed();
        ShowMapChange();
    }

    void OnDelete()
    {
        if (!mpCurrent)
            return;
        CommitUndo();
        // Deleting the last of three entries gives index 2 with 2 entries left, so the index drops
        // to 1, the new last line. Deleting the only entry gives 0 with 0 left, so it becomes -1
        // and nothing is current. Otherwise the index stays and names the entry that moved up, or
        // the same entry if the removal failed.
        int index = mpMap->IndexOf(mpCurrent);
        ShowingFailure([&] { mpMap->RemoveEntry(mpCurrent); });
        if (index == mpMap->GetEntryCount())
            --index;
        mpCurrent = index >= 0 ? mpMap->EntryAt(index) : nullptr;
        ShowMapChange();
    }

    // The sound opens in the external editor or loads its file again while
    // the engine plays on: the sound publishes its new frames at a block
    // boundary and frees the old ones after it.
    void OnSound(void (IAudioFileBuf::*operation)())
    {
        // Both the lack of a current entry and an entry without a sound end here. OnEdit and
        // OnReload differ only in the operation they pass.
        IAudioFileBuf* sound = mpCurrent ? mpCurrent->GetSound() : nullptr;
        if (!sound)
            return;
        ShowingFailure([&] { (sound->*operation)(); });
        ShowMapChange();
    }
    void OnEdit() { OnSound(&IAudioFileBuf::EditExternally); }
    void OnReload() { OnSound(&IAudioFileBuf::Reload); }

    void OnSave()
    {
        // Matches the state of the button, which is enabled only when the map has entries.
        if (!mpMap || mpMap->GetEntryCount() == 0)
            return;
        EPtr<IFileName> name(NewFileName());
        if (!name || !name->AskSave(MakeStr("Save Map-File"), AudioFolder(), kFileMap))
            return;
        ShowingFailure([&] { mpMap->Save(*name, 0); });
    }

    void OnApplyToAll()
    {
        if (!mpCurrent)
            return;
        CommitUndo();
        for (int i = 0; i < mpMap->GetEntryCount(); ++i) {
            IAudioFileMapEntry* e = mpMap->EntryAt(i);
            if (e == mpCurrent)
                continue;
            // Only the four loop settings are copied. Split, root key, detune, gain and pan belong
            // to the single sample and stay as they are.
            e->SetLoopOn(mpCurrent->GetLoopOn());
            e->SetLoopAlternate(mpCurrent->GetLoopAlternate());
            e->SetLoopInRelease(mpCurrent->GetLoopInRelease());
            e->SetLoopBackward(mpCurrent->GetLoopBackward());
            // Each entry is told of its change here, because this button's handler doesn't go
            // through EntryHandler, which would tell only the current one.
            e->Changed();
        }
    }

    void OnBackupChanged()
    {
        CommitUndo();
        mpModule->SetBackupSound(mpBackupCheck->GetCheck() != 0);
    }
    void OnNoStereoChanged()
    {
        if (mpMap) {
            CommitUndo();
            mpMap->SetNoStereo(mpNoStereoCheck->GetCheck());
        }
    }
    void OnOscModeChanged()
    {
        CommitUndo();
        mpModule->SetOscillatorMode(mpOscModeCheck->GetCheck() != 0);
        // The mode decides whether root key and detune are enabled, so the entry controls are
        // updated at once.
        TFilling filling(*this);
        UpdateEntryControls();
    }
    void OnListSelection()
    {
        // Without a selected line the page keeps the entry it had.
        if (const int line = mpSampleList->GetCurSel(); line >= 0 && mpMap)
            mpCurrent = mpMap->EntryAt(line);
        TFilling filling(*this);
        UpdateEntryControls();
    }

    void OnLoopChanged(IAudioFileMapEntry& e) { e.SetLoopOn(mpLoopCheck->GetCheck()); }
    void OnAlternatingChanged(IAudioFileMapEntry& e) { e.SetLoopAlternate(mpAlternatingCheck->GetCheck()); }
    void OnLoopInReleaseChanged(IAudioFileMapEntry& e) { e.SetLoopInRelease(mpLoopInReleaseCheck->GetCheck()); }
    void OnResynthChanged(IAudioFileMapEntry& e) { e.SetUseAnalysis(mpResynthCheck->GetCheck()); }
    void OnLoopDirectionChanged(IAudioFileMapEntry& e)
    {
        e.SetLoopBackward(int(mpLoopDirectionSwitch->GetSelection()));
    }
    void OnLeftSplitChanged(IAudioFileMapEntry& e)
    {
        e.SetLeftSplit(mpLeftSplitCounter->GetValue());
        mpMap->Sort();
        TFilling filling(*this);
        FillSampleList();
    }
    void OnRootKeyChanged(IAudioFileMapEntry& e)
    {
        e.SetRootKey(mpRootKeyCounter->GetValue());
        TFilling filling(*this);
        FillSampleList();
    }
    void OnDetuneChanged(IAudioFileMapEntry& e) { e.SetDetune(mpDetuneCounter->GetValue()); }
    void OnGainChanged(IAudioFileMapEntry& e) { e.SetGain(mpGainCounter->GetValue()); }
    // The reverse of the rounding in ShowEntry: a counter at -25 stores about -0.25, which shows
    // as -25 again.
    void OnPanChanged(IAudioFileMapEntry& e) { e.SetPan(float(mpPanCounter->GetValue()) * 0.01f); }

    unsigned mFeatures;
    ICtrlerBoolean* mpBackupCheck;
    ICtrlerButton* mpLoadButton;
    ICtrlerButton* mpAddButton;
    ICtrlerButton* mpSaveButton;
    ICtrlerButton* mpImportButton;
    ICtrlerButton* mpReplaceButton;
    ICtrlerButton* mpDeleteButton;
    ICtrlerButton* mpEditButton;
    ICtrlerButton* mpReloadButton;
    // The pointers that start as null belong to controls that depend on a feature; those without
    // an initial value are set by the constructor on every page.
    ICtrlerButton* mpApplyToAllButton = nullptr;
    ICtrlerList* mpSampleList;
    ICtrlerBoolean* mpNoStereoCheck = nullptr;
    ICtrlerBoolean* mpAlternatingCheck = nullptr;
    ICtrlerBoolean* mpLoopInReleaseCheck = nullptr;
    ICtrlerBoolean* mpResynthCheck = nullptr;
    ICtrlerCnt* mpLeftSplitCounter = nullptr;
    ICtrlerCnt* mpRootKeyCounter = nullptr;
    ICtrlerCnt* mpDetuneCounter = nullptr;
    ICtrlerCnt* mpGainCounter = nullptr;
    ICtrlerCnt* mpPanCounter = nullptr;
};

// The Grain Cloud adds the shape of its grains; it keeps the entry it
// shows rather than following the map's current entry.
class TGrainCloudPrp : public TSamplerPrp {
public:
    // The base class gets the features of the Grain Cloud page from the constant itself, so the
    // form passed in must be the one built from that same page.
    TGrainCloudPrp(TSModul* module, const TPageForm& form) : TSamplerPrp(module, form, kGrainCloudPage.features)
    {
        mpAttackCounter = NewCounter(kAttackCounter, 0, "Attack: ", 0, 50, CurveHandler(&TGrainCloudPrp::OnAttack));
        mpDecayCounter = NewCounter(kDecayCounter, 0, "Decay: ", 0, 50, CurveHandler(&TGrainCloudPrp::OnDecay));
        // The overlap starts at 32 within 1 to 128, so the counter can't give the curve a length
        // of 0.
        mpOverlapCounter = NewCounter(kOverlapCounter, 32, "Overlap: ", 1, 128, CurveHandler(&TGrainCloudPrp::OnOverlap));
        mpGainCorrectionCheck = NewCheck(kGainCorrectionCheck, 0, CurveHandler(&TGrainCloudPrp::OnGainCorrection));
        mpPjStaticCheck = NewCheck(kPjStaticCheck, 0, CurveHandler(&TGrainCloudPrp::OnPjStatic));
    }

    int Refresh() override
    {
        if (mpModule) {
            TFilling filling(*this);
            // SelectCurrentEntry is left out on purpose, since it would switch to the map's
            // current entry. The base call below goes straight to TModPrp for the same reason:
            // TSamplerPrp::Refresh would select that entry as well.
            FillSampleList();
            UpdateEntryControls();
        }
        return TModPrp::Refresh();
    }

private:
    void UpdateEntryControls() override
    {
        TSamplerPrp::UpdateEntryControls();
        // Without a curve table the grain controls keep what they last showed, and their handlers
        // do nothing.
        if (const TCurveTable* curve = mpModule->mpCurveTable) {
            mpAttackCounter->SetValue(curve->mRiseShape);
            mpDecayCounter->SetValue(curve->mFallShape);
            mpOverlapCounter->SetValue(curve->mCurveLength);
            mpGainCorrectionCheck->SetCheck(curve->mCurveOn);
            mpPjStaticCheck->SetCheck(curve->mOption);
        }
    }

    TTView::THandler CurveHandler(void (TGrainCloudPrp::*method)(TCurveTable&))
    {
        // Works like EntryHandler but on the curve table, which is read from the module at each
        // call. No current entry is needed, so the grain shape can be set while the map is empty.
        return [this, method] {
            if (Acting() && mpModule->mpCurveTable) {
                CommitUndo();
                (this->*method)(*mpModule->mpCurveTable);
            }
        };
    }
    void OnAttack(TCurveTable& c) { c.SetRising(mpAttackCounter->GetValue()); }
    void OnDecay(TCurveTable& c) { c.SetFalling(mpDecayCounter->GetValue()); }
    // Overlap and gain correction are written straight to the table's fields, while attack, decay
    // and PJ static go through its setters.
    void OnOverlap(TCurveTable& c) { c.mCurveLength = mpOverlapCounter->GetValue(); }
    void OnGainCorrection(TCurveTable& c) { c.mCurveOn = mpGainCorrectionCheck->GetCheck(); }
    void OnPjStatic(TCurveTable& c) { c.SetOption(mpPjStaticCheck->GetCheck()); }

    ICtrlerCnt* mpAttackCounter;
    ICtrlerCnt* mpDecayCounter;
    ICtrlerCnt* mpOverlapCounter;
    ICtrlerBoolean* mpGainCorrectionCheck;
    ICtrlerBoolean* mpPjStaticCheck;
};

IModPrp* NewSamplePage(TSModul* module, const TSamplePage& page)
{
    // The forms are built once, at the first call, and live until the program ends, so the
    // references handed to the pages stay valid. A new page description must be added to this
    // array as well.
    static const TPageForm forms[] = {MakeForm(kSamplerPage),     MakeForm(kSamplerLoopPage), MakeForm(kResynthPage),
                                      MakeForm(kPitchFormerPage), MakeForm(kBeatLoopPage),    MakeForm(kGrainCloudPage)};
    // The form is matched by dialog id, and the kCurve bit then picks the class. A page whose id
    // is not in the array gives null.
    for (const TPageForm& form : forms)
        if (form.dialogId == page.dialogId)
            return page.features & kCurve ? NewObject<TGrainCloudPrp>(module, form)
                                          : NewObject<TSamplerPrp>(module, form, page.features);
    return nullptr;
}

} // namespace

// These functions differ only in the description they pass. Their callers must expect null,
// because NewObject returns it when memory runs out.
IModPrp* NewSamplerAndSamplerFMPrp(TSModul* module) { return NewSamplePage(module, kSamplerPage); }
IModPrp* NewSamplerLoopPrp(TSModul* module) { return NewSamplePage(module, kSamplerLoopPage); }
IModPrp* NewResynthPrp(TSModul* module) { return NewSamplePage(module, kResynthPage); }
IModPrp* NewPitchFormerPrp(TSModul* module) { return NewSamplePage(module, kPitchFormerPage); }
IModPrp* NewBeatLoopPrp(TSModul* module) { return NewSamplePage(module, kBeatLoopPage); }
IModPrp* NewGrainCloudPrp(TSModul* module) { return NewSamplePage(module, kGrainCloudPage); }

} // namespace qv
