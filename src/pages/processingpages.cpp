// The "Function" and "Info" pages of the modules that process signals.
#include "base/message.h"
#include "frame/ctrler.h"
#include "model/modules/smodul.h"
#include "pages/modpages.h"
#include "pages/modprp.h"

namespace qv {

using S = TPageSlot;
using K = TControlKind;

// The forms above the unnamed namespace consist of slots and group titles alone, so no class here
// goes with them. A form with an Own row has a class further down that creates the control for
// that row's id.
const TPageForm kProcessingPrp{
    7320, "Function", {Slot(S::LabelEdit, "Label"), Group("Status"), Slot(S::MonoCheck, "Mono"), Slot(S::MuteCheck, "Mute")}};

const TPageForm kMonoModPrp{7321, "Function", {Slot(S::LabelEdit, "Label"), Group("Status"), Slot(S::MuteCheck, "Mute")}};

const TPageForm kMacroPrp{7300,
                          "Function",
                          {Slot(S::LabelEdit, "Label"), Group("File"), Slot(S::MacroFileEdit), Group("Status"),
                           Slot(S::MonoCheck, "Mono"), Slot(S::MuteCheck, "Mute")}};

const TPageForm kCommentPrp{7304, "Info", {Slot(S::LabelEdit, "Label"), Group("Info"), Slot(S::InfoEdit)}};

// The MaxEdit slot carries no meaning of its own on the page: the caption given here is what tells
// the user that the number is a time in milliseconds.
const TPageForm kSmootherPrp{7332,
                             "Function",
                             {Slot(S::LabelEdit, "Label"), Group("Status"), Slot(S::MuteCheck, "Mute"),
                              Group("Smoothing"), Slot(S::MaxEdit, "Transition Time (ms)")}};

const TPageForm kStaticDelayPrp{7329,
                                "Function",
                                {Slot(S::LabelEdit, "Label"), Group("Status"), Slot(S::MonoCheck, "Mono"),
                                 Slot(S::MuteCheck, "Mute"), Group("Buffer"), Slot(S::BufferEdit, "Max Delay Buffer (ms)")}};

const TPageForm kScopePrp{7333,
                          "Function",
                          {Slot(S::LabelEdit, "Label"), Group("Status"), Slot(S::MuteCheck, "Mute"), Group("Buffer"),
                           Slot(S::BufferEdit, "Max Buffer [ms]")}};

namespace {

// The Scanner form and the delay form both use this id. That works because each id only has to be
// unique within its own dialog, 7352 for one and 7330 for the other.
constexpr int kMenuId = 3760;

const TPageForm kScannerForm{7352,
                             "Function",
                             {Slot(S::LabelEdit, "Label"), Group("Status"), Slot(S::MonoCheck, "Mono"),
                              Slot(S::MuteCheck, "Mute"), Group("Processing"), Own(K::Combo, kMenuId, "Clip/Wrap")}};

// The Scanner clips or wraps its position: quality 0 or 1.
class TScannerPrp : public TModPrp {
public:
    explicit TScannerPrp(TSModul* module) : TModPrp(module, kScannerForm)
    {
        mpProcessingMenu = NewMenu(kMenuId, Handler(&TScannerPrp::OnProcessingChanged));
    }

    int Refresh() override
    {
        // The filling guard covers the writes to the page's own menu, and its scope closes before
        // TModPrp::Refresh runs.
        if (mpModule) {
            TFilling filling(*this);
            FillMenu(*mpProcessingMenu, {"Clip", "Wrap"}, mpModule->GetQuality() == 0 ? 0 : 1);
        }
        return TModPrp::Refresh();
    }

private:
    void OnProcessingChanged()
    {
        // The undo step is committed before the quality changes, and Apply runs last, when the
        // module already holds the new value.
        CommitUndo();
        mpModule->SetQuality(mpProcessingMenu->GetCurSel() == 0 ? 0 : 1);
        Apply();
    }

    ICtrlerMenu* mpProcessingMenu;
};

const TPageForm kLadderForm{7345,
                            "Function",
                            {Slot(S::LabelEdit, "Label"), Group("Status"), Slot(S::MonoCheck, "Mono"),
                             Slot(S::MuteCheck, "Mute"), Group("Filter"), Own(K::Check, 3670, "Distortion + Self-Osc"),
                             Group("Quality"), Own(K::Radios, 3708, "Standard|High|Excellent")}};

// The ladder filter's distortion and quality re-bind its routines.
class TLadderFiltPrp : public TModPrp {
public:
    // Both controls get the general Changed() handler instead of one of their own. Their values
    // reach the module in Apply, which asks each control whether it was modified.
    explicit TLadderFiltPrp(TSModul* module) : TModPrp(module, kLadderForm)
    {
        mpDistortionCheck = NewCheck(3670, 0, Changed());
        // The count must match the three captions in the form's Radios row. The selected position
        // is the quality itself, so "High" is 1 and "Excellent" is 2.
        mpFilterQualitySwitch = NewSwitch(3708, 3, Changed());
    }

    int Refresh() override
    {
        if (mpModule) {
            TFilling filling(*this);
            mpDistortionCheck->SetCheck(mpModule->IsDistortion());
            mpFilterQualitySwitch->SetSelection(unsigned(mpModule->GetQuality()));
        }
        return TModPrp::Refresh();
    }

