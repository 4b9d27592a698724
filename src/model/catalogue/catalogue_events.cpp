// Records of the modules that work on events only: control shapers, routers,
// Separator, Randomize, Value, Accumulator, Counter, the logic modules,
// Compare, Hold, Select Max and Select Min. Their audio inputs (breakpoints,
// thresholds, ranges) are read when an event arrives.
#include "model/catalogue/catalogue_data.h"

namespace qv::catalogue {
namespace {

// Default range of the event pins built by EventIn. It applies even where larger values make
// sense, such as the Set pin of the Counter.
constexpr TPinRange kEventRange{0, 1, 0.01f, 0};

// The fader style suits pins whose value matters; the Up and Dn pins of the Counter pass
// kStyleTrigger instead, as they react only to the arrival of a positive event.
constexpr TInPinDescriptor EventIn(const char* label, int32_t handler, const char* name, const char* help,
                                   int32_t style = kStyleFader)
{
    return PolyEventIn(label, handler, name, kEventRange, help, style);
}
// The breakpoints are audio inputs, so they take a slot and not a handler. The defaults chosen by
// the callers lie on the line where output equals input, so a shaper left at its defaults passes
// values from 0 to 1 unchanged.
constexpr TInPinDescriptor Breakpoint(const char* label, int32_t slot, const char* name, float def)
{
    return PolyAudioIn(label, slot, name, {0, 1, 0.01f, def},
                       "Output value for this input value; the shaper joins the breakpoints with straight lines.");
}
// The label comes last so that modules with a single output can leave it at "Out", while those
// with several name each one.
constexpr TOutPinDescriptor EventOutput(int32_t slot, const char* help, const char* label = "Out")
{
    return PolyEventOut(label, slot, help);
}

constexpr TOutPinDescriptor kEventOut[] = {EventOutput(0, "The result, sent at each event.")};

// Control shapers.
constexpr TInPinDescriptor kShaperIn = EventIn("In", 0, "In", "Event value to shape. Typ. range: [ 0 ... 1 ]");
// For an event input the id field holds the handler number. The pin is taken by value, so
// kShaperIn keeps its placeholder 0 and each shaper gets its own copy with a real handler.
constexpr TInPinDescriptor WithHandler(TInPinDescriptor p, int32_t handler)
{
    p.id = handler;
    return p;
}
// Slots 0 to 2 number the audio inputs and 84 is an event handler, two separate numberings within
// one table. With the middle breakpoint raised to 0.8, an event of 0.25 lies halfway between the
// first two points and comes out as 0.4.
constexpr TInPinDescriptor kShp1In[] = {Breakpoint("0", 0, "Value at 0", 0), Breakpoint("50", 1, "Value at 50", 0.5f),
                                        Breakpoint("100", 2, "Value at 100", 1), WithHandler(kShaperIn, 84)};
constexpr TInPinDescriptor kShp2In[] = {Breakpoint("0", 0, "Value at 0", 0), Breakpoint("33", 1, "Value at 33", 0.33f),
                                        Breakpoint("66", 2, "Value at 66", 0.66f),
                                        Breakpoint("100", 3, "Value at 100", 1), WithHandler(kShaperIn, 85)};
constexpr TInPinDescriptor kShp3In[] = {
    Breakpoint("0", 0, "Value at 0", 0),      Breakpoint("25", 1, "Value at 25", 0.25f),
    Breakpoint("50", 2, "Value at 50", 0.5f), Breakpoint("75", 3, "Value at 75", 0.75f),
    Breakpoint("100", 4, "Value at 100", 1),  WithHandler(kShaperIn, 86)};
// EventRecord builds the record as for the other event modules; only the control kind is replaced
// afterwards, so that shapers get the graph control.
constexpr TModuleDescriptor ControlShaper(const char* name, TInPinTable inputs)
{
    TModuleDescriptor d = EventRecord(name, inputs, kEventOut, 1,
                                      "Maps event values through equally spaced breakpoints whose output values "
                                      "are its audio inputs.");
    d.controlKind = kControlGraph;
    return d;
}
constexpr TModuleDescriptor kCtrlShp1 = ControlShaper("Ctrl. Shp 1", kShp1In);
constexpr TModuleDescriptor kCtrlShp2 = ControlShaper("Ctrl. Shp 2", kShp2In);
constexpr TModuleDescriptor kCtrShp3 = ControlShaper("Ctr. Shp 3", kShp3In);

// Routers.
constexpr TInPinDescriptor kRouterCtrl = PolyAudioIn("Ctrl", 0, "Router", {0, 1, 1, 0}, "Chooses where events go.");
constexpr TInPinDescriptor kRouter1In[] = {kRouterCtrl, EventIn("In", 87, "In", "Passes while Ctrl is above zero.")};
// In1 shares handler 87 with Router 1. The two conditions are complementary, so at a given Ctrl
// just one input passes; a Ctrl of exactly 0 selects In2.
constexpr TInPinDescriptor kRouter2In[] = {kRouterCtrl, EventIn("In1", 87, "In 1", "Passes while Ctrl is above zero."),
                                           EventIn("In2", 88, "In 2", "Passes while Ctrl is zero or below.")};
constexpr TModuleDescriptor kRouter1 =
    EventRecord("Router 1", kRouter1In, kEventOut, 1, "Passes events while Ctrl is above zero and drops them otherwise.");
constexpr TModuleDescriptor kRouter2 = EventRecord(
    "Router 2", kRouter2In, kEventOut, 1, "Passes the events of In1 while Ctrl is above zero, those of In2 otherwise.");

constexpr std::array<TOutPinDescriptor, 16> Router16Outputs()
{
    constexpr const char* kLabels[] = {"1", "2",  "3",  "4",  "5",  "6",  "7",  "8",
                                       "9", "10", "11", "12", "13", "14", "15", "16"};
    std::array<TOutPinDescriptor, 16> pins{};
    // Labels start at 1 and slots at 0, so the output labelled "4" sends from slot 3 and is chosen
    // by a Ctrl of 3.
    for (int32_t k = 0; k < 16; ++k)
        pins[size_t(k)] = EventOutput(k, "Receives the events while Ctrl selects this output.", kLabels[k]);
    return pins;
}
constexpr auto kRouter16Out = Router16Outputs();
constexpr TInPinDescriptor kRouter16In[] = {
    PolyAudioIn("Ctrl", 0, "Router", {0, 15, 1, 0},
                "Output number minus one; below 1 selects output 1. Typ. range: [ 0 ... 15 ]"),
    EventIn("In", 224, "In", "Event to route."),
};
// The 16 matches the highest output slot, 15, plus one. Adding an output means raising it together
// with the array size, the loop bound and the range of Ctrl.
constexpr TModuleDescriptor kRouter16 = EventRecord(
    "Router 16", kRouter16In, kRouter16Out, 16, "Sends each event on the one of sixteen outputs that Ctrl selects.");

// The comparison is strict: at the default threshold of 0.5 an event of 0.5 goes to Lo and one of
// 0.51 to Hi.
constexpr TInPinDescriptor kSeparatorIn[] = {
    PolyAudioIn("Thld", 0, "Threshld", {0, 1, 0.01f, 0.5f},
                "Events above this value go to Hi. Typ. range: [ 0 ... 1 ]"),
    EventIn("In", 89, "In", "Event to separate."),
};
// Hi is listed first but sends from slot 1, Lo from slot 0. The list order and the slot are
// independent, so a reordered list must keep each slot with its label.
constexpr TOutPinDescriptor kSeparatorOut[] = {
    EventOutput(1, "Events above the threshold.", "Hi"),
    EventOutput(0, "Events at or below the threshold.", "Lo"),
};
constexpr TModuleDescriptor kSeparator =
    EventRecord("Separator", kSeparatorIn, kSeparatorOut, 2, "Sends events above a threshold to Hi, the others to Lo.");

constexpr TInPinDescriptor kRandomizeIn[] = {
    PolyAudioIn("Rng", 0, "Range", {0, 1, 0.01f, 0.1f}, "Largest random deviation. Typ. range: [ 0 ... 1 ]"),
    EventIn("In", 90, "In", "Event to randomize."),
};
constexpr TModuleDescriptor kRandomize =
    EventRecord("Randomize", kRandomizeIn, kEventOut, 2, "Adds a random deviation within plus or minus Rng to each event.");

// The event on In serves only as the moment to send; its own value is not used.
constexpr TInPinDescriptor kValueIn[] = {
    PolyAudioIn("Val", 0, "Value", kSignalRange, "Signal whose current value is sent."),
    EventIn("In", 117, "In", "Any event sends the current value of Val."),
};
constexpr TModuleDescriptor kValue =
    EventRecord("Value", kValueIn, kEventOut, 1, "Sends the current value of an audio signal at each event.");

// In adds to the sum while Set replaces it: Set 1 followed by In 0.2 and In 0.3 leads to 1.5.
constexpr TInPinDescriptor kAccumulatorIn[] = {
    EventIn("In", 105, "In", "Value added to the sum."),
    EventIn("Set", 106, "Set", "Sets the sum to this value."),
};
constexpr TModuleDescriptor kAccumulator =
    EventRecord("Accumulator", kAccumulatorIn, kEventOut, 1, "Adds up the values of its events.");

// Up and Dn ignore zero, so a gate that goes 1, 0, 1 counts up twice and not three times. Set
// takes its value as the new count whatever came before.
constexpr TInPinDescriptor kCounterIn[] = {
    EventIn("Up", 107, "Up", "A positive event counts up by one.", kStyleTrigger),
    EventIn("Dn", 108, "Down", "A positive event counts down by one.", kStyleTrigger),
    EventIn("Set", 109, "Set", "Sets the count to this value."),
};
constexpr TModuleDescriptor kCounter =
    EventRecord("Counter", kCounterIn, kEventOut, 1, "Counts positive events up and down.");

// Logic: inputs are true above zero; outputs 1 or 0.
constexpr TOutPinDescriptor kLogicOut[] = {
    EventOutput(0, "Result: 1 true, 0 false."),
    EventOutput(1, "The opposite of Out.", "Not"),
};
// The label doubles as the pin's name. Zero and negative values are both false, so any positive
// value, not just 1, counts as true.
constexpr TInPinDescriptor LogicIn(const char* label, int32_t handler)
{
    return PolyEventIn(label, handler, label, kGateRange, "True while above zero.");
}
// Each logic module has handlers of its own, 110 to 116 in all, though the pins look alike. For A
// = 1 and B = 0, And gives 0, Or gives 1 and Exor gives 1, with the Not output reversed each time.
constexpr TInPinDescriptor kAndIn[] = {LogicIn("A", 110), LogicIn("B", 111)};
constexpr TInPinDescriptor kOrIn[] = {LogicIn("A", 112), LogicIn("B", 113)};
constexpr TInPinDescriptor kExorIn[] = {LogicIn("A", 114), LogicIn("B", 115)};
constexpr TInPinDescriptor kNotIn[] = {LogicIn("In", 116)};
constexpr TModuleDescriptor kAnd = EventRecord("And", kAndIn, kLogicOut, 4, "Logical and of two event inputs.");
constexpr TModuleDescriptor kOr = EventRecord("Or", kOrIn, kLogicOut, 4, "Logical or of two event inputs.");
constexpr TModuleDescriptor kExor =
    EventRecord("Exor", kExorIn, kLogicOut, 4, "Logical exclusive or of two event inputs.");
// Two words cover just the two output slots of kLogicOut; the modules with two inputs reserve
// four. With a single input, the Not output repeats the truth of In.
constexpr TModuleDescriptor kNot = EventRecord("Not", kNotIn, kLogicOut, 2, "Logical negation of an event input.");

constexpr TInPinDescriptor kCompareIn[] = {
    EventIn("A", 212, "A", "First value."),
    EventIn("B", 213, "B", "Second value."),
};
// Of the first three outputs one is 1 for any pair of ordinary numbers, and the fourth is the
// opposite of the third: A = B = 0.5 sends 0, 0, 1, 0.
constexpr TOutPinDescriptor kCompareOut[] = {
    EventOutput(0, "1 when A is greater than B.", ">"),
    EventOutput(1, "1 when A is less than B.", "<"),
    EventOutput(2, "1 when A equals B.", "="),
    EventOutput(3, "1 when A differs from B.", "!="),
};
constexpr TModuleDescriptor kCompare = EventRecord(
    "Compare", kCompareIn, kCompareOut, 6, "Compares two event values and sends all four results at each event.");

// This time is linear in milliseconds, unlike the logarithmic scale of the envelopes: the default
// of 100 means 100 ms, which an envelope pin would write as 40.
constexpr TInPinDescriptor kHoldIn[] = {
    PolyAudioIn("Hold", 0, "Hold", {0, 1000, 10, 100}, "Hold time in milliseconds. Typ. range: [ 0 ... 1000 ]"),
    EventIn("G", 145, "Gate", "A positive event is sent on and held."),
};
constexpr TModuleDescriptor kHold =
    EventRecord("Hold", kHoldIn, kEventOut, 2, "Sends each positive event on and sends 0 after the hold time.");

// Value and gate belong together voice by voice. With voices at 0.2, 0.7 and 0.9 of which only the
// first two have their gate on, Select Max sends 0.7 and Select Min 0.2.
constexpr TInPinDescriptor kSelectMaxIn[] = {
    EventIn("In", 96, "In", "Value of the voice."),
    PolyEventIn("G", 97, "Gate", kGateRange, "Gate of the voice."),
};
constexpr TInPinDescriptor kSelectMinIn[] = {
    EventIn("In", 98, "In", "Value of the voice."),
    PolyEventIn("G", 99, "Gate", kGateRange, "Gate of the voice."),
};
constexpr TModuleDescriptor kSelectMax =
    EventRecord("Select Max", kSelectMaxIn, kEventOut, 3, "Sends the highest value among the voices whose gate is on.");
constexpr TModuleDescriptor kSelectMin =
    EventRecord("Select Min", kSelectMinIn, kEventOut, 3, "Sends the lowest value among the voices whose gate is on.");

// Shuffle: its inputs are accepted and do nothing.
constexpr TInPinDescriptor ShuffleIn(const char* label, int32_t handler, const char* name)
{
    return PolyEventIn(label, handler, name, kEventRange, "Accepted for compatibility; has no effect.");
}
// Each pin still has a handler number, 214 to 218, so events sent to it have a destination
// although nothing follows from them.
constexpr TInPinDescriptor kShuffleIn[] = {
    ShuffleIn("2", 214, "Shfle 2"),   ShuffleIn("4", 215, "Shfle 4"), ShuffleIn("8", 216, "Shfle 8"),
    ShuffleIn("16", 217, "Shfle 16"), ShuffleIn("L", 218, "Length"),
};
constexpr TOutPinDescriptor kShuffleOut[] = {
    EventOutput(0, "Never sends.", "2"),
    EventOutput(1, "Never sends.", "4"),
    EventOutput(2, "Never sends.", "8"),
    EventOutput(3, "Never sends.", "16"),
};
constexpr TModuleDescriptor kShuffle = EventRecord("Shuffle", kShuffleIn, kShuffleOut, 4, "Has no effect.");

// Every record meant to be reachable needs a row here; EventFamily exposes this table and nothing
// else.
constexpr TCatalogueEntry kEventEntries[] = {
    {types::kCtrlShp1, &kCtrlShp1},  {types::kCtrlShp2, &kCtrlShp2},     {types::kCtrlShp3, &kCtrShp3},
    {types::kRandomize, &kRandomize}, {types::kSelectMax, &kSelectMax},    {types::kSelectMin, &kSelectMin},
    {types::kRouter1, &kRouter1},  {types::kRouter2, &kRouter2},     {types::kSeparator, &kSeparator},
    {types::kValue, &kValue},    {types::kAccumulator, &kAccumulator}, {types::kCounter, &kCounter},
    {types::kAnd, &kAnd},      {types::kOr, &kOr},          {types::kExor, &kExor},
    {types::kNot, &kNot},      {types::kHold, &kHold},        {types::kCompare, &kCompare},
    {types::kShuffle, &kShuffle},  {types::kRouter16, &kRouter16},
};

} // namespace

// Returning a span copies no records: the caller reads the constexpr table itself, which lives as
// long as the program.
std::span<const TCatalogueEntry> EventFamily() { return kEventEntries; }

} // namespace qv::catalogue
