// The "Appearance" pages: the kind, form, size and colour of a module's
// control on the panels, what it shows and where it is visible.
#include "pages/appearancepages.h"

#include "base/message.h"
#include "engine/controls.h"
#include "frame/ctrler.h"
#include "model/modules/modulehost.h"
#include "model/modules/smodul.h"
#include "pages/modprp.h"

#include <algorithm>

namespace qv {

namespace {

using K = TControlKind;

// Display types.
constexpr int kKnobBig = 10, kVerticalBig = 20, kHorizontalBig = 30, kSizedBig = 40, kSmallPair = 50;
// The coloured types come in pairs, big then small: 450 and 451 are vertical, 452 and 453
// horizontal. The two forms therefore lie 2 apart, which is the step ApplyForm takes between them.
constexpr int kColoured = 350, kColouredVertical = 450, kColouredHorizontal = 452, kTextView = 902;

// Control modes of switches and macros.
constexpr int kPortLabelsSeveral = 0, kPortLabelsOne = 11, kOneToggle = 12, kPlain = 5, kMacroSmall = 5;
// A coloured control keeps its colour in the control mode, as 6 plus the index of the radio
// choice: Red is 6, Ctrls is 10. These values lie between the switch modes 5 and 11.
constexpr int kFirstColourMode = 6;

// The end is exclusive: with first 20 and count 3, 22 is inside and 23 is not.
bool InSpan(int v, int first, int count) { return v >= first && v < first + count; }

// The size (0 big, 1 medium, 2 small) of a display type; -1 for types without.
int SizeOf(const TSModul& m)
{
    const int t = m.GetDisplayType();
    // These families hold three consecutive types in the order big, medium, small, so the offset
    // is the size: 31 gives 1, medium.
    for (int first : {kKnobBig, kVerticalBig, kHorizontalBig, kSizedBig})
        if (InSpan(t, first, 3))
            return t - first;
    switch (t) {
    // The paired types have no medium, so their second member counts as small: 51 gives 2, not 1.
    // ApplySizeChoice makes the reverse step.
    case kSmallPair: case kColouredVertical: case kColouredHorizontal: return 0;
    case kSmallPair + 1: case kColouredVertical + 1: case kColouredHorizontal + 1: return 2;
    default: return -1;
    }
}

bool IsFaderOrKnob(int t) { return InSpan(t, kKnobBig, 3) || InSpan(t, kVerticalBig, 3) || InSpan(t, kHorizontalBig, 3); }
bool IsVertical(int t) { return InSpan(t, kVerticalBig, 3) || InSpan(t, kColouredVertical, 2); }
bool IsHorizontal(int t) { return InSpan(t, kHorizontalBig, 3) || InSpan(t, kColouredHorizontal, 2); }
// The span of four takes in both coloured pairs, 450 to 453.
bool IsColoured(int t) { return t == kColoured || InSpan(t, kColouredVertical, 4); }
// Display types whose width (height) the user sets: faders by their length
// (shown less one), free-sized views by their size.
bool HasFreeSize(int t) { return t == 600 || t == 700 || t == 800 || t == 901 || t == kTextView; }

// Modules that never show on a panel, and those without a panel element.
bool CanShowOnPanel(TSModul& m)
{
    if (m.IsAnyOf({types::kCtrlShp1, types::kCtrlShp2, types::kShaper1, types::kShaper2, types::kShaper3,
                   types::kParabolShp, types::kCubicShp}))
        return false;
    // A module without a descriptor counts as one that cannot be shown, so its panel controls are
    // disabled.
    const TModuleDescriptor* d = m.GetDescriptor();
    return d && d->controlKind != kControlNone;
}

// Null when the module has no view parameters or has those of another kind, so callers must test
// the result.
TTextViewParams* TextParamsOf(const TSModul& m) { return dynamic_cast<TTextViewParams*>(m.mpViewParams.get()); }

// The ids are the ones the page constructors bind controllers to. The order of the choices in a
// radio row matters as well: the code reads them by index, for example 0 for Knob, Vertical and
// Big.
const TPageForm kApperanceForm{7335,
                               "Appearance",
                               {
                                   Group("Label"),
                                   Own(K::Edit, 3622, ""),
                                   Group("Show"),
                                   Own(K::Check, 3662, "Label"),
                                   Own(K::Check, 3663, "Picture"),
                                   Own(K::Check, 3664, "Value"),
                                   Own(K::Check, 3660, "Visible in Instr."),
                                   Own(K::Check, 3661, "Visible in Ens."),
                                   Group("Switch"),
                                   Own(K::Check, 3667, "Show Port Labels"),
                                   Own(K::Check, 3668, "One Toggle Button"),
                                   Group("Type"),
                                   Own(K::Radios, 3701, "Knob|Fader"),
                                   Own(K::Radios, 3703, "Vertical|Horizontal"),
                                   Group("Size"),
                                   Own(K::Radios, 3705, "Big|Medium|Small"),
                                   Own(K::Edit, 3620, "Pixel in X"),
                                   Own(K::Edit, 3621, "Pixel in Y"),
                                   Group("Colour"),
                                   Own(K::Radios, 3708, "Red|Yellow|Green|Blue|Ctrls"),
                               }};

// TLookPrp binds the label, the Label and Value checks, both visibility checks and both pixel
// fields for either page, so those ids have to stay in both forms.
const TPageForm kXYApperanceForm{7346,
                                 "Appearance",
                                 {
                                     Group("Label"),
                                     Own(K::Edit, 3622, ""),
                                     Group("Show"),
                                     Own(K::Check, 3662, "Label"),
                                     Own(K::Check, 3664, "Value"),
                                     Own(K::Check, 3660, "Visible in Instr."),
                                     Own(K::Check, 3661, "Visible in Ens."),
                                     Group("Pad"),
                                     Own(K::Edit, 3630, "Fade time"),
                                     Own(K::Combo, 3741, "Cursor"),
                                     Own(K::Combo, 3740, "Object"),
                                     Group("Size"),
                                     Own(K::Edit, 3620, "Pixel in X"),
                                     Own(K::Edit, 3621, "Pixel in Y"),
                                 }};

// What both appearance pages share: the label, the Label and Value flags,
// the two visibility flags and the view size.
class TLookPrp : public TModPrp {
protected:
    // Reads the module at once, so a page cannot be built for a null module, even though Refresh
    // and Apply later allow for mpModule being null.
    TLookPrp(TSModul* module, const TPageForm& form) : TModPrp(module, form)
    {
        const TPoint size = module->GetViewSize();
        mpAppearanceLabelEdit = NewEdit(3622, Changed());
        mpShowLabelCheck = NewCheck(3662, module->ShowsLabel(), Changed());
        mpShowValueCheck = NewCheck(3664, module->ShowsValue(), Changed());
        mpVisibleInInstrCheck = NewCheck(3660, module->IsVisibleInInstrument(), Changed());
        mpVisibleInEnsCheck = NewCheck(3661, module->IsVisibleInEnsemble(), Changed());
        mpPixelXCounter = NewCounter(3620, size.x, "Pixel in X", 8, 1200, Changed());
        mpPixelYCounter = NewCounter(3621, size.y, "Pixel in Y", 4, 800, Changed());
    }

