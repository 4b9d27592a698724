// Records of the source modules (category 1): panel controls, MIDI sources,
// clocks and the info modules. Their values enter the engine as events from
// outside the signal graph: a control's position, a note, a controller. The
// note-driven sources may run per voice; the others have one voice.
#include "model/catalogue/catalogue_data.h"

namespace qv::catalogue {
namespace {

// Sources with one voice; the note-driven ones (EventRecord alone) run per voice.
constexpr TModuleDescriptor MonoSource(const char* name, TInPinTable inputs, TOutPinTable outputs, int32_t stateWords,
                                       const char* description)
{
    // EventRecord builds the complete record first and MonoOnly then restricts it, so a source
    // becomes single-voiced just by being built through this helper. Its pin table should use the
    // Mono pin helpers to match, as the tables passed to it below do.
    return MonoOnly(EventRecord(name, inputs, outputs, stateWords, description));
}

// Shared by the constant, the fader, the button and the MIDI sources that send one ranged value. A
// change to its help text or slot shows up in all of them, so a module that needs its own wording
// gets its own array.
constexpr TOutPinDescriptor kValueOut[] = {MonoEventOut("", 0, "Output for the control value.")};
// The per-voice counterpart of kValueOut, for records built by EventRecord alone. The voice mode
// is part of the pin, so the two tables cannot be merged.
constexpr TOutPinDescriptor kVoiceOut[] = {PolyEventOut("", 0, "Output for the value, per voice.")};

constexpr TModuleDescriptor kConstant =
    SymbolName(MonoSource("1", {}, kValueOut, 1, "Sends a constant value, set in its properties."));
// A constexpr record cannot be changed once it is initialised, so the lambda runs at compile time,
// sets the one field that the helpers take no argument for, and returns the result. The
// description passed in is empty, and keepsDescription goes with that.
constexpr TModuleDescriptor kFader = [] {
    TModuleDescriptor d = WithControl(MonoSource("Fader", {}, kValueOut, 1, ""), kControlFader);
    d.keepsDescription = 1;
    return d;
}();
constexpr TModuleDescriptor kButton = WithControl(
    MonoSource("Button", {}, kValueOut, 1, "Panel button: sends its upper value when on, its lower value when off."),
    kControlButton);

// Note sources: slot 1 of the gates holds the voice that owns the gate.
constexpr TOutPinDescriptor kGateOut[] = {
    MonoEventOut("", 0, "Gate: the velocity mapped to the range at note-on, 0 at note-off.")};
// Same slot and help as kGateOut, but with a per-voice pin, because kGate runs in each voice while
// the other two gates have one. Keep the two texts in step.
constexpr TOutPinDescriptor kPolyGateOut[] = {
    PolyEventOut("", 0, "Gate: the velocity mapped to the range at note-on, 0 at note-off.")};
// The second state word is needed because only the opening note may close the gate. Hold C, then
// E: C opens the gate and E does not open it again. Releasing E changes nothing, while releasing C
// closes the gate even if E is still held.
constexpr TModuleDescriptor kSTGate = MonoSource("ST Gate", {}, kGateOut, 2,
                                                 "Single-trigger gate: opens with the first held note and closes when "
                                                 "the note that opened it ends.");
constexpr TModuleDescriptor kOnVelocity =
    EventRecord("On. Vel", {}, kVoiceOut, 1, "Sends the note-on velocity of each note.");
constexpr TModuleDescriptor kOffVelocity =
    EventRecord("Off Vel.", {}, kVoiceOut, 1, "Sends the release velocity of each note.");
constexpr TModuleDescriptor kGate =
    EventRecord("Gate", {}, kPolyGateOut, 2, "Sends the velocity at note-on and 0 at note-off.");
constexpr TOutPinDescriptor kPitchOut[] = {
    PolyEventOut("", 0, "Pitch of the note in semitones, with tune and unison spread.")};
constexpr TModuleDescriptor kNotePitch = EventRecord("NotePitch", {}, kPitchOut, 1, "Sends the pitch of each note.");
// One state word, so no owner slot: the selected note is the only one that can open or close this
// gate, and there is nothing to remember about who opened it.
constexpr TModuleDescriptor kSelGate =
    MonoSource("Sel. Gate", {}, kGateOut, 1, "Gate of one selected note: opens and closes with that note only.");
constexpr TModuleDescriptor kPolyAftertouch =
    EventRecord("Poly AT", {}, kVoiceOut, 1, "Sends the aftertouch of each held note.");
// Pitch bend and channel aftertouch are channel-wide in MIDI, yet both records use EventRecord
// directly and have per-voice outputs. Do not turn them into MonoSource on the grounds that a
// channel has just one value: their outputs would no longer be per voice.
constexpr TModuleDescriptor kPitchBend =
    EventRecord("PitchBend", {}, kVoiceOut, 1, "Sends the pitch bend, mapped so that the centre gives 0.");
constexpr TModuleDescriptor kChannelAftertouch =
    EventRecord("Chan. AT", {}, kVoiceOut, 1, "Sends the channel aftertouch.");
constexpr TModuleDescriptor kController =
    MonoSource("Controller", {}, kValueOut, 1, "Sends the value of one MIDI controller, mapped to its range.");
constexpr TModuleDescriptor kSelPolyAftertouch =
    MonoSource("SelPolyAT", {}, kValueOut, 1, "Sends the aftertouch of one selected note, mapped to its range.");
constexpr TModuleDescriptor kProgramChange =
    MonoSource("Prog. Ch.", {}, kValueOut, 1, "Sends the number of each new program change, mapped to its range.");
constexpr TModuleDescriptor kRpn =
    MonoSource("RPN", {}, kValueOut, 1, "Sends the value of one registered parameter number.");
// MIDI keeps registered and non-registered parameter numbers in separate number spaces, so the
// same number means different parameters here and in kRpn. That is why they are two types although
// the records look alike.
constexpr TModuleDescriptor kNrpn =
    MonoSource("NRPN", {}, kValueOut, 1, "Sends the value of one non-registered parameter number.");

// For an event input the number after the label is a handler number, not a value slot. It has no
// relation to the slot numbers of the outputs.
constexpr TInPinDescriptor kSpreadIn[] = {
    PolyEventIn("", 122, "Spread", {0, 1, 0.01f, 0.1f},
                "Spread between the unison voices of a note. Typ. range: [ 0 ... 1 ]"),
};
// With d = 0.1, unison indexes 0 to 4 give 0, +0.1, -0.1, +0.2 and -0.2. An odd index k gives +d *
// (k + 1) / 2 and an even one -d * k / 2, so the voices stay balanced around the note.
constexpr TOutPinDescriptor kSpreadOut[] = {
    PolyEventOut("", 0, "Offset of the voice: 0, +d, -d, +2d, -2d ... by unison index.")};
// Three state words although the only output uses slot 0: the word count covers internal state too
// and must not be cut down to the number of pins.
constexpr TModuleDescriptor kSpread = EventRecord("Spread", kSpreadIn, kSpreadOut, 3,
                                                  "Spreads the unison voices of each note around it by a given step.");

// Clock and transport sources.
constexpr TOutPinDescriptor kMidiClockOut[] = {MonoEventOut("", 0, "Sends the output value on every MIDI clock.")};
// 96 clocks per whole note are 24 per quarter note. At 120 BPM, two quarters a second, that makes
// 48 events per second from this output.
constexpr TModuleDescriptor kClock96 = MonoSource(
    "1/96", {}, kMidiClockOut, 1, "Sends its value on every MIDI clock (96 per whole note) while the transport runs.");
// Continuing from the middle of a song raises G but not Rst, since Rst reports 1 only for a start
// from the beginning. Stopping sends 0 on both.
constexpr TOutPinDescriptor kStartOut[] = {
    MonoEventOut("G", 0, "The set value while the transport runs, 0 when it stops."),
    MonoEventOut("Rst", 1, "1 when the transport starts from the beginning, 0 when it stops."),
};
constexpr TModuleDescriptor kStart =
    MonoSource("Start", {}, kStartOut, 2, "Follows the transport's start, continue and stop.");
constexpr TOutPinDescriptor kSyncOut[] = {MonoEventOut("", 0, "Pulses at the chosen rate and duration.")};
constexpr TModuleDescriptor kSync = MonoSource(
    "Sync", {}, kSyncOut, 1, "Sends pulses at a rate and duration counted in MIDI clocks while the transport runs.");
// The event output takes slot 0 and the audio output slot 1. The order matters, because the event
// count given to the record below covers the slots from 0 upwards.
constexpr TOutPinDescriptor kSongPosOut[] = {
    MonoEventOut("96", 0, "Song position in MIDI clocks, at every clock."),
    MonoAudioOut("96a", 1, "Song position with its fraction, as an audio signal."),
};
// This is the one record in this family with an audio output, so its number of event output slots
// is set to 1 explicitly: slot 0 is an event output, slot 1 is not. The two state words still
// cover both.
constexpr TModuleDescriptor kSongPos =
    WithEventOutputs(MonoSource("SongPos", {}, kSongPosOut, 2, "Sends the song position in MIDI clocks."), 1);
// 120 BPM is sent as 2, which is also the frequency in Hz of one pulse per beat.
constexpr TOutPinDescriptor kTempoOut[] = {MonoEventOut("", 0, "Tempo in beats per second (BPM / 60).")};
constexpr TModuleDescriptor kTempoInfo =
    MonoSource("Tempo Info", {}, kTempoOut, 1, "Sends the tempo whenever it changes.");

// XY pad: outputs X and Y, and 1 while the pad is held; the inputs draw a trace.
constexpr TInPinDescriptor kXYIn[] = {
    MonoAudioIn("X1", 0, "X 1", kSignalRange, "X of the point traced on the pad."),
    MonoAudioIn("Y1", 1, "Y 1", kSignalRange, "Y of the point traced on the pad."),
    MonoAudioIn("X2", 2, "X 2", kSignalRange, "X of a second point."),
    MonoAudioIn("Y2", 3, "Y 2", kSignalRange, "Y of a second point."),
};
constexpr TOutPinDescriptor kXYOut[] = {
    MonoEventOut("X", 0, "Horizontal value of the pad."),
    MonoEventOut("Y", 1, "Vertical value of the pad."),
    MonoEventOut("B", 2, "1 while the pad is held with the mouse, 0 when released."),
};
// The input slots 0 to 3 and the output slots 0 to 2 are numbered separately. The 3 state words
// match the three outputs; the audio inputs are not counted in them.
constexpr TModuleDescriptor kXY = WithControl(
    MonoSource("XY", kXYIn, kXYOut, 3, "Panel pad that sets two values at once and can trace signals."), kControlXY);

// Only Vce differs from voice to voice. The other three describe the whole instrument but are
// per-voice pins all the same, because the record itself runs per voice.
constexpr TOutPinDescriptor kVoiceInfoOut[] = {
    PolyEventOut("Vce", 0, "Number of the voice, from 1."),
    PolyEventOut("Num", 1, "Number of voices of the instrument."),
    PolyEventOut("Min", 2, "Minimum number of unison voices."),
    PolyEventOut("Max", 3, "Maximum number of unison voices."),
};
constexpr TModuleDescriptor kVoiceInfo =
    EventRecord("Voice Info", {}, kVoiceInfoOut, 4, "Sends the voice settings of the instrument.");
// DClk keeps its place although it sends only 0: it holds slot 2, so that CPU stays the fourth pin
// with slot 3. Removing it would renumber the output after it.
constexpr TOutPinDescriptor kSystemInfoOut[] = {
    MonoEventOut("SRate", 0, "Sample rate of the engine in Hz."),
    MonoEventOut("CRate", 1, "Control rate in Hz."),
    MonoEventOut("DClk", 2, "Reserved; sends 0."),
    MonoEventOut("CPU", 3, "Processor load in percent, at the control rate."),
};
constexpr TModuleDescriptor kSystemInfo =
    MonoSource("System Info", {}, kSystemInfoOut, 4, "Sends the sample rate, the control rate and the processor load.");

constexpr TInPinDescriptor kTextViewIn[] = {
    MonoEventIn("Sel", 153, "Select", {0, 127, 1, 0}, "Selects a line of the text, counted from 0."),
};
// Shared by the text view and the parameter list. Both count their entries from 0, so the first
// entry is sent as 0.
constexpr TOutPinDescriptor kPositionOut[] = {MonoEventOut("", 0, "Number of the selected entry.")};
constexpr TModuleDescriptor kTextView = WithControl(
    MonoSource("Text View", kTextViewIn, kPositionOut, 1, "Panel text of several lines, one of them selected."),
    kControlText);
constexpr TInPinDescriptor kParameterIn[] = {
    MonoEventIn("In", 240, "In", {0, 127, 1, 0}, "Selects an entry, counted from 0."),
};
// Uses the same control kind as the text view but its own input handler, 240 instead of 153. The
// two modules therefore differ in how a selection is handled, not in the kind of control.
constexpr TModuleDescriptor kParameter = WithControl(
    MonoSource("Parameter", kParameterIn, kPositionOut, 1, "Panel list of named values, one of them selected."),
    kControlText);

constexpr TInPinDescriptor kNoteRangeIn[] = {
    [] {
        TInPinDescriptor p = MonoEventIn("Upper", 162, "Upper", {0, 127, 1, 127}, "Highest note the instrument plays.");
        // MonoEventIn takes no argument for this field, hence the lambda around the pin. The value
        // repeats the last number of the range, as it does in ChannelIn; if one changes, change
        // the other.
        p.reserved = 127;
        return p;
    }(),
    MonoEventIn("Lower", 163, "Lower", {0, 127, 1, 0}, "Lowest note the instrument plays."),
};
constexpr TOutPinDescriptor kNoteRangeOut[] = {
    MonoEventOut("Upper", 0, "Highest note the instrument plays."),
    MonoEventOut("Lower", 1, "Lowest note the instrument plays."),
};
constexpr TModuleDescriptor kNoteRange =
    MonoSource("Note Range", kNoteRangeIn, kNoteRangeOut, 2, "Sets and sends the note range of the instrument.");

// The label is also used as the pin's long name. Channels are counted from 1 to 16 as users see
// them, whereas MIDI messages carry 0 to 15, so channel 1 here is 0 in a status byte.
constexpr TInPinDescriptor ChannelIn(const char* label, int32_t handler, const char* help)
{
    TInPinDescriptor p = MonoEventIn(label, handler, label, {1, 16, 1, 1}, help);
    p.reserved = 1;
    return p;
}
constexpr TInPinDescriptor kMidiChannelIn[] = {
    ChannelIn("InChn", 245, "MIDI channel the instrument receives on, 1 to 16."),
    ChannelIn("OutChn", 246, "MIDI channel the instrument sends on, 1 to 16."),
};
constexpr TOutPinDescriptor kMidiChannelOut[] = {
    MonoEventOut("InChn", 0, "Receive channel, 1 to 16."),
    MonoEventOut("OutChn", 1, "Send channel, 1 to 16."),
};
constexpr TModuleDescriptor kMidiChannel = MonoSource("Midi Channel", kMidiChannelIn, kMidiChannelOut, 2,
                                                      "Sets and sends the MIDI channels of the instrument.");

// Tune and Spread move in hundredths of a semitone, that is in cents, while Shift moves in whole
// semitones, up to two octaves either way. The handlers 159 to 161 are followed directly by those
// of the note range, 162 and 163.
constexpr TInPinDescriptor kTuningIn[] = {
    MonoEventIn("Tune", 159, "Tune", {-12, 12, 0.01f, 0}, "Tuning of the instrument in semitones."),
    MonoEventIn("Spread", 160, "Spread", {0, 1, 0.01f, 0}, "Pitch spread between unison voices in semitones."),
    MonoEventIn("Shift", 161, "Shift", {-24, 24, 1, 0}, "Shift of the incoming notes in semitones."),
};
constexpr TOutPinDescriptor kTuningOut[] = {
    MonoEventOut("Tune", 0, "Effective tuning of the instrument in semitones."),
    MonoEventOut("Spread", 1, "Unison spread in semitones."),
    MonoEventOut("Shift", 2, "Note shift in semitones."),
};
constexpr TModuleDescriptor kTuningInfo =
    MonoSource("Tuning Info", kTuningIn, kTuningOut, 3,
               "Sets and sends the tuning, unison spread and note shift of the instrument.");

// The records above are local to this file, so this table is the only way to reach them: a new
// record has no effect until it has an entry. kStart is listed under two types, so a record's
// address does not identify its type, and text or pin changes to it affect both.
constexpr TCatalogueEntry kSourceEntries[] = {
    {types::kConstant, &kConstant},
    {types::kFader, &kFader},
    {types::kSTGate, &kSTGate},
    {types::kOnVelocity, &kOnVelocity},
    {types::kOffVelocity, &kOffVelocity},
    {types::kGate, &kGate},
    {types::kNotePitch, &kNotePitch},
    {types::kSelGate, &kSelGate},
    {types::kPolyAftertouch, &kPolyAftertouch},
    {types::kPitchBend, &kPitchBend},
    {types::kChannelAftertouch, &kChannelAftertouch},
    {types::kController, &kController},
    {types::kSelPolyAftertouch, &kSelPolyAftertouch},
    {types::kButton, &kButton},
    {types::kClock96, &kClock96},
    {types::kStart, &kStart},
    {types::kStartAlias, &kStart},
    {types::kSync, &kSync},
    {types::kRpn, &kRpn},
    {types::kNrpn, &kNrpn},
    {types::kSpread, &kSpread},
    {types::kProgramChange, &kProgramChange},
    {types::kSongPos, &kSongPos},
    {types::kTempoInfo, &kTempoInfo},
    {types::kXY, &kXY},
    {types::kVoiceInfo, &kVoiceInfo},
    {types::kSystemInfo, &kSystemInfo},
    {types::kTextView, &kTextView},
    {types::kParameter, &kParameter},
    {types::kNoteRange, &kNoteRange},
    {types::kMidiChannel, &kMidiChannel},
    {types::kTuningInfo, &kTuningInfo},
};

} // namespace

// The span takes its length from the array, so added entries need no count. It points to static
// data and stays valid for the whole run of the program.
std::span<const TCatalogueEntry> SourceFamily() { return kSourceEntries; }

} // namespace qv::catalogue
