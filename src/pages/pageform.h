// What a property page is made of: its dialog id, its tab caption and its
// rows from top to bottom. A row is one of the control slots of the page
// base (which knows the slot's control id and kind), a control of the
// page's own, a titled frame that the rows after it go into, or a remark.
// The same rows build the page's dialog template and tell the page's
// constructor which base slots to fill, so the two cannot disagree.
#pragma once

#include <vector>

namespace qv {

// The base's control slots (TModPrp), in the order Refresh and Apply walk them.
enum class TPageSlot {
    LabelEdit,
    InfoEdit,
    MacroFileEdit,
    SampleFileEdit,
    UpperLimitCounter,
    LowerLimitCounter,
    MidiNumberCounter,
    SnapshotIdCounter,
    NumStepsCounter,
    MouseResoCounter,
    MouseResoYCounter,
    NumStepsYCounter,
    MonoCheck,
    MuteCheck,
    AlwaysActiveCheck,
    RemoteCheck,
    PanelToMidiCheck,
    RemoteToMidiCheck,
    IncrementalCheck,
    SoftTakeoverCheck,
    SnapIsolateCheck,
    BufferEdit,
    MaxEdit,
    MinEdit,
    StepSizeEdit,
    MaxYEdit,
    MinYEdit,
    StepSizeYEdit,
    ButtonModeSwitch,
    MidiKindSwitch,
    MidiKindNoteSwitch,
    QualitySwitch,
    RateMenu,
    DurationMenu,
};

// The kinds of control a template holds.
enum class TControlKind { Edit, Text, Check, Radios, Combo, ReadOnlyEdit, Button, ColourButton, List, Slider };

struct TSlotControl {
    int id;
    TControlKind kind;
    int count; // radio buttons
};

TSlotControl SlotControl(TPageSlot slot);

struct TPageRow {
    enum TKind { Slot, Own, Group, Note };
    TKind kind;
    TPageSlot slot;
    TControlKind control; // Own rows
    int id;               // Own rows
    // The control's caption; radio buttons' captions are separated by '|'.
    const char* caption;
    bool disabled = false; // Own rows: shown but never enabled
};

constexpr TPageRow Slot(TPageSlot slot, const char* caption = "") { return {TPageRow::Slot, slot, {}, 0, caption}; }
constexpr TPageRow Own(TControlKind control, int id, const char* caption)
{
    return {TPageRow::Own, {}, control, id, caption};
}
constexpr TPageRow Disabled(int id, const char* caption)
{
    return {TPageRow::Own, {}, TControlKind::Edit, id, caption, true};
}
constexpr TPageRow Group(const char* title) { return {TPageRow::Group, {}, {}, 0, title}; }
constexpr TPageRow Note(const char* text) { return {TPageRow::Note, {}, {}, 0, text}; }

struct TPageForm {
    int dialogId;
    const char* caption;
    std::vector<TPageRow> rows;
};

} // namespace qv
