// Records of the modules whose events act outside the signal graph: the
// MIDI-out modules, which send MIDI messages on the instrument's send channel,
// and the modules that set instrument properties (random seed, snapshots).
// They work once per instrument, so they run with one voice; only "Note" may
// play from every voice, each note on its own.
#include "model/catalogue/catalogue_data.h"

namespace qv::catalogue {
namespace {

// The empty braces are the output table: a module built here has no output pins, and its whole
// effect lies in what its event handlers do. Snap Shot starts from this record too and adds its
// outputs afterwards.
constexpr TModuleDescriptor Sink(const char* name, TInPinTable inputs, const char* description)
{
    return MonoOnly(Record(name, inputs, {}, 0, description));
}
// Controller, SelPolyAT, Prog. Ch. and Chan. AT differ only in handler number and name, so they
// share this pin. The label stays empty because the pin is the module's single input.
constexpr TInPinDescriptor MidiValue(int32_t handler, const char* name)
{
    return MonoEventIn("", handler, name, kLevelRange,
                       "Value to send, mapped from the module's range to 0 ... 127. Typ. range: [ 0 ... 1 ]");
}

constexpr TInPinDescriptor kControllerIn[] = {MidiValue(123, "Controller")};
constexpr TInPinDescriptor kPolyAftertouchIn[] = {MidiValue(124, "SelPolyAT")};
// P is an audio input read from signal slot 0 and has no handler, so a change of key alone raises
// no event. Handler 125 on G is what acts, which means P has to hold the wanted key when the gate
// arrives.
constexpr TInPinDescriptor kNoteIn[] = {
    PolyAudioIn("P", 0, "Pitch", kPitchRange, "Key of the note, mapped from the module's range to 0 ... 127."),
    PolyEventIn("G", 125, "Gate", {0, 1, 0.01f, 0},
                "Gate: sends a note on with this value as velocity; 0 ends the note.", kStyleGate),
};
// MidiValue does not fit here, since its range runs from 0 to 1 while a bend goes both ways from a
// centre of 0.
constexpr TInPinDescriptor kPitchBendIn[] = {
    MonoEventIn("", 126, "Pitchbend", {-1, 1, 0.01f, 0},
                "Pitch bend, mapped from the module's range to the full bend range."),
};
constexpr TInPinDescriptor kProgramIn[] = {MidiValue(127, "Prog. Ch.")};
constexpr TInPinDescriptor kChannelAftertouchIn[] = {MidiValue(128, "Chan. AT")};

constexpr TModuleDescriptor kControllerOut = Sink("Controller", kControllerIn, "Sends its input as a MIDI controller.");
constexpr TModuleDescriptor kPolyAftertouchOut =
    Sink("SelPolyAT", kPolyAftertouchIn, "Sends its input as the aftertouch of one note.");
// Built with Record instead of Sink, so that MonoOnly is not applied and the poly pins P and G
// keep their separate voices.
constexpr TModuleDescriptor kNoteOut =
    Record("Note", kNoteIn, {}, 0, "Sends MIDI notes: the key from P, the velocity from G.");
constexpr TModuleDescriptor kPitchBendOut = Sink("Pitchbend", kPitchBendIn, "Sends its input as MIDI pitch bend.");
constexpr TModuleDescriptor kProgramOut = Sink("Prog. Ch.", kProgramIn, "Sends its input as a MIDI program change.");
constexpr TModuleDescriptor kChannelAftertouchOut =
    Sink("Chan. AT", kChannelAftertouchIn, "Sends its input as MIDI channel aftertouch.");

constexpr TInPinDescriptor kSetRandomIn[] = {
    MonoEventIn("", 221, "Seed", {0, 127, 1, 0}, "Starts the instrument's random sequence anew from this seed."),
};
constexpr TModuleDescriptor kSetRandom =
    Sink("Set Random", kSetRandomIn, "Seeds the random numbers of the instrument, so that a sequence can be repeated.");

// Pin order and handler numbers are independent: Sel comes first on the module but has handler
// 244, after the 241 to 243 of the three triggers.
constexpr TInPinDescriptor kSnapShotIn[] = {
    MonoEventIn("Sel", 244, "Select", {1, 128, 1, 1}, "Selects a snapshot, counted from 1."),
    MonoEventIn("Recall", 241, "Recall", kGateRange, "A positive event recalls the selected snapshot.", kStyleTrigger),
    MonoEventIn("Store", 242, "Store", kGateRange, "A positive event stores the panel in the selected snapshot.",
                kStyleTrigger),
    MonoEventIn("Comp", 243, "Compare", kGateRange, "A positive event switches compare mode on or off.", kStyleTrigger),
};
constexpr TOutPinDescriptor kSnapShotOut[] = {
    MonoEventOut("Sel", 0, "Number of the selected snapshot."),
    MonoEventOut("Comp", 1, "1 while compare mode is on."),
};
// Sink has no argument for outputs or state, so the record is completed inside a lambda that runs
// at compile time, and the result is still a constant.
constexpr TModuleDescriptor kSnapShot = [] {
    TModuleDescriptor d =
        Sink("Snap Shot", kSnapShotIn, "Selects, recalls and stores snapshots of the instrument's panel.");
    // The record refers to the pin table, so the table must be a constant at namespace scope, not
    // a local of the lambda.
    d.outputs = kSnapShotOut;
    d.controlKind = kControlText;
    // Both counts follow from kSnapShotOut, whose pins use slots 0 and 1. A further output in slot
    // 2 would need 3 here and in stateWords.
    d.eventOutputSlots = 2;
    d.stateWords = 2;
    return d;
}();

// Entries hold addresses of the records above, not copies. A new module becomes visible to callers
// only once it has a line here.
constexpr TCatalogueEntry kMidiOutEntries[] = {
    {types::kControllerOut, &kControllerOut}, {types::kPolyAftertouchOut, &kPolyAftertouchOut},
    {types::kNoteOut, &kNoteOut},       {types::kPitchBendOut, &kPitchBendOut},
    {types::kProgramOut, &kProgramOut},    {types::kChannelAftertouchOut, &kChannelAftertouchOut},
    {types::kSetRandom, &kSetRandom},     {types::kSnapShot, &kSnapShot},
};

} // namespace

std::span<const TCatalogueEntry> MidiOutFamily() { return kMidiOutEntries; }

} // namespace qv::catalogue