    // Needs a non-null mpModule, which it does not test. Both callers check that first and hold a
    // TFilling while this sets the controls.
    void RefreshShared()
    {
        TSModul& m = *mpModule;
        const bool onPanel = CanShowOnPanel(m);
        mpAppearanceLabelEdit->SetText(m.mName);
        mpAppearanceLabelEdit->SetReadOnly(IsLabelFixed());
        mpShowLabelCheck->SetCheck(m.ShowsLabel());
        mpShowLabelCheck->Enable(onPanel);
        mpShowValueCheck->SetCheck(m.ShowsValue());
        // For switches the Value check still shows the stored flag but cannot be changed.
        mpShowValueCheck->Enable(onPanel && !m.IsCategory(kCategorySwitch));
        mpVisibleInInstrCheck->SetCheck(m.IsVisibleInInstrument());
        mpVisibleInInstrCheck->Enable(onPanel);
        mpVisibleInEnsCheck->SetCheck(m.IsVisibleInEnsemble());
        mpVisibleInEnsCheck->Enable(onPanel);
        RefreshSize(onPanel);
    }

    // The label, flags, visibility and size; each change first records the
    // pending undo step.
    void ApplyShared()
    {
        TSModul& m = *mpModule;
        if (Reports(mpAppearanceLabelEdit)) {
            // Cleared before ApplyLabel so that flags left from an earlier edit cannot make
            // FinishLabel redraw views this edit did not touch.
            mLabelChanged = mOuterChanged = false;
            ApplyLabel(*mpAppearanceLabelEdit);
            FinishLabel();
        }
        if (Reports(mpShowLabelCheck))
            m.SetShowLabel(mpShowLabelCheck->GetCheck() != 0);
        if (Reports(mpShowValueCheck))
            m.SetShowValue(mpShowValueCheck->GetCheck() != 0);
    }

