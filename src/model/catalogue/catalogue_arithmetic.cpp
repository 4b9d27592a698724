// Records of the arithmetic modules: adders, inverters, multipliers,
// reciprocals and dividers for audio signals and for events, and the
// event-only Event-Merger, Order, Sin/Cos, Square Root and Modulo. An event
// module keeps each input's last value in a value slot of its own, after the
// output slot.
#include "model/catalogue/catalogue_data.h"

namespace qv::catalogue {
namespace {

// Operand templates are copied and numbered into shared input tables at compile time, and the
// records built on them end up in one constant table that ArithmeticFamily hands out. Adders and
// multipliers of different sizes take prefixes of the same input tables, so an edit to a shared
// table reaches several modules at once. AudioModule and EventModule fill the fields such modules
// have in common; the remaining records are written out field by field. Records, pins and entries
// refer to each other by pointer, so they stay at namespace scope, where they live as long as the
// program.
constexpr const char* kInNames[] = {"In 1", "In 2",  "In 3",  "In 4",  "In 5",  "In 6",  "In 7",  "In 8",
                                    "In 9", "In 10", "In 11", "In 12", "In 13", "In 14", "In 15", "In 16"};

// Inputs of the symbol modules carry no label: the symbol says it all.
constexpr TInPinDescriptor kAudioOperand = PolyAudioIn("", 0, "In", kSignalRange, "Audio signal.");
// The id of an event input is the number of the handler that receives its events, not a signal
// slot, so each caller passes the first handler of its own module kind. The range is spelled out
// because its step of 0.01 is finer than the 0.02 of kSignalRange.
constexpr TInPinDescriptor EventOperand(int32_t handler)
{
    return PolyEventIn("", handler, "In", {-1, 1, 0.01f, 0}, "Event value.");
}

// Ids count up from slot 0, so "In 1" reads slot 0 and "In 16" slot 15. A prefix of this table
// therefore uses slots without a gap, which AudioModule relies on.
constexpr auto kAudio16 = NumberedInputs(kAudioOperand, kInNames);
// Handlers 3 to 8: "Add 1" names handler 3 and "Add 6" handler 8. A seventh input would get 9, the
// handler of the event inverter.
constexpr auto kAddEvents = NumberedInputs<6>(EventOperand(3), {"Add 1", "Add 2", "Add 3", "Add 4", "Add 5", "Add 6"});
// Handlers 10 to 13. A fifth input would get 14, the handler of the event reciprocal.
constexpr auto kMultEvents = NumberedInputs<4>(EventOperand(10), {"Mult 1", "Mult 2", "Mult 3", "Mult 4"});

constexpr TOutPinDescriptor kAudioResult[] = {PolyAudioOut("", 0, "Result.")};
// The result sits in value slot 0, so a module that uses this table can keep input values only
// from slot 1 on.
constexpr TOutPinDescriptor kEventResult[] = {PolyEventOut("", 0, "Result, sent whenever an input changes.")};

// The argument `inputs` is both the length of the pin prefix and the number of signal slots; the
// two agree because pin i reads slot i. For example, 3 gives "In 1" to "In 3" on slots 0 to 2 and
// three signal slots. It must not exceed 16, the size of kAudio16. The one value word holds the
// output's current value, and eventOutputSlots stays 0 because the output is audio.
constexpr TModuleDescriptor AudioModule(const char* name, size_t inputs, const char* description)
{
    TModuleDescriptor d;
    d.name = name;
    // With 0, a module read from a file drops its stored name and takes the symbol given here.
    d.keepsName = 0;
    d.inputs = TInPinTable(kAudio16).first(inputs);
    d.outputs = kAudioResult;
    d.signalSlots = int32_t(inputs);
    d.stateWords = 1;
    d.description = description;
    return d;
}

// Event modules: slot 0 the result, slots 1 on the inputs' last values.
constexpr TModuleDescriptor EventModule(const char* name, TInPinTable inputs, int32_t stateWords,
                                        const char* description)
{
    // signalSlots keeps its default of 0: event inputs are reached through handler ids and occupy
    // no input-signal slot.
    TModuleDescriptor d;
    d.name = name;
    d.keepsName = 0;
    d.inputs = inputs;
    d.outputs = kEventResult;
    d.eventOutputSlots = 1;
    // The caller passes the word count, since it cannot be derived from the pins: the adders ask
    // for the same number in each size, and the inverter sets none aside for its input.
    d.stateWords = stateWords;
    d.description = description;
    return d;
}

constexpr const char* kAddText = "Adds its audio inputs.";
constexpr const char* kMultText = "Multiplies its audio inputs.";
constexpr const char* kEventAddText = "Adds its event inputs and sends the sum whenever an input changes.";
constexpr const char* kEventMultText = "Multiplies its event inputs and sends the product whenever an input changes.";

// The sizes share symbol and description and differ in their pins and signal slots; the type pair
// in the entry table tells them apart.
constexpr TModuleDescriptor kAdd2 = AudioModule("+", 2, kAddText);
constexpr TModuleDescriptor kAdd3 = AudioModule("+", 3, kAddText);
constexpr TModuleDescriptor kAdd4 = AudioModule("+", 4, kAddText);
constexpr TModuleDescriptor kAdd6 = AudioModule("+", 6, kAddText);
constexpr TModuleDescriptor kAdd8 = AudioModule("+", 8, kAddText);
constexpr TModuleDescriptor kAdd16 = AudioModule("+", 16, kAddText);
constexpr TModuleDescriptor kMult2 = AudioModule("X", 2, kMultText);
constexpr TModuleDescriptor kMult3 = AudioModule("X", 3, kMultText);
constexpr TModuleDescriptor kMult4 = AudioModule("X", 4, kMultText);
constexpr TModuleDescriptor kMult6 = AudioModule("X", 6, kMultText);

constexpr TInPinDescriptor kInvertIn[] = {PolyAudioIn("", 0, "Invert", kSignalRange, "Audio signal to invert.")};
constexpr TModuleDescriptor kInvert{.name = "-1",
                                    .keepsName = 0,
                                    .inputs = kInvertIn,
                                    .outputs = kAudioResult,
                                    .signalSlots = 1,
                                    .stateWords = 1,
                                    .description = "Inverts the sign of an audio signal."};

constexpr TInPinDescriptor kReciprocalIn[] = {PolyAudioIn("", 0, "In", kSignalRange, "Audio signal; 0 gives 0.")};
constexpr TModuleDescriptor kReciprocal{.name = "1/x",
                                        .keepsName = 0,
                                        .inputs = kReciprocalIn,
                                        .outputs = kAudioResult,
                                        .signalSlots = 1,
                                        .stateWords = 1,
                                        .description =
                                            "Outputs the reciprocal of an audio signal, 0 where the signal is 0."};

// X reads slot 0 and Y slot 1, hence two signal slots in the record. Y defaults to 1, which leaves
// X unchanged; the default 0 of kSignalRange would turn the quotient into 0.
constexpr TInPinDescriptor kDivideIn[] = {
    PolyAudioIn("X", 0, "X", kSignalRange, "Dividend."),
    PolyAudioIn("Y", 1, "Y", {-1, 1, 0.02f, 1}, "Divisor; 0 gives 0."),
};
constexpr TModuleDescriptor kDivide{.name = "/",
                                    .keepsName = 0,
                                    .inputs = kDivideIn,
                                    .outputs = kAudioResult,
                                    .signalSlots = 2,
                                    .stateWords = 1,
                                    .description = "Divides audio signal X by Y, 0 where Y is 0."};

// Seven words in each size: the result plus six last values, enough for the largest adder. The
// sizes name handlers from the same run starting at 3, so they share one block layout; the
// two-input adder has pins for only two of the six values.
constexpr TModuleDescriptor kEventAdd2 = EventModule("+", TInPinTable(kAddEvents).first(2), 7, kEventAddText);
constexpr TModuleDescriptor kEventAdd3 = EventModule("+", TInPinTable(kAddEvents).first(3), 7, kEventAddText);
constexpr TModuleDescriptor kEventAdd4 = EventModule("+", TInPinTable(kAddEvents).first(4), 7, kEventAddText);
constexpr TModuleDescriptor kEventAdd6 = EventModule("+", kAddEvents, 7, kEventAddText);
// The multipliers follow the same rule with at most four inputs: 1 + 4 = 5 words.
constexpr TModuleDescriptor kEventMult2 = EventModule("X", TInPinTable(kMultEvents).first(2), 5, kEventMultText);
constexpr TModuleDescriptor kEventMult3 = EventModule("X", TInPinTable(kMultEvents).first(3), 5, kEventMultText);
constexpr TModuleDescriptor kEventMult4 = EventModule("X", kMultEvents, 5, kEventMultText);

constexpr TInPinDescriptor kEventInvertIn[] = {
    PolyEventIn("", 9, "Invert", {-1, 1, 0.01f, 0}, "Event value to invert.")};
// The single word is the result; no slot is set aside for the input.
constexpr TModuleDescriptor kEventInvert =
    EventModule("-1", kEventInvertIn, 1, "Sends its input event with the sign inverted.");

constexpr TInPinDescriptor kEventReciprocalIn[] = {
    PolyEventIn("", 14, "1/x In", {-1, 1, 0.01f, 0}, "Event value; 0 gives 0.")};
// Two words: the result in slot 0 and the input's last value in slot 1.
constexpr TModuleDescriptor kEventReciprocal =
    EventModule("1/x", kEventReciprocalIn, 2, "Sends the reciprocal of its input event, 0 for an input of 0.");

constexpr TInPinDescriptor kEventDivideIn[] = {
    PolyEventIn("X", 15, "Div X", {-1, 1, 0.01f, 0}, "Dividend."),
    PolyEventIn("Y", 16, "Div Y", {-1, 1, 0.01f, 1}, "Divisor; 0 gives 0."),
};
// Three words: the result, the last X and the last Y. Both operands are kept because an event on
// one has to be combined with the last value of the other: with X at 6 and Y at 2 the result is 3,
// and a new Y of 3 makes it 2.
constexpr TModuleDescriptor kEventDivide =
    EventModule("/", kEventDivideIn, 3, "Sends X divided by Y whenever one of them changes, 0 while Y is 0.");

constexpr TInPinDescriptor kMergeIn[] = {EventOperand(17)};
// The one word is the output's value slot and so holds the value last passed, which the next event
// is compared with. After a 5 has been passed, another 5 is dropped and a 7 goes on.
constexpr TModuleDescriptor kMerge = EventModule(
    ">>", kMergeIn, 1, "Event-Merger: passes an event on only when its value differs from the last one passed.");

constexpr TInPinDescriptor kOrderIn[] = {PolyEventIn("", 206, "In", {-1, 1, 0.01f, 0}, "Event to distribute.")};
// Each output has its own value slot, numbered 0 to 2 in the order of sending, so labels, slots
// and help texts have to move together.
constexpr TOutPinDescriptor kOrderOut[] = {
    PolyEventOut("1", 0, "Receives the event first."),
    PolyEventOut("2", 1, "Receives the event second."),
    PolyEventOut("3", 2, "Receives the event last."),
};
// keepsName is left at its default of 1, so a module of this type read from a file keeps its
// stored name, unlike the symbol modules above.
constexpr TModuleDescriptor kOrder{
    .name = "Order",
    .inputs = kOrderIn,
    .outputs = kOrderOut,
    .eventOutputSlots = 3,
    .stateWords = 3,
    .description = "Sends its input to outputs 1, 2 and 3 in this order; everything reached through one output "
                   "has handled the event before the next output sends."};

constexpr TInPinDescriptor kSinCosIn[] = {
    PolyEventIn("", 208, "Sin", {0, 1, 0.01f, 0}, "Phase; 1.0 is one full period. Typ. range: [ 0 ... 1 ]")};
// A phase of 0.25 is a quarter period and gives 1 on Sin and 0 on Cos; 0.5 gives 0 and -1.
constexpr TOutPinDescriptor kSinCosOut[] = {
    PolyEventOut("Sin", 0, "Sine of the phase."),
    PolyEventOut("Cos", 1, "Cosine of the phase."),
};
constexpr TModuleDescriptor kSinCos{.name = "Sin/Cos",
                                    .inputs = kSinCosIn,
                                    .outputs = kSinCosOut,
                                    .eventOutputSlots = 2,
                                    .stateWords = 2,
                                    .description =
                                        "Sends the sine and the cosine of its input, where 1.0 is one period."};

constexpr TInPinDescriptor kSquareRootIn[] = {
    PolyEventIn("", 209, "Sq.Root", {0, 1, 0.01f, 0}, "Event value; 0 or below gives 0.")};
// Borrows kEventResult, whose only pin uses value slot 0; that explains the one fan-out list and
// the one value word.
constexpr TModuleDescriptor kSquareRoot{.name = "Square Root",
                                        .inputs = kSquareRootIn,
                                        .outputs = kEventResult,
                                        .eventOutputSlots = 1,
                                        .stateWords = 1,
                                        .description =
                                            "Sends the square root of its input, 0 for inputs at or below 0."};

// The range of B starts at 1, which keeps the divisor 0 out of it, but an event may still carry 0,
// and the help text gives the result for that case.
constexpr TInPinDescriptor kModuloIn[] = {
    PolyEventIn("A", 210, "Mod A", {0, 127, 1, 0}, "Dividend."),
    PolyEventIn("B", 211, "Mod B", {1, 127, 1, 12}, "Divisor; 0 gives 0 on both outputs."),
};
// The two outputs fit together as A = B * Div + Mod. With B at 12, an A of 61 gives Div 5 and Mod
// 1, and an A of -1 gives Div -1 and Mod 11.
constexpr TOutPinDescriptor kModuloOut[] = {
    PolyEventOut("Mod", 0, "Remainder of A divided by B, with the sign of B."),
    PolyEventOut("Div", 1, "Integer quotient of A divided by B, rounded down."),
};
// Four words: the two outputs take slots 0 and 1, which leaves one each for the last A and the
// last B.
constexpr TModuleDescriptor kModulo{.name = "Modulo",
                                    .inputs = kModuloIn,
                                    .outputs = kModuloOut,
                                    .eventOutputSlots = 2,
                                    .stateWords = 4,
                                    .description =
                                        "Divides A by B and sends the remainder, then the integer quotient."};

// Each type is paired with its record by hand, so a new record has to be entered here as well to
// be found. The entry constructor runs at compile time and stops the build for a type the type
// table does not list.
constexpr TCatalogueEntry kArithmeticEntries[] = {
    {types::kAdd2, &kAdd2},          {types::kAdd3, &kAdd3},
    {types::kAdd4, &kAdd4},          {types::kEventAdd3, &kEventAdd3},
    {types::kAdd6, &kAdd6},          {types::kAdd8, &kAdd8},
    {types::kEventAdd2, &kEventAdd2},     {types::kInvert, &kInvert},
    {types::kEventInvert, &kEventInvert},   {types::kMult2, &kMult2},
    {types::kMult3, &kMult3},        {types::kMult4, &kMult4},
    {types::kEventMult3, &kEventMult3},   {types::kMult6, &kMult6},
    {types::kEventMult2, &kEventMult2},   {types::kMerge, &kMerge},
    {types::kEventAdd4, &kEventAdd4},   {types::kEventAdd6, &kEventAdd6},
    {types::kEventMult4, &kEventMult4},  {types::kReciprocal, &kReciprocal},
    {types::kDivide, &kDivide},      {types::kEventReciprocal, &kEventReciprocal},
    {types::kEventDivide, &kEventDivide}, {types::kAdd16, &kAdd16},
    {types::kOrder, &kOrder},       {types::kSinCos, &kSinCos},
    {types::kSquareRoot, &kSquareRoot},  {types::kModulo, &kModulo},
};

} // namespace

// The only name here visible outside the file. The span points at the constant table itself, so it
// stays valid for the whole run.
std::span<const TCatalogueEntry> ArithmeticFamily() { return kArithmeticEntries; }

} // namespace qv::catalogue
