/*
 * Answers, for each control slot of the page base, the id of its first dialog control, the kind of
 * control to create and the number of buttons in a radio run. The template builder creates the
 * controls from this answer, so a changed id or kind changes what a page's dialog holds. Some
 * slots share an id, and two of those cannot stand on the same page.
 */
#include "pages/pageform.h"

namespace qv {

TSlotControl SlotControl(TPageSlot slot)
{
    using K = TControlKind;
    switch (slot) {
    case TPageSlot::LabelEdit: return {3622, K::Edit, 1};
    case TPageSlot::InfoEdit: return {3621, K::Text, 1};
    case TPageSlot::MacroFileEdit:
    case TPageSlot::SampleFileEdit: return {3623, K::Edit, 1};
    case TPageSlot::UpperLimitCounter: return {3628, K::Edit, 1};
    case TPageSlot::LowerLimitCounter: return {3629, K::Edit, 1};
    case TPageSlot::MidiNumberCounter: return {3630, K::Edit, 1};
    case TPageSlot::SnapshotIdCounter: return {3638, K::Edit, 1};
    // NumStepsCounter has the id of UpperLimitCounter, and NumStepsYCounter that of
    // LowerLimitCounter, so a form takes at most one of each pair.
    case TPageSlot::NumStepsCounter: return {3628, K::Edit, 1};
    case TPageSlot::MouseResoCounter: return {3626, K::Edit, 1};
    case TPageSlot::MouseResoYCounter: return {3627, K::Edit, 1};
    case TPageSlot::NumStepsYCounter: return {3629, K::Edit, 1};
    case TPageSlot::MonoCheck: return {3660, K::Check, 1};
    case TPageSlot::MuteCheck: return {3661, K::Check, 1};
    case TPageSlot::AlwaysActiveCheck: return {3668, K::Check, 1};
    case TPageSlot::RemoteCheck: return {3662, K::Check, 1};
    case TPageSlot::PanelToMidiCheck: return {3670, K::Check, 1};
    case TPageSlot::RemoteToMidiCheck: return {3671, K::Check, 1};
    case TPageSlot::IncrementalCheck: return {3672, K::Check, 1};
    case TPageSlot::SoftTakeoverCheck: return {3663, K::Check, 1};
    case TPageSlot::SnapIsolateCheck: return {3664, K::Check, 1};
    case TPageSlot::BufferEdit: return {3620, K::Edit, 1};
    case TPageSlot::MaxEdit: return {3640, K::Edit, 1};
    case TPageSlot::MinEdit: return {3641, K::Edit, 1};
    case TPageSlot::StepSizeEdit: return {3643, K::Edit, 1};
    case TPageSlot::MaxYEdit: return {3642, K::Edit, 1};
    case TPageSlot::MinYEdit: return {3645, K::Edit, 1};
    case TPageSlot::StepSizeYEdit: return {3644, K::Edit, 1};
    // A run takes consecutive ids from its first: these three buttons are 3700 to 3702, and the
    // next run starts at 3703.
    case TPageSlot::ButtonModeSwitch: return {3700, K::Radios, 3};
    case TPageSlot::MidiKindSwitch: return {3703, K::Radios, 2};
    case TPageSlot::MidiKindNoteSwitch: return {3703, K::Radios, 3};
    case TPageSlot::QualitySwitch: return {3708, K::Radios, 3};
    case TPageSlot::RateMenu: return {3740, K::Combo, 1};
    case TPageSlot::DurationMenu: return {3741, K::Combo, 1};
    }
    return {0, K::Edit, 1};
}

} // namespace qv