    void ApplyVisibility()
    {
        TSModul& m = *mpModule;
        if (Reports(mpVisibleInInstrCheck))
            m.SetVisibleInInstrument(mpVisibleInInstrCheck->GetCheck() != 0);
        if (Reports(mpVisibleInEnsCheck))
            m.SetVisibleInEnsemble(mpVisibleInEnsCheck->GetCheck() != 0);
    }

    // A dimension whose counter is disabled keeps the size the module has.
    void ApplySize()
    {
        // Both conditions are needed: a modified mark on a disabled counter must not lead to an
        // undo step or a resize.
        const bool x = mpPixelXCounter->IsEnabled() && mpPixelXCounter->IsModified();
        const bool y = mpPixelYCounter->IsEnabled() && mpPixelYCounter->IsModified();
        if (!x && !y)
            return;
        CommitUndo();
        const TPoint size = mpModule->GetViewSize();
        // SetViewSize takes both sides together, so the side that is not editable is passed back
        // unchanged. For a horizontal fader only X is enabled: a new length goes in as X, and Y
        // stays at size.y.
        mpModule->SetViewSize(mpPixelXCounter->IsEnabled() ? mpPixelXCounter->GetValue() : size.x,
                              mpPixelYCounter->IsEnabled() ? mpPixelYCounter->GetValue() : size.y);
    }

    // Whether a control reports a change; records the undo step when it does.
    bool Reports(ICtrlerCtrl* control)
    {
        // A null control counts as unchanged.
        if (!control || !control->IsModified())
            return false;
        CommitUndo();
        return true;
    }

    ICtrlerEdit* mpAppearanceLabelEdit;
    ICtrlerBoolean* mpShowLabelCheck;
    ICtrlerBoolean* mpShowValueCheck;
    ICtrlerBoolean* mpVisibleInInstrCheck;
    ICtrlerBoolean* mpVisibleInEnsCheck;
    ICtrlerCnt* mpPixelXCounter;
    ICtrlerCnt* mpPixelYCounter;

private:
    void FinishLabel()
    {
        // The module's own view and its parent's are invalidated independently, each by its own
        // flag. The parent may be null, in which case only the module's view can be affected.
        if (mLabelChanged)
            mpModule->InvalidateModView();
        if (mOuterChanged && mpModule->mpParent)
            mpModule->mpParent->InvalidateModView();
    }

    void RefreshSize(bool onPanel)
    {
        const int t = mpModule->GetDisplayType();
        const TPoint size = mpModule->GetViewSize();
        // A fader can be sized along its length only: X for a horizontal one, Y for a vertical
        // one. A free-sized view passes the second test in RefreshSide for both sides.
        RefreshSide(*mpPixelXCounter, IsHorizontal(t), size.x, t, onPanel);
        RefreshSide(*mpPixelYCounter, IsVertical(t), size.y, t, onPanel);
    }

    // A fader's length shows less one (its rounding gives the same size
    // back); a free-sized view shows its size while it can be on a panel.
    static void RefreshSide(ICtrlerCnt& counter, bool faderLength, int size, int type, bool onPanel)
    {
        // A fader 101 pixels long shows 100. This branch does not look at onPanel, so a fader's
        // length stays editable regardless of it.
        if (faderLength) {
            counter.SetValue(size - 1);
            counter.Enable(1);
        } else if (HasFreeSize(type) && onPanel) {
            counter.SetValue(size);
            counter.Enable(1);
        } else {
            // The counter keeps whatever number it last showed. That is harmless to the model
            // because ApplySize takes the module's own size for a disabled side.
            counter.Enable(0);
        }
    }
};

class TApperancePrp : public TLookPrp {
public:
    explicit TApperancePrp(TSModul* module) : TLookPrp(module, kApperanceForm)
    {
        mpShowPictureCheck = NewCheck(3663, module->ShowsPicture(), Changed());
        mpPortLabelsCheck = NewCheck(3667, 0, Changed());
        mpOneToggleCheck = NewCheck(3668, 0, Changed());
        mpTypeSwitch = NewSwitch(3701, 2, Changed());
        mpFormSwitch = NewSwitch(3703, 2, Changed());
        mpSizeSwitch = NewSwitch(3705, 3, Changed());
        mpColorSwitch = NewSwitch(3708, 5, Changed());
    }

