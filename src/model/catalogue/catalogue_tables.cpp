// Records of the table modules, which read and write a value table: the
// Audio Table at audio rate, the Event Table by events. Both share the view
// handlers that move the visible part of the table, and 20 value slots.
#include "model/catalogue/catalogue_data.h"

namespace qv::catalogue {
namespace {

// An audio input, so the number is a value slot and not a handler. A change of position therefore
// triggers nothing by itself; the module finds the current value there when it reads or writes.
constexpr TInPinDescriptor Position(const char* label, int32_t slot, const char* name, const char* help)
{
    return PolyAudioIn(label, slot, name, {0, 127, 1, 0}, help);
}
// Takes a handler number where Position takes a slot, because a change of the view has to be acted
// on when the event arrives.
constexpr TInPinDescriptor ViewIn(const char* label, int32_t handler, const char* name, const char* help)
{
    return PolyEventIn(label, handler, name, {0, 127, 1, 0}, help);
}

// The four view pins are defined once and placed in both input tables, which keeps handlers 149 to
// 152 and their help the same for both modules.
constexpr TInPinDescriptor kXOffset = ViewIn("XO", 149, "XOffset", "First column shown in the table view, in X units.");
constexpr TInPinDescriptor kXRange = ViewIn("XR", 150, "XRange", "Width shown in the table view, in X units.");
constexpr TInPinDescriptor kYOffset = ViewIn("YO", 151, "YOffset", "First row shown in the table view, in Y units.");
constexpr TInPinDescriptor kYRange =
    ViewIn("YR", 152, "YRange", "Height shown in the table view, in Y units; 0 shows all.");

// Pin order and slot order differ: WX is the fourth pin but uses slot 2, since the event inputs
// between the positions use handlers and take no slot.
constexpr TInPinDescriptor kEventTableIn[] = {
    Position("RX", 0, "ReadX", "Column to read, in X units."),
    Position("RY", 1, "ReadY", "Row to read, in Y units."),
    PolyEventIn("R", 146, "Read", kGateRange, "Any event reads the table at RX, RY and sends the value."),
    Position("WX", 2, "WriteX", "Column to write, in X units."),
    Position("WY", 3, "WriteY", "Row to write, in Y units."),
    PolyEventIn("In", 147, "Input", kLevelRange, "Value written to the table at WX, WY."),
    kXOffset,
    kXRange,
    kYOffset,
    kYRange,
};
constexpr TOutPinDescriptor kEventTableOut[] = {
    PolyEventOut("DX", 0, "Size of the table along X."),
    PolyEventOut("DY", 1, "Size of the table along Y."),
    PolyEventOut("Out", 2, "Value read from the table."),
};
// All three outputs send events, in slots 0 to 2, hence the count of 3.
constexpr TModuleDescriptor kEventTable =
    WithEventOutputs(WithControl(Record("Event Table", kEventTableIn, kEventTableOut, 20,
                                        "Reads and writes a table of values by events."),
                                 kControlDisplay),
                     3);

// In and W are signals here, with slots 4 and 5, where the event table has handlers: writing goes
// on for as long as W is above zero instead of once per event.
constexpr TInPinDescriptor kAudioTableIn[] = {
    Position("RX", 0, "ReadX", "Column to read, in X units."),
    Position("RY", 1, "ReadY", "Row to read, in Y units."),
    Position("WX", 2, "WriteX", "Column to write, in X units."),
    Position("WY", 3, "WriteY", "Row to write, in Y units."),
    PolyAudioIn("In", 4, "In", kSignalRange, "Signal written to the table while W is above zero."),
    PolyAudioIn("W", 5, "Write", kGateRange, "The table is written while this signal is above zero."),
    kXOffset,
    kXRange,
    kYOffset,
    kYRange,
};
constexpr TOutPinDescriptor kAudioTableOut[] = {
    PolyEventOut("DX", 0, "Size of the table along X."),
    PolyEventOut("DY", 1, "Size of the table along Y."),
    PolyAudioOut("Out", 2, "Value read from the table at RX, RY."),
};
// Only DX and DY send events. Out is audio in slot 2, after the event slots, so the count stops at
// 2.
constexpr TModuleDescriptor kAudioTable =
    WithEventOutputs(WithControl(Record("Audio Table", kAudioTableIn, kAudioTableOut, 20,
                                        "Reads a table of values at audio rate and writes a signal into it."),
                                 kControlDisplay),
                     2);

constexpr TCatalogueEntry kTableEntries[] = {
    {types::kEventTable, &kEventTable},
    {types::kAudioTable, &kAudioTable},
};

} // namespace

std::span<const TCatalogueEntry> TableFamily() { return kTableEntries; }

} // namespace qv::catalogue