    void Apply() override
    {
        // Without a module the base class's Apply is not called either.
        if (!mpModule)
            return;
        // Each setting is written only when its own control was modified, because both setters
        // also update the module's routines. A click on the distortion check therefore leaves the
        // quality, and the undo step that goes with it, alone.
        if (mpDistortionCheck->IsModified()) {
            CommitUndo();
            mpModule->SetDistortionAndUpdate(mpDistortionCheck->GetCheck() != 0);
        }
        if (mpFilterQualitySwitch->IsModified()) {
            CommitUndo();
            mpModule->SetQualityAndUpdate(int(mpFilterQualitySwitch->GetSelection()));
        }
        TModPrp::Apply();
    }

private:
    ICtrlerBoolean* mpDistortionCheck;
    ICtrlerSwitch* mpFilterQualitySwitch;
};

// The menu's lines are not part of the form, because they depend on the type of the delay; Refresh
// supplies them.
const TPageForm kDelayForm{7330,
                           "Function",
                           {Slot(S::LabelEdit, "Label"), Group("Status"), Slot(S::MonoCheck, "Mono"),
                            Slot(S::MuteCheck, "Mute"), Group("Buffer"), Slot(S::BufferEdit, "Max Delay Buffer (ms)"),
                            Group("Quality"), Own(K::Combo, kMenuId, "")}};

// The delays' interpolation is their quality.
class TDelayPrp : public TModPrp {
public:
    explicit TDelayPrp(TSModul* module) : TModPrp(module, kDelayForm)
    {
        mpInterpolationMenu = NewMenu(kMenuId, Handler(&TDelayPrp::OnInterpolationChanged));
    }

    int Refresh() override
    {
        if (mpModule) {
            TFilling filling(*this);
            // The quality is used directly as the line number, and its meaning depends on the
            // module's type. Quality 1 is "Linear Interpolation" for the modulation and grain
            // delays but "No Interpolation" for the multi-tap delay, so the order of the lines
            // must not change. Any other type gets an empty menu with nothing selected.
            const int quality = mpModule->GetQuality();
            if (mpModule->IsAnyOf({types::kModDelay, types::kGrainDelay}))
                FillMenu(*mpInterpolationMenu,
                         {"No Interpolation", "Linear Interpolation", "High Quality Interpolation"}, quality);
            else if (mpModule->IsType(types::kMultiTapDelay))
                FillMenu(*mpInterpolationMenu,
                         {"No Interpolation (Static Delay Time)", "No Interpolation", "Linear Interpolation"},
                         quality);
            else
                FillMenu(*mpInterpolationMenu, {}, -1);
        }
        return TModPrp::Refresh();
    }

private:
    void OnInterpolationChanged()
    {
        // With nothing selected, as after the empty menu, the handler leaves before CommitUndo, so
        // neither an undo step nor a negative quality is stored.
        const int selected = mpInterpolationMenu->GetCurSel();
        if (selected < 0)
            return;
        CommitUndo();
        mpModule->SetQuality(selected);
        Apply();
    }

    ICtrlerMenu* mpInterpolationMenu;
};

const TPageForm kLookupForm{7328,
                            "Function",
                            {Slot(S::SampleFileEdit, "Audio File"), Group("Playback Quality"),
                             Slot(S::QualitySwitch, "Poor|Good|Excellent"), Group("Module"), Slot(S::LabelEdit, "Label"),
                             Slot(S::MonoCheck, "Mono"), Slot(S::MuteCheck, "Mute"),
                             Own(K::Check, 3667, "Backup Sound with Module")}};

// The Lookup module: its sound, its playback quality and whether the
// ensemble file keeps a copy of the sound.
class TLookupPrp : public TModPrp {
public:
    explicit TLookupPrp(TSModul* module) : TModPrp(module, kLookupForm)
    {
        // This reads the constructor's argument, so the module must not be null here, whereas
        // Refresh and Apply test mpModule first.
        mpBackupCheck = NewCheck(3667, module->IsBackupSound(), Handler(&TLookupPrp::OnBackupChanged));
    }

    int Refresh() override
    {
        if (mpModule) {
            // The check is set from the module on each refresh, so a value changed elsewhere, by
            // an undo for instance, replaces what the page showed.
            TFilling filling(*this);
            mpBackupCheck->SetCheck(mpModule->IsBackupSound());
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
        TModPrp::Apply();
    }

private:
    // Acts at once, before any other control is applied.
    void OnBackupChanged() { mpModule->SetBackupSound(mpBackupCheck->GetCheck() != 0); }

    ICtrlerBoolean* mpBackupCheck;
};

} // namespace

// NewObject gives null when memory runs out, so a caller has to test the page it gets.
IModPrp* NewScannerPrp(TSModul* module) { return NewObject<TScannerPrp>(module); }
IModPrp* NewLadderFiltPrp(TSModul* module) { return NewObject<TLadderFiltPrp>(module); }
// One page class serves the modulation, grain and multi-tap delays; it asks for the module's type
// at each refresh, not when it is built.
IModPrp* NewDelayPrp(TSModul* module) { return NewObject<TDelayPrp>(module); }
IModPrp* NewLookupPrp(TSModul* module) { return NewObject<TLookupPrp>(module); }

} // namespace qv