    int Refresh() override
    {
        if (!mpModule)
            return 0;
        {
            TFilling filling(*this);
            TSModul& m = *mpModule;
            RefreshShared();
            mpShowPictureCheck->SetCheck(m.ShowsPicture());
            // Like the Value check, the picture check is closed to switches, whose look is set by
            // the two checks of the Switch group.
            mpShowPictureCheck->Enable(CanShowOnPanel(m) && !m.IsCategory(kCategorySwitch));
            RefreshSwitchLook();
            RefreshKind();
        }
        return TModPrp::Refresh();
    }

    void Apply() override
    {
        if (!mpModule)
            return;
        TSModul& m = *mpModule;
        ApplyShared();
        if (Reports(mpShowPictureCheck))
            m.SetShowPicture(mpShowPictureCheck->GetCheck() != 0);
        if (m.IsCategory(kCategorySwitch)) {
            // The result is stored first so that both checks are examined, whichever changed. The
            // mode is then set once from the two together, since one number encodes both.
            const bool labels = Reports(mpPortLabelsCheck);
            if (Reports(mpOneToggleCheck) || labels)
                SetControlMode(m, SwitchMode());
        }
        ApplyVisibility();
        // Type, form and size run in this order because each reads the display type the one before
        // may have changed. With Fader and Small both newly chosen on a big knob, 10 becomes 20
        // for a vertical fader and then 22.
        if (Reports(mpTypeSwitch))
            ApplyType();
        if (Reports(mpFormSwitch))
            ApplyForm();
        if (Reports(mpSizeSwitch))
            ApplySizeChoice();
        // The display type is tested as it stands after the steps above. Without the test a colour
        // would overwrite the control mode of a switch or macro, where the same number means
        // something else.
        if (Reports(mpColorSwitch) && IsColoured(m.GetDisplayType()))
            SetControlMode(m, kFirstColourMode + int(mpColorSwitch->GetSelection()));
        ApplySize();
        // A new display type changes which controls apply, so the page is filled again. Going from
        // knob 11 to fader 21, for example, enables the form switch and the Y counter.
        Refresh();
    }

private:
    // Packs the two checks into one mode: both give 11, labels alone 0, one toggle alone 12,
    // neither 5. RefreshSwitchLook unpacks the same four values.
    int SwitchMode()
    {
        const bool labels = mpPortLabelsCheck->GetCheck() != 0;
        const bool one = mpOneToggleCheck->GetCheck() != 0;
        if (labels)
            return one ? kPortLabelsOne : kPortLabelsSeveral;
        return one ? kOneToggle : kPlain;
    }

    void RefreshSwitchLook()
    {
        TSModul& m = *mpModule;
        const int mode = GetControlMode(m);
        const bool isSwitch = m.IsCategory(kCategorySwitch);
        mpPortLabelsCheck->SetCheck(mode == kPortLabelsSeveral || mode == kPortLabelsOne);
        mpPortLabelsCheck->Enable(isSwitch);
        // A switch of one entry has only one button anyway.
        const bool several = m.mNumInPorts > 1;
        // A one-entry switch shows the check set and disabled whatever its mode is. SwitchMode
        // still reads it, so turning the port labels on for such a switch stores 11, and turning
        // them off stores 12.
        mpOneToggleCheck->SetCheck(isSwitch && !several ? 1 : mode == kPortLabelsOne || mode == kOneToggle);
        mpOneToggleCheck->Enable(isSwitch && several);
    }

    void RefreshKind()
    {
        TSModul& m = *mpModule;
        const int t = m.GetDisplayType();
        mpTypeSwitch->Enable(IsFaderOrKnob(t));
        if (IsFaderOrKnob(t))
            mpTypeSwitch->SetSelection(InSpan(t, kKnobBig, 3) ? 0 : 1);
        int size = SizeOf(m);
        // Macros and text views do not keep their size in the display type, so the result of
        // SizeOf is replaced here. A macro knows only two sizes: mode 5 is small and any other
        // mode shows as big.
        if (m.IsCategory(kCategoryMacro))
            size = GetControlMode(m) == kMacroSmall ? 2 : 0;
        else if (t == kTextView)
            size = TextSize();
        mpSizeSwitch->Enable(size >= 0);
        if (size >= 0)
            mpSizeSwitch->SetSelection(unsigned(size));
        const bool formed = IsVertical(t) || IsHorizontal(t);
        mpFormSwitch->Enable(formed);
        if (formed)
            mpFormSwitch->SetSelection(IsVertical(t) ? 0 : 1);
        mpColorSwitch->Enable(IsColoured(t));
        // The clamp comes before the conversion to unsigned: mode 0 would give -6 and turn into a
        // huge index. Mode 8 selects index 2, Green.
        if (IsColoured(t))
            mpColorSwitch->SetSelection(unsigned(std::max(0, GetControlMode(m) - kFirstColourMode)));
    }

    // The text view's size is its display flag: 1 big, 2 medium, else small.
    int TextSize() const
    {
        // Without text parameters the flag is taken as 0, which shows as small.
        const TTextViewParams* text = TextParamsOf(*mpModule);
        const int flag = text ? text->mDisplayFlag : 0;
        return flag == 1 ? 0 : flag == 2 ? 1 : 2;
    }

    // Switches between knob and fader while keeping the size: medium knob 11 becomes 21, or 31
    // when the form switch says horizontal. The guard on the type also ensures that SizeOf cannot
    // return -1 here, which would otherwise yield a type of another family.
    void ApplyType()
    {
        TSModul& m = *mpModule;
        const int t = m.GetDisplayType();
        if (!IsFaderOrKnob(t))
            return;
        const int size = SizeOf(m);
        const bool knob = mpTypeSwitch->GetSelection() == 0;
        const bool vertical = mpFormSwitch->GetSelection() == 0;
        m.SetDisplayType((knob ? kKnobBig : vertical ? kVerticalBig : kHorizontalBig) + size);
        m.RedrawModView();
        m.InvalidateModView();
    }

    // Moves the type to the same size in the other form: 31 becomes 21, a step of 10, and 453
    // becomes 451, a step of 2. Nothing happens when the type already has the chosen form or has
    // none.
    void ApplyForm()
    {
        TSModul& m = *mpModule;
        const int t = m.GetDisplayType();
        const bool vertical = mpFormSwitch->GetSelection() == 0;
        if (vertical && IsHorizontal(t))
            m.SetDisplayType(t - (InSpan(t, kHorizontalBig, 3) ? kHorizontalBig - kVerticalBig : 2));
        else if (!vertical && IsVertical(t))
            m.SetDisplayType(t + (InSpan(t, kVerticalBig, 3) ? kHorizontalBig - kVerticalBig : 2));
    }

    // The inverse of what RefreshKind shows. Where a kind has only two sizes, Medium falls to one
    // of them: to big for a macro, to small for a paired type, and the Refresh that ends Apply
    // then shows the size really set.
    void ApplySizeChoice()
    {
        TSModul& m = *mpModule;
        const int size = int(mpSizeSwitch->GetSelection());
        const int t = m.GetDisplayType();
        if (m.IsCategory(kCategoryMacro)) {
            SetControlMode(m, size == 2 ? kMacroSmall : 0);
            return;
        }
        for (int first : {kKnobBig, kVerticalBig, kHorizontalBig, kSizedBig})
            if (InSpan(t, first, 3))
                return m.SetDisplayType(first + size);
        // Choosing Medium on 450 gives 451, which SizeOf reports as small.
        for (int first : {kSmallPair, kColouredVertical, kColouredHorizontal})
            if (InSpan(t, first, 2))
                return m.SetDisplayType(first + (size == 0 ? 0 : 1));
        // Must mirror TextSize: big is flag 1, medium 2 and small 0.
        if (t == kTextView)
            if (TTextViewParams* text = TextParamsOf(m))
                text->SetDisplayFlag(size == 0 ? 1 : size == 1 ? 2 : 0);
    }

    ICtrlerBoolean* mpShowPictureCheck;
    ICtrlerBoolean* mpPortLabelsCheck;
    ICtrlerBoolean* mpOneToggleCheck;
    ICtrlerSwitch* mpTypeSwitch;
    ICtrlerSwitch* mpFormSwitch;
    ICtrlerSwitch* mpSizeSwitch;
    ICtrlerSwitch* mpColorSwitch;
};

// The fade of the XY pad's trail is the alpha of its background colour.
constexpr uint32_t kFadeShift = 24;

// A higher alpha means a shorter time: alpha 255 is 0 and alpha 0 is 100. Dividing last, and
// rounding down, gives back each whole time from 0 to 100 that WithFadeTime stored.
int FadeTimeOf(uint32_t colour) { return (25500 - 100 * int(colour >> kFadeShift)) / 255; }

// Replaces the top byte and leaves the other three as they are. A time of 50 gives 50 * 255 / 100
// = 127, and FadeTimeOf returns 12800 / 255 = 50. The clamp keeps a time outside 0 to 100 from
// spilling out of the byte.
uint32_t WithFadeTime(uint32_t colour, int time)
{
    const uint32_t fade = uint32_t(std::clamp((100 - time) * 255 / 100, 0, 255));
    return (colour & 0x00FFFFFFu) | fade << kFadeShift;
}

class TXYApperancePrp : public TLookPrp {
public:
    explicit TXYApperancePrp(TSModul* module) : TLookPrp(module, kXYApperanceForm)
    {
        mpFadeTimeCounter = NewCounter(3630, 100, "Fade time", 0, 100, Changed());
        mpCursorMenu = NewMenu(3741, Changed());
        mpObjectMenu = NewMenu(3740, Changed());
    }

    int Refresh() override
    {
        TXYViewParams* xy = Params();
        if (!xy)
            return TModPrp::Refresh();
        {
            TFilling filling(*this);
            mpFadeTimeCounter->SetValue(FadeTimeOf(xy->mColour3));
            // The names cross over: the menu labelled Cursor shows mGridKind, while the one
            // labelled Object shows mCursorKind. The order of the entries is the stored value, so
            // entries must not be reordered.
            FillMenu(*mpCursorMenu, {"None", "Tiny", "Small", "Normal", "Big", "Huge"}, xy->mGridKind);
            FillMenu(*mpObjectMenu, {"Pixel", "2 Pixels", "Bar", "Shadowed Bar", "Rectangle", "Cross", "2 Crosses", "Scope"},
                 xy->mCursorKind);
            RefreshShared();
        }
        return TModPrp::Refresh();
    }

    void Apply() override
    {
        TXYViewParams* xy = Params();
        // Without XY parameters nothing is applied, not even the shared label and flags.
        if (!xy)
            return;
        if (Reports(mpFadeTimeCounter)) {
            xy->mColour3 = WithFadeTime(xy->mColour3, mpFadeTimeCounter->GetValue());
            // Shows the time as it was stored, under a TFilling as in Refresh because the page
            // sets the control itself.
            TFilling filling(*this);
            mpFadeTimeCounter->SetValue(FadeTimeOf(xy->mColour3));
        }
        // A negative selection means that no entry is chosen. It is skipped, since it would
        // otherwise be stored as a kind.
        if (Reports(mpCursorMenu) && mpCursorMenu->GetCurSel() >= 0)
            SetGridKind(*xy, mpCursorMenu->GetCurSel());
        if (Reports(mpObjectMenu) && mpObjectMenu->GetCurSel() >= 0) {
            xy->mCursorKind = mpObjectMenu->GetCurSel();
            if (mpModule->mpEnsemble)
                mpModule->mpEnsemble->UpdateModule(mpModule);
        }
        ApplyShared();
        ApplyVisibility();
        ApplySize();
        TModPrp::Apply();
    }

private:
    TXYViewParams* Params() const
    {
        return mpModule ? dynamic_cast<TXYViewParams*>(mpModule->mpViewParams.get()) : nullptr;
    }

    // The cursor cross: its kind sets the cross's half lengths.
    static void SetGridKind(TXYViewParams& xy, int kind)
    {
        // Indexed by kind less one, because kind 0, None, has no entry. Normal, kind 3, sets both
        // lengths to 10.
        static constexpr int kDivisions[] = {1, 3, 10, 20, 1000};
        xy.mGridKind = kind;
        // None leaves the lengths as they were, and the range test keeps the index inside the
        // table's five entries.
        if (kind >= 1 && kind <= 5)
            xy.mXDivisions = xy.mYDivisions = kDivisions[kind - 1];
    }

    ICtrlerCnt* mpFadeTimeCounter;
    ICtrlerMenu* mpCursorMenu;
    ICtrlerMenu* mpObjectMenu;
};

} // namespace

IModPrp* NewApperancePrp(TSModul* module) { return NewObject<TApperancePrp>(module); }
IModPrp* NewXYApperancePrp(TSModul* module) { return NewObject<TXYApperancePrp>(module); }

} // namespace qv
