// Records of the sample-playing, granular and delay modules, the tape decks,
// the scope and Select 16. Outputs read the state word their index names:
// the players keep L and R in words 16 and 17 and the sample length ("Lng")
// in word 0, which is also their first event output. Help texts and
// descriptions are shown line by line, so they keep their line breaks.
#include "model/catalogue/catalogue_data.h"

namespace qv::catalogue {
namespace {

// Describes the sample players, delays, tape decks, scope and Select 16 as constant records. Pin
// descriptors are gathered into input and output tables, a builder such as Player, Delay or
// Tapedeck joins the tables with the engine sizes, and SamplingFamily exposes the finished records
// by type constant. The numbers in a record depend on each other: audio input slots must fit in
// the signal slot count, output indices in the state size, and event output indices in the event
// output count. Changing a pin therefore usually means checking the builder call further down.
constexpr int32_t kSampleIcon = 8085;

// The Sampler, Sampler FM, Sampler Loop, Resynth, Pitch Former, Beat Loop,
// Lookup, Grain Cloud and Select 16 keep pointers in their state, each widened to two
// value slots (sampling/statelayout.h holds the layout and checks these
// numbers against it): their outputs sit in slots 22 and 23.
constexpr int32_t kWidePlayerL = 22;
// Left and right sit next to each other, so any block that uses both needs at least 24 slots. The
// smallest player block, Lookup with 30, still holds them.
constexpr int32_t kWidePlayerR = 23;
// Shared by Sampler and Sampler FM, so a change in the state layout of either one affects the size
// given to both.
constexpr int32_t kWideSamplerSlots = 44;
constexpr int32_t kWideLookupSlots = 30;
// Sampler Loop has its own size, four slots more than the 44 of the two simpler samplers.
constexpr int32_t kWideSamplerLoopSlots = 48;
// Used for both Resynth and Pitch Former, although their inputs differ: input slots are counted
// separately from state, so only the layout of the state block has to agree.
constexpr int32_t kWideResynthSlots = 115;
constexpr int32_t kWideBeatLoopSlots = 123;
// The Grain Cloud's 192 grains of 50 slots each follow its head and settings.
constexpr int32_t kWideGrainCloudSlots = 9660;
// Select 16 has no L and R outputs. Its three outputs use indices 0 to 2, well inside these 11
// slots.
constexpr int32_t kWideSelect16Slots = 11;
// Reaches the modules built by Delay. Multi-Tap Delay is built through Record and is not passed
// this icon.
constexpr int32_t kDelayIcon = 8011;

// Pins that several players share.
constexpr TInPinDescriptor kPitchEventPin = PolyEventIn(
    "P", 129, "Pitch", {0, 127, 1, 60},
    "Input for logarithmic pitch control (in semitones). The sample plays at the original pitch when P = RootKey."
    "\r\n"
    "Typ. range: [ 0 ... 127 ]");
// Slot 2 means the start point in every player that has this pin. Beat Loop declares its own St
// pin on the same slot, because it counts in 16th notes and not in milliseconds.
constexpr TInPinDescriptor kStartPin =
    PolyAudioIn("St", 2, "Start", {0, 5000, 50, 0},
                "Input to set the point in the sample at which playing starts on triggering (in ms)."
                "\r\n"
                "Range [ 0 ... <length of sample in ms> ]");
// An unconnected pin has a meaning of its own here: the loop points then come from the sound file,
// so the displayed range is not a fallback value for the loop.
constexpr TInPinDescriptor kLoopStartPin = PolyAudioIn("LS", 4, "LoopStrt", {0, 5000, 50, 0},
                                                       "Input to set the loop startpoint (in ms)."
                                                       "\r\n"
                                                       "Range [ 0 ... <length of sample in ms> ]"
                                                       "\r\n"
                                                       "When unconnected, the loop data from soundfile is used.");
// The length is relative to the loop start, not an end position. With LS at 500 ms and LL at 1000
// ms the loop runs from 500 to 1500 ms.
constexpr TInPinDescriptor kLoopLengthPin = PolyAudioIn("LL", 5, "LoopLen", {0, 5000, 50, 5000},
                                                        "Input to set the loop length (in ms)."
                                                        "\r\n"
                                                        "Range [ 0 ... <length of sample in ms> ]"
                                                        "\r\n"
                                                        "When unconnected, the loop data from soundfile is used.");
// Shares slot 0 with kAmplPin below, so a player takes one or the other, never both. They differ
// in help text and in the third number of the range.
constexpr TInPinDescriptor kAmplModulationPin = PolyAudioIn("A", 0, "Ampl", {0, 1, 0.01f, 1},
                                                            "Input for amplitude control or modulation."
                                                            "\r\n"
                                                            "Typ. range: [ 0 ... 1 ]");
// This is pitch as an audio signal in slot 6, in contrast to kPitchEventPin, which delivers pitch
// through event handler 129. Resynth and Beat Loop use this one; Pitch Former has the same slot
// but a different help text, because there the pitch is also independent of the sample's own
// pitch.
constexpr TInPinDescriptor kPitchSignalPin =
    PolyAudioIn("P", 6, "Pitch", {0, 127, 1, 60},
                "Input for logarithmic pitch control (in semitones). The pitch is independent of the speed of "
                "traversal. The sample plays at the original pitch when P = RootKey."
                "\r\n"
                "Typ. range: [ 0 ... 127 ]"
                "\r\n"
                "Default: 60");
// Slot 3 selects the sample in all the players that keep this numbering. Leaving it open makes the
// pitch input choose the sample, so pitch and selection only become independent once this pin is
// wired.
constexpr TInPinDescriptor kSelectPin = PolyAudioIn(
    "Sel", 3, "Select", {0, 127, 1, 60},
    "Input for multi-sample selection (in semitones). When unconnected, the values at the (P) input is used."
    "\r\n"
    "Typ. range: [ 0 ... 127 ]");
// Leaving the pin open is not the same as sending 1: open, the speed follows the transposition,
// whereas a constant 1 keeps the original speed at any pitch.
constexpr TInPinDescriptor kSpeedPin =
    PolyAudioIn("Sp", 7, "Speed", {0, 2, 0.01f, 1},
                "Input to set factor for speed of traversal."
                "\r\n"
                "Typ. range: [ 0 ... 2 ] (0 stops traversal; 1 orignal speed)"
                "\r\n"
                "When unconnected, the speed is determined by transposition (like in an \"ordinary\" sampler)");
// In milliseconds for Resynth and Pitch Former. Beat Loop reuses slot 9 with an offset in 16th
// notes, so its pin is declared separately.
constexpr TInPinDescriptor kSampleOffsetPin =
    PolyAudioIn("SO", 9, "SmpOff", {0, 100, 1, 0}, "Sample-Offset input for modulating the sample position in ms.");
// Used by Resynth, Pitch Former and Beat Loop on slot 11. Grain Cloud and Grain Delay number their
// slots differently and declare pan pins of their own.
constexpr TInPinDescriptor kPanPin = PolyAudioIn("Pan", 11, "Pan", {-1, 1, 0.02f, 0},
                                                 "Input for setting the position in the stereo field."
                                                 "\r\n"
                                                 "Range: [ -1(Left) ... 1(Right) ]");
constexpr TInPinDescriptor kAmplPin = PolyAudioIn("A", 0, "Ampl", {0, 1, 0, 1},
                                                  "Input for amplitude control."
                                                  "\r\n"
                                                  "Typ. range: [ 0 ... 1 ], Default: 1");

// A player: its picture, the sample-map display, and its engine sizing.
constexpr TModuleDescriptor Player(const char* name, TInPinTable inputs, TOutPinTable outputs, int32_t eventOutputs,
                                   int32_t signalSlots, int32_t stateWords, const char* description)
{
    // Fields that are not assigned below keep the defaults of the type. Those defaults have to
    // exist, since the results are constexpr objects and may not contain uninitialised members.
    TModuleDescriptor d;
    d.name = name;
    d.iconId = kSampleIcon;
    d.inputs = inputs;
    d.outputs = outputs;
    // Gives every player the display control, which is how the sample map gets its place on the
    // panel.
    d.controlKind = kControlDisplay;
    // Three integers of the same type arrive side by side as event outputs, signal slots and state
    // words. The compiler does not notice if a call swaps them, so check their order when editing
    // one: Sampler FM passes 1, 3, 44.
    d.eventOutputSlots = eventOutputs;
    d.signalSlots = signalSlots;
    d.stateWords = stateWords;
    d.description = description;
    return d;
}

// Shared by the L outputs of Sampler Loop, Resynth, Pitch Former and Beat Loop, so an edit here
// shows up in all four.
constexpr const char* kLeftHelp =
    "Output for the sample's left channel (signal identical with R output for mono samples)."
    "\r\n"
    "Typ. range: [ -1 ... 1 ]";
// Mentions the no-stereo option of the sample map window. Lookup writes out its own right channel
// text without that remark and so does not use this constant.
constexpr const char* kRightHelp =
    "Output for the sample's right channel (signal identical with L output for mono samples; right output plays left "
    "channel when no-stereo-option is checked in the sample-map-window)."
    "\r\n"
    "Typ. range: [ -1 ... 1 ]";
// Also serves Beat Loop, whose length output is labelled "Len" where the other players say "Lng".
constexpr const char* kLengthHelp = "Length of sample in ms."
                                    "\r\n"
                                    "Typ. range: [ 0 ... <length of sample in ms> ]";

// P and Trig are events with handler numbers, so A is the only audio input and the module needs
// one signal slot. The A pin is spelled out instead of using kAmplModulationPin because its help
// text gives a range that includes negative values.
constexpr TInPinDescriptor kSamplerIn[] = {
    kPitchEventPin,
    PolyEventIn("Trig", 130, "Trigger", {0, 1, 0, 0},
                "Input to (re)trigger the sample on an event with a positive value."
                "\r\n"
                "Typ. range: [ 0 ... 1 ]",
                kStyleTrigger),
    PolyAudioIn("A", 0, "Ampl", {0, 1, 0.01f, 1},
                "Input for amplitude modulation."
                "\r\n"
                "Typ. range: [ -1 ... 1 ]"),
};
// The order in this table is the order of the pins, not of the slots: audio slots appear as 3, 1,
// 2, 4, 5, 0. Rearranging pins is therefore independent of the slot numbers the engine uses, but
// every slot from 0 to 5 must stay covered by the count of 6.
constexpr TInPinDescriptor kSamplerLoopIn[] = {
    PolyEventIn("G", 132, "Gate", {0, 1, 0, 0},
                "Input for the Gate signal. (G) > 0 (re)starts sample playback. (G) <= 0 starts the release period.",
                kStyleGate),
    kPitchEventPin,
    PolyAudioIn("Sel", 3, "Select", {0, 127, 1, 60},
                "Input for multi-sample selection. When unconnected, the values at the (P) input is used."
                "\r\n"
                "Typ. range: [ 0 ... 127 ]"),
    PolyAudioIn("F", 1, "Freq", {0, 5000, 50, 0},
                "Input for linear frequency modulation, value in Hz."
                "\r\n"
                "Typ. range: [ 0 ... 4000 ]"),
    kStartPin,
    kLoopStartPin,
    kLoopLengthPin,
    kAmplModulationPin,
};
// Slots 0 to 2 are used, which gives the count of 3. Trig carries handler 131 where the plain
// Sampler has 130, so the two triggers cannot be merged into one shared pin.
constexpr TInPinDescriptor kSamplerFmIn[] = {
    kPitchEventPin,
    PolyAudioIn("F", 1, "Freq", {0, 5000, 50, 0},
                "Input for linear frequency modulation, value in Hz."
                "\r\n"
                "Typ. range: [ 0 ... 5000 ]"),
    kStartPin,
    PolyEventIn("Trig", 131, "Trigger", {0, 1, 0, 0},
                "Input to (re)trigger the sample on an event with a positive value."
                "\r\n"
                "Typ. range: [ 0 ... 1 ]",
                kStyleTrigger),
    kAmplModulationPin,
};
// Slot 1, the frequency modulation input of the samplers, is left out here, yet the shared pins
// keep their numbers. Eleven audio inputs therefore need 12 signal slots, because the highest slot
// in use is 11.
constexpr TInPinDescriptor kResynthIn[] = {
    PolyEventIn("G", 133, "Gate", {0, 1, 0, 0},
                "Input for the Gate signal. (G) > 0 (re-)starts sample playback. (G) <= 0 starts the release period.",
                kStyleGate),
    kPitchSignalPin,
    kSelectPin,
    kStartPin,
    kLoopStartPin,
    kLoopLengthPin,
    kSpeedPin,
    PolyAudioIn("Gr", 8, "Grainy", {0, 50, 0.5f, 10},
                "Input to set re-synthesis granularity in ms."
                "\r\n"
                "Typ. Range: [ 10 ... 100 ]"
                "\r\n"
                "Default: 20 ms"),
    kSampleOffsetPin,
    PolyAudioIn("Sm", 10, "Smooth", {0, 1, 0.01f, 0.1f},
                "Input for controlling the re-synthesis smoothness."
                "\r\n"
                "Range: [ 0 ... 1 ]"
                "\r\n"
                "Default: 0.1"),
    kPanPin,
    kAmplPin,
};
// Formant shift takes slot 12, which raises the signal slot count to 13. Slots 1 and 8 have no
// pin: there is neither frequency modulation nor a granularity input, and the slots are not closed
// up because the shared pins rely on fixed numbers.
constexpr TInPinDescriptor kPitchFormerIn[] = {
    PolyEventIn("G", 134, "Gate", {0, 1, 0, 0},
                "Input for the Gate signal. (G) > 0 (re-)starts sample playback. (G) <= 0 starts the release period.",
                kStyleGate),
    PolyAudioIn("P", 6, "Pitch", {0, 127, 1, 60},
                "Input for logarithmic pitch control (in semitones). The pitch is independent of both the original "
                "sample's pitch and the speed of traversal."
                "\r\n"
                "Typ. range: [ 0 ... 127 ]"
                "\r\n"
                "Default: 60"),
    kSelectPin,
    kStartPin,
    kLoopStartPin,
    kLoopLengthPin,
    kSpeedPin,
    PolyAudioIn("FS", 12, "Formants", {-24, 24, 0.5f, 0},
                "Input for controlling the formant-shift in semitones."
                "\r\n"
                "Typ Range: [ -24 ... 24 ]"),
    kSampleOffsetPin,
    PolyAudioIn("Sm", 10, "Smooth", {0, 1, 0.01f, 0.1f},
                "Input for controlling the re-synthesis smoothness."
                "\r\n"
                "Range: [ 0 ... 1 ]"
                "\r\n"
                "Default: 0.8"),
    kPanPin,
    kAmplPin,
};
// Positions and lengths are counted in 16th notes, so St, LS, LL and SO cannot use the shared
// millisecond pins, though they keep the same slots. At 24 ticks per quarter note one 16th lasts 6
// clock ticks, and 16 of them make the 96 ticks of a bar. Slots 1, 7 and 8 have no pin, and the
// highest slot, 11, sets the count of 12.
constexpr TInPinDescriptor kBeatLoopIn[] = {
    PolyEventIn(
        "C", 135, "Clock", {0, 1, 0, 0},
        "Event input for synchronization to any clock with 96 ticks/bar (24 ppq). Positive events make Beat Loop "
        "proceed by a 96th note. If this input is unconnected, Beat Loop will synchronise to the System Clock.",
        kStyleTrigger),
    PolyEventIn(
        "Rst", 136, "Reset", {0, 1, 0, 0},
        "Reset input. When a positive event is received, the next clock tick will make Beat Loop jump to the start "
        "position. If this input is unconnected, Beat Loop will reset when the global clock is turned on.",
        kStyleTrigger),
    kPitchSignalPin,
    PolyAudioIn("Sel", 3, "Select", {0, 127, 1, 60},
                "Input for multi-sample selection (in semitones). When unconnected, the value at the (P) input is used."
                "\r\n"
                "Typ. range: [ 0 ... 127 ]"),
    PolyAudioIn("St", 2, "Start", {0, 127, 1, 0},
                "Input to set the point in the sample at which playing starts on reset (in 16th notes)."
                "\r\n"
                "Range [ 0 ... <length of sample in 16th notes> ]"),
    PolyAudioIn("LS", 4, "LoopStrt", {0, 127, 1, 0},
                "Input to set the loop startpoint (in 16th notes)."
                "\r\n"
                "Range [ 0 ... <length of sample in 16th notes> ]"),
    PolyAudioIn("LL", 5, "LoopLen", {1, 128, 1, 16},
                "Input to set the loop length (in 16th notes)."
                "\r\n"
                "Scale: 16th notes"),
    PolyAudioIn("SO", 9, "SmpOff", {-0.5f, 0.5f, 0.005f, 0},
                "Sample-Offset input for modulating the sample position in 16th notes."),
    PolyAudioIn("Sm", 10, "Smooth", {0, 1, 0.01f, 0.01f},
                "Input for controlling the re-synthesis smoothness."
                "\r\n"
                "Range: [ 0 ... 1 ]"
                "\r\n"
                "Default: 0.1"),
    kPanPin,
    kAmplPin,
};
// This module has its own slot numbering, with pitch in slot 0 and amplitude in slot 15, so the
// shared player pins must not be used here: kAmplPin, for instance, would land on the pitch slot.
// All 16 slots from 0 to 15 are taken. Pin order and slot order differ, as dt and dtJ hold slots 7
// and 8 but follow the envelope inputs.
constexpr TInPinDescriptor kGrainCloudIn[] = {
    PolyEventIn("Trig", 148, "Trigger", {0, 1, 0, 0},
                "Input for the Gate signal. (G) > 0 starts immediately next grain.", kStyleTrigger),
    PolyAudioIn("P", 0, "Pitch", {0, 127, 1, 60},
                "Input for logarithmic pitch control (in semitones). The pitch is independent of the speed of "
                "traversal. The sample plays at the original pitch when P = RootKey."
                "\r\n"
                "Typ. range: [ 0 ... 127 ]"
                "\r\n"
                "Default: 60"),
    WithReserved(PolyAudioIn("D/F", 1, "Direction/Frequency", {1, -1, 0, 0},
                             "Input for direction control if P is wired or linear frequency control else. The sample "
                             "plays at the original pitch when F=1, in reverse direction when F=-1."
                             "\r\n"
                             "Typ. range: [ -4 ... 4 ]"
                             "\r\n"
                             "Default: 1",
                             5),
                 1),
    PolyAudioIn("PJ", 2, "PitchJitter", {0, 3, 0, 0},
                "Input for pitch jitter control (in semitones)."
                "\r\n"
                "Typ. Range: [ 0 ... 3 ]"),
    PolyAudioIn("PS", 3, "PitchSlide", {-3, 3, 0, 0},
                "Input for logarithmic pitch shift control of current grain in semitones."
                "\r\n"
                "Typ. Range: [ -3 ... 3 ]"),
    PolyAudioIn(
        "Sel", 4, "Select", {0, 127, 1, 60},
        "Input for multi-sample selection (in semitones). When unconnected, the values at the (P) input is used."
        "\r\n"
        "Typ. range: [ 0 ... 127 ]",
        20),
    PolyAudioIn("Pos", 5, "Position", {0, 5000, 50, 0},
                "Input for setting the soundfile position in ms."
                "\r\n"
                "Range [ 0 ... <length of sample in ms> ]"),
    PolyAudioIn("PsJ", 6, "PosJitter", {0, 200, 1, 0},
                "Input for soundfile-position jitter control in ms."
                "\r\n"
                "Typ. Range: [ 0 ... <length of sample in ms> ]"),
    PolyAudioIn("Len", 9, "GrainLen", {0, 100, 0, 20},
                "Input for setting the grain length in ms."
                "\r\n"
                "Typ. Range: [ 10 ... 100 ]"
                "\r\n"
                "Default: 20 ms"),
    PolyAudioIn("LnJ", 10, "LenJitter", {0, 100, 0, 0},
                "Input for grain-length jitter control in ms."
                "\r\n"
                "Typ. Range: [ 10 ... 100 ]"
                "\r\n"
                "Default: 0 ms"),
    PolyAudioIn("Att", 11, "Attack", {0, 1, 0, 0.2f},
                "Input for setting the attack time."
                "\r\n"
                "Range: [ 0 ... 1 ]"
                "\r\n"
                "Default: 0.2"),
    PolyAudioIn("Dec", 12, "Decay", {0, 1, 0, 0.2f},
                "Input for setting the decay time."
                "\r\n"
                "Range: [ 0 ... 1 ]"
                "\r\n"
                "Default: 0.2"),
    PolyAudioIn("dt", 7, "NextGrain", {0, 1000, 0, 20},
                "Input for setting the delta time of starting the next grain in ms."
                "\r\n"
                "Typ. Range: [ 5 ... 100 ]"
                "\r\n"
                "Default: 20 ms",
                20),
    PolyAudioIn("dtJ", 8, "NextGrainJitter", {0, 200, 0, 0},
                "Input for delta-time jitter control in ms."
                "\r\n"
                "Typ. Range: [ 10 ... 100 ]"
                "\r\n"
                "Default: 20 ms",
                20),
    PolyAudioIn("Pan", 13, "Pan", {-1, 1, 0, 0},
                "Input for setting the position in the stereo field."
                "\r\n"
                "Range: [ -1(Left) ... 1(Right) ]"),
    PolyAudioIn("PnJ", 14, "PanJitter", {0, 1, 0, 0},
                "Input for pan jitter control."
                "\r\n"
                "Range: [ 0 ... 1 ]"),
    PolyAudioIn("A", 15, "Amplitude", {0, 1, 0, 1},
                "Input for amplitude control."
                "\r\n"
                "Typ. Range: [ 0 ... 1 ]"
                "\r\n"
                "Default: 1"),
};
// Resynth and Pitch Former report where they are in the sample.
constexpr TOutPinDescriptor kPositionReportingOut[] = {
    PolyAudioOut("L", kWidePlayerL, kLeftHelp),
    PolyAudioOut("R", kWidePlayerR, kRightHelp),
    PolyEventOut("Lng", 0, kLengthHelp),
    PolyEventOut("Pos", 1,
                 "Polyphonic event output which reports the current position in the sample."
                 "\r\n"
                 "Typ. range: [ 0 ... <length of sample in ms> ]"),
};
// The audio outputs index state slots 22 and 23, while the events take indices 0 to 3, which is
// where the event output count of 4 comes from.
constexpr TOutPinDescriptor kBeatLoopOut[] = {
    PolyAudioOut("L", kWidePlayerL, kLeftHelp),
    PolyAudioOut("R", kWidePlayerR, kRightHelp),
    PolyEventOut("Len", 0, kLengthHelp),
    PolyEventOut("L16", 1,
                 "Estimated length of sample in 16th notes."
                 "\r\n"
                 "Typ. range: [ 0 ... <length of sample in 16th notes> ]"),
    PolyEventOut("P16", 2,
                 "Current position in the beat-loop in 16th notes. Count starts at 0. Can be used to manipulate (e.g. "
                 "transpose) individual parts of the beat-loop."),
    PolyEventOut("Ct16", 3,
                 "Count of 16th notes that have passed since start / reset. Count starts at 0. Can be used to "
                 "sync-drive sequencers and logic modules."),
};
// The signal input comes last in the list but owns slot 0, as in the other delays. The controls
// fill slots 1 to 6, giving 7 signal slots in all.
constexpr TInPinDescriptor kGrainDelayIn[] = {
    PolyAudioIn("P", 1, "Pitch", {-24, 24, 0, 0},
                "Polyphonic event input for logarithmic control of pitch-shift in semitones."
                "\r\n"
                "Typ. Range: [ -20 ... 20 ]"),
    PolyAudioIn("Dly", 2, "Delay", {0, 1000, 0, 0},
                "Input for setting the delay time in ms."
                "\r\n"
                "Range: [ 0 ... Bufferlength ]"),
    PolyAudioIn("Gr", 3, "Grainy", {0, 100, 0, 20},
                "Input for setting the re-synthesis granularity in ms."
                "\r\n"
                "Typ. Range: [ 10 ... 100 ]"
                "\r\n"
                "Default: 20 ms"),
    PolyAudioIn("Sm", 4, "Smooth", {0, 1, 0, 0.2f},
                "Input for controlling the re-synthesis smoothness."
                "\r\n"
                "Range: [ 0 ... 1 ]"
                "\r\n"
                "Default: 0.1"),
    PolyAudioIn("Pan", 5, "Pan", {-1, 1, 0, 0},
                "Input for setting the position in the stereo field."
                "\r\n"
                "Range: [ -1(Left) ... 1(Right) ]"),
    PolyAudioIn("A", 6, "Ampl", {0, 1, 0, 1},
                "Input for amplitude control."
                "\r\n"
                "Typ. range: [ 0 ... 1 ]"
                "\r\n"
                "Default: 1"),
    PolyAudioIn("In", 0, "In", {-1, 1, 0, 0},
                "Input for the audio signal to be delayed."
                "\r\n"
                "Typ. range: [ 0 ... 1 ]"),
};

// A single output on the left slot; slot 23 has no pin in this module. Without event outputs the
// Player call passes 0 for their count.
constexpr TOutPinDescriptor kSamplerOut[] = {
    PolyAudioOut("Out", kWidePlayerL,
                 "Output for the sample playback signal."
                 "\r\n"
                 "Typ. range: [ -1 ... 1 ]"),
};
// Compared with the plain Sampler there is one event output more, the sample length, so the Player
// call has to pass 1.
constexpr TOutPinDescriptor kSamplerFmOut[] = {
    PolyAudioOut("Out", kWidePlayerL,
                 "Output for the sample playback signal."
                 "\r\n"
                 "Typ. range: [ -1 ... 1 ]"),
    PolyEventOut("Lng", 0, kLengthHelp),
};
// Used by Sampler Loop. Resynth and Pitch Former need the extra position output and have
// kPositionReportingOut instead.
constexpr TOutPinDescriptor kStereoPlayerOut[] = {
    PolyAudioOut("L", kWidePlayerL, kLeftHelp),
    PolyAudioOut("R", kWidePlayerR, kRightHelp),
    PolyEventOut("Lng", 0, kLengthHelp),
};
constexpr TOutPinDescriptor kLookupOut[] = {
    PolyAudioOut("L", kWidePlayerL,
                 "Output for the sample's left channel (signal identical with R output for mono samples)."
                 "\r\n"
                 "Typ. range: [ -1 ... 1 ]"),
    PolyAudioOut("R", kWidePlayerR,
                 "Output for the sample's right channel (signal identical with L output for mono samples)."
                 "\r\n"
                 "Typ. range: [ -1 ... 1 ]"),
    PolyEventOut("Lng", 0, kLengthHelp),
};
// There is no gate, trigger or pitch here: the position signal alone decides which part of the
// waveform is read. Position is in slot 1 and the shared amplitude pin in slot 0, so two signal
// slots suffice.
constexpr TInPinDescriptor kLookupIn[] = {
    PolyAudioIn("Pos", 1, "Position", {0, 5000, 50, 0},
                "Input for setting the readout position in the soundfile in ms."
                "\r\n"
                "Range [ 0 ... <length of sample in ms> ]"),
    kAmplModulationPin,
};
// GTr carries both ends of a grain, 1 at its start and 0 at its stop, so a receiver that should
// react only to starts has to look at the value.
constexpr TOutPinDescriptor kGrainCloudOut[] = {
    PolyAudioOut("L", kWidePlayerL,
                 "Polyphonic left channel audio output."
                 "\r\n"
                 "Typ. range: [ -1 ... 1 ]"),
    PolyAudioOut("R", kWidePlayerR,
                 "Polyphonic right channel audio output."
                 "\r\n"
                 "Typ. range: [ -1 ... 1 ]"),
    PolyEventOut("Lng", 0, kLengthHelp),
    PolyEventOut("GTr", 1,
                 "GrainTrigger. 1 when a new grain starts,"
                 "\r\n"
                 " 0 when it stops."),
};

// The numbers read as no event outputs, one signal slot for A, and the 44 slot block.
constexpr TModuleDescriptor kSampler = Player(
    "Sampler", kSamplerIn, kSamplerOut, 0, 1, kWideSamplerSlots,
    "Sample player with logarithmic pitch control (P), linear amplitude modulation (A) and (re)trigger input (Trig). "
    "\r\n"
    "Double-click on the module to open the sample-map-window");
// One event output for Lng, and three signal slots for A, F and St.
constexpr TModuleDescriptor kSamplerFm = Player(
    "Sampler FM", kSamplerFmIn, kSamplerFmOut, 1, 3, kWideSamplerSlots,
    "Sample player with inputs for logarithmic pitch control (P), linear frequency modulation (F), linear amplitude "
    "modulation (A), starting point position (St) and (re)triggering (Trig). "
    "\r\n"
    "Double-click on the module to open the sample-map-window");
// The line breaks in the text separate lines as shown to the user, so rewording has to keep each
// "\r\n" where a line should end.
constexpr TModuleDescriptor kSamplerLoop =
    Player("Sampler Loop", kSamplerLoopIn, kStereoPlayerOut, 1, 6, kWideSamplerLoopSlots,
           "Stereo-multi-sample player with optionally independent control over pitch (P) and sample selection (Sel). "
           "\r\n"
           "Allows for linear amplitude-modulation (A), and linear frequency-modulation (F). "
           "\r\n"
           "Starts sample-playback at (St) when positive (G)-events are received; loops from (LS) until (LS + LL). "
           "\r\n"
           "When the oscillator-mode-option is activated in the sample-map-window, the sampler behaves like a digial "
           "oscillator, "
           "\r\n"
           "assuming the the loop-length corresponds to a single-cycle wave period. In oscil-mode, the loop startpoint "
           "is quantised to "
           "\r\n"
           "the loop length."
           "\r\n"
           "Double-click on the module to open the sample-map-window");
// Two event outputs, Lng and Pos, and 12 signal slots. The input table and these counts have to be
// changed together.
constexpr TModuleDescriptor kResynth = Player(
    "Resynth", kResynthIn, kPositionReportingOut, 2, 12, kWideResynthSlots,
    "Stereo-multi-sample re-synthesizer with independent control over pitch (P), sample selection (Sel) and speed of "
    "sample traversal (Sp). "
    "\r\n"
    "The re-synthesis starts at the position (St) when positive (G)-events are received and loops from (LS) until (LS "
    "+ LL); "
    "\r\n"
    "The sound is re-synthesized in chunks of size (Gr), smoothed by factor (Sm), amplified by factor (A) and "
    "distributed in the stereo-field at position (Pan). "
    "\r\n"
    "The sample playback position in ms can be modulated during playback via the sample offset (SO) input."
    "\r\n"
    "Double-click on the module to open the sample-map-window");
// Same outputs and block size as Resynth; the one extra signal slot is for FS in slot 12.
constexpr TModuleDescriptor kPitchFormer = Player(
    "Pitch Former", kPitchFormerIn, kPositionReportingOut, 2, 13, kWideResynthSlots,
    "Stereo-multi-sample re-synthesizer with independent control over pitch (P), sample selection (Sel) and speed of "
    "sample traversal (Sp). "
    "\r\n"
    "Imposes arbitrary pitch (P) on any sample; shifts the sample's formants by (FS) semitones. "
    "\r\n"
    "The re-synthesis starts at the position (St) when positive (G)-events are received and loops from (LS) until (LS "
    "+ LL); "
    "\r\n"
    "The sound is re-synthesized in chunks of size (Gr), smoothed by factor (Sm), amplified by factor (A) and "
    "distributed in the stereo-field at position (Pan). "
    "\r\n"
    "Double-click on the module to open the sample-map-window");
// Four event outputs for Len, L16, P16 and Ct16. Clock and reset arrive through handlers 135 and
// 136 and add nothing to the 12 signal slots.
constexpr TModuleDescriptor kBeatLoop = Player(
    "Beat Loop", kBeatLoopIn, kBeatLoopOut, 4, 12, kWideBeatLoopSlots,
    "Stereo-multi-sample beat-loop re-synthesizer."
    "\r\n"
    "Synchronises any beat-loop, regardless of the original tempo, to a clock source that is connected to the (C) "
    "input, or to the System Clock (if C is unconnected)."
    "\r\n"
    "Preserves accurate timing and keeps transients crisp across a wide range of pitch and tempo, if all beat-loops "
    "contain exactly 1 or 2 or 4 or 8 or 16 or 32 etc beats."
    "\r\n"
    "When the (Sel) input is connected, sample selection is independent of pitch control (P)."
    "\r\n"
    "The re-synthesis starts at the position (St) when positive (Rst)-events are received and loops from (LS) until "
    "(LS + LL); "
    "\r\n"
    "The sound is smoothed by factor (Sm), amplified by factor (A) and distributed in the stereo-field at position "
    "(Pan). "
    "\r\n"
    "Beat Loop reports the estimated length of the current beat in 16th notes (L16), the current position in the "
    "loop (P16), and the number of 16th notes that have passed since reset."
    "\r\n"
    "Double-click on the module to open the sample-map-window");
// The two event outputs are Lng and GTr. The block size makes room for every grain up front: 192
// grains of 50 slots take 9600, which leaves 60 of the 9660 for the head and settings.
constexpr TModuleDescriptor kGrainCloud = Player(
    "Grain Cloud", kGrainCloudIn, kGrainCloudOut, 2, 16, kWideGrainCloudSlots,
    "Stereo-multi-sample granular-synthesizer with independent control over pitch (P), pitch-slide (PS), sample "
    "selection (Sel), sample-position (Pos) and length (Len) of each grain. The envelope of each grain can be "
    "independent controlled over attack (Att) and decay (Dec), the sharpness of this both can be defined in the "
    "properties window. "
    "\r\n"
    "Each grain you can define the delta time to start the next grain (dt). The maximum of simultan grains can be "
    "defined in the properties window. "
    "\r\n"
    "There are a lot of jitter-inputs witch can define a range of the dependent input. "
    "\r\n"
    "Double-click on the module to open the sample-map-window");
// Built like a player, so it also gets the sample picture and the display control, although it has
// no trigger or pitch input.
constexpr TModuleDescriptor kLookup = Player(
    "Lookup", kLookupIn, kLookupOut, 1, 2, kWideLookupSlots,
    "The output is the value of the sample waveform at position (Pos), scaled by linear amplitude modulation (A).");

// Delays.
constexpr TModuleDescriptor Delay(const char* name, TInPinTable inputs, TOutPinTable outputs, int32_t signalSlots,
                                  int32_t stateWords, const char* description)
{
    // Works like Player but sets neither a control kind nor an event output count. A delay that
    // sends events has to add the count afterwards, as Grain Delay does with WithEventOutputs.
    TModuleDescriptor d;
    d.name = name;
    d.iconId = kDelayIcon;
    d.inputs = inputs;
    d.outputs = outputs;
    // Signal slots and state words are neighbouring integers of one type, so a swapped pair in a
    // call would still compile.
    d.signalSlots = signalSlots;
    d.stateWords = stateWords;
    d.description = description;
    return d;
}
// Polyphonic, and in slot 0 for Static Delay, Mod. Delay and Multi-Tap Delay. Diffuser Delay is
// monophonic and needs its own input pin.
constexpr TInPinDescriptor kDelayed =
    PolyAudioIn("In", 0, "In", {-1, 1, 0.02f, 0}, "Input for the audio signal to be delayed.");
// State word 4 holds the delayed signal for both Static Delay and Mod. Delay, so their state
// layouts have to agree on that word.
constexpr TOutPinDescriptor kDelayOut[] = {PolyAudioOut("Out", 4, "Output for the delayed audio signal.")};
// The delay time arrives as an event through handler 60 and takes no audio slot, which leaves one
// signal slot for the input.
constexpr TInPinDescriptor kStaticDelayIn[] = {
    PolyEventIn("Dly", 60, "Delay", {0, 1000, 10, 500},
                "Event input for control of the delay time in milliseconds (resolution: 1 sample)."
                "\r\n"
                "Typ. Range: [ 0 ... 1000 ]"),
    kDelayed,
};
// Here the delay time is an audio signal in slot 1, so it can be modulated continuously, and the
// module needs two signal slots where Static Delay needs one.
constexpr TInPinDescriptor kModDelayIn[] = {
    PolyAudioIn("Dly", 1, "Delay", {0, 1000, 10, 500},
                "Input for control of the delay time in milliseconds."
                "\r\n"
                "Typ. Range: [ 0 ... 1000 ]"),
    kDelayed,
};
// Dly uses the same handler number, 60, as Static Delay, but as a monophonic pin and with a
// shorter range. Diffusion has handler 62, so the signal input is the only one that takes an audio
// slot.
constexpr TInPinDescriptor kDiffuserIn[] = {
    MonoEventIn("Dly", 60, "Delay", {0, 200, 2, 100},
                "Control input for the time of the internal delay in milliseconds."
                "\r\n"
                "Typ. range: [ 0 ... 200 ]"),
    MonoEventIn("Dffs", 62, "Diffusion", {-1, 1, 0.02f, 0},
                "Control input for diffusion factor."
                "\r\n"
                "Typ. range: [ -1 ... 1 ]"),
    MonoAudioIn("In", 0, "In", {-1, 1, 0.02f, 0}, "Input for the signal to be diffused. Monophonic."),
};
// Reads state word 4 as kDelayOut does, but the pin is monophonic to match the inputs.
constexpr TOutPinDescriptor kDiffuserOut[] = {
    MonoAudioOut("Out", 4, "Output for the diffused audio signal. Monophonic")};

constexpr TModuleDescriptor kStaticDelay = Delay("Static Delay", kStaticDelayIn, kDelayOut, 1, 8,
                                                 "Delay line for audio signals. The delay time can be set only to what "
                                                 "corresponds to an integer number of samples.");
// The second signal slot belongs to the delay time input. The state block is one word larger than
// that of Static Delay, 9 against 8.
constexpr TModuleDescriptor kModDelay = Delay(
    "Mod. Delay", kModDelayIn, kDelayOut, 2, 9,
    "Delay line for audio signals. If the set delay time corresponds to a non-integer number of samples, interpolation "
    "occurs. The interpolation method can be set in the properties.");
// MonoOnly wraps the finished record, since Delay itself has no parameter for restricting a module
// to one voice.
constexpr TModuleDescriptor kDiffuserDelay =
    MonoOnly(Delay("Diffuser Delay", kDiffuserIn, kDiffuserOut, 1, 9,
                   "Diffuser delay, containing a feedback delay. This is an allpass filter as used for "
                   "constructing reverb effects. When Dly=0 this is a 1-pole allpass as used for building "
                   "phaser effects. Monophonic."));

// The stereo pair lies at indices 19 and 20, so the 51 state words passed below must never shrink
// under 21.
constexpr TOutPinDescriptor kGrainDelayOut[] = {
    PolyAudioOut("L", 19,
                 "Polyphonic left channel audio output."
                 "\r\n"
                 "Typ. range: [ -1 ... 1 ]"),
    PolyAudioOut("R", 20,
                 "Polyphonic right channel audio output."
                 "\r\n"
                 "Typ. range: [ -1 ... 1 ]"),
    PolyEventOut("Dly", 0, "Polyphonic event output which reports the current delay time at every grain start."),
};
// Seven signal slots for slots 0 to 6. The trailing 1 goes to WithEventOutputs and counts the Dly
// event output, which Delay has no parameter for.
constexpr TModuleDescriptor kGrainDelay =
    WithEventOutputs(Delay("Grain Delay", kGrainDelayIn, kGrainDelayOut, 7, 51,
                           "Universal delay with pitch-shifter. "
                           "\r\n"
                           "The signal at the input (In) is delayed by (Del) ms and pitch-shifted by (P) semitones."
                           "\r\n"
                           "Sound is re-synthesized in chunks of size (Gr), smoothed by factor (Sm), scaled by "
                           "factor (A), distributed in the stereo-field at position (Pan)."),
                     1);

// Multi-Tap Delay: eight taps on one delay line, Out k in state word k - 1.
constexpr std::array<TInPinDescriptor, 9> MultiTapInputs()
{
    // These arrays of pointers are local and vanish when the function returns, but the string
    // literals they point to have static storage, so the pointers copied into the pins stay valid.
    constexpr const char* kLabels[] = {"Dly1", "Dly2", "Dly3", "Dly4", "Dly5", "Dly6", "Dly7", "Dly8"};
    constexpr const char* kNames[] = {"Delay 1", "Delay 2", "Delay 3", "Delay 4",
                                      "Delay 5", "Delay 6", "Delay 7", "Delay 8"};
    std::array<TInPinDescriptor, 9> pins{};
    // The signal input takes pin 0 and slot 0, which is why every tap below is shifted by one.
    pins[0] = kDelayed;
    // Pin position and audio slot are both k + 1. For k = 0 this gives pin 1, "Dly1" in slot 1;
    // for k = 7 it gives pin 8, "Dly8" in slot 8, the last of the nine elements.
    for (int32_t k = 0; k < 8; ++k)
        pins[size_t(k + 1)] = PolyAudioIn(kLabels[k], k + 1, kNames[k], {0, 1000, 10, 100},
                                          "Delay time of this tap in milliseconds."
                                          "\r\n"
                                          "Typ. Range: [ 0 ... 1000 ]");
    return pins;
}
constexpr std::array<TOutPinDescriptor, 8> MultiTapOutputs()
{
    constexpr const char* kLabels[] = {"Out1", "Out2", "Out3", "Out4", "Out5", "Out6", "Out7", "Out8"};
    std::array<TOutPinDescriptor, 8> pins{};
    // Without an input pin in front there is no shift here: k = 0 fills pin 0 with "Out1" on state
    // word 0, and k = 7 fills the last pin with "Out8" on word 7.
    for (int32_t k = 0; k < 8; ++k)
        pins[size_t(k)] = PolyAudioOut(kLabels[k], k, "Output of this tap: the input, delayed by its delay time.");
    return pins;
}
// Evaluated at compile time and kept under a name, so the table exists for the whole program and
// the descriptor below can refer to it.
constexpr auto kMultiTapIn = MultiTapInputs();
constexpr auto kMultiTapOut = MultiTapOutputs();
// The 21 is the size of the state block. Its first eight words are the tap outputs.
constexpr TModuleDescriptor kMultiTapDelay =
    Record("Multi-Tap Delay", kMultiTapIn, kMultiTapOut, 21,
           "Delay line with eight taps, each with its own delay time. The quality set in the properties chooses how "
           "the taps read between samples.");

// Tape decks: one voice; outputs 0 to 4 are events, the audio outputs and
// the playing time sit further up the state block, which also holds the
// block of frames on its way to and from the tape (sampling/statelayout.h).
constexpr int32_t kDeckLeft = 11;
// Both decks use one size, whether they record one channel or two. The highest output index, 39
// for the time, lies well inside it.
constexpr int32_t kWideTapedeckSlots = 232;
// Covers what the deck's event controls have in common: monophonic, starting at 0, and with the
// label doubling as the longer name. Callers vary the handler, the upper limit and the style.
constexpr TInPinDescriptor DeckControl(const char* label, int32_t handler, float max, const char* help,
                                       int32_t style = kStyleFader)
{
    return MonoEventIn(label, handler, label, {0, max, 0, 0}, help, style);
}
// Gate style, because recording lasts as long as the gate is held: the signal both starts and
// stops it.
constexpr TInPinDescriptor kRec = DeckControl(
    "Rec", 119, 1, "Record control input. Apply a gate signal here to start and stop recording.", kStyleGate);
constexpr TInPinDescriptor kPlay = DeckControl(
    "Play", 120, 1, "Playback control input. Apply a gate signal here to start and stop playback.", kStyleGate);
// Loop and Pause are lasting modes and not held gestures, so they use the toggle style where Rec
// and Play use the gate style.
constexpr TInPinDescriptor kLoop = DeckControl(
    "Loop", 121, 1, "Loop mode control input. A value greater than zero sets the playback mode to endless looping.",
    kStyleToggle);
constexpr TInPinDescriptor kPause = DeckControl(
    "Pause", 238, 1, "Pause control input. A value greater than zero pauses, else continues.", kStyleToggle);
// The one control that keeps the default fader style. Its upper limit of 20000 ms lets the fader
// reach 20 seconds into the tape.
constexpr TInPinDescriptor kPos = DeckControl("Pos", 239, 20000, "Input for setting playback position in ms.");
// Pause and Pos come after the audio input in the pin order. That does not disturb the slots,
// since both are events with handler numbers and In alone uses audio slot 0.
constexpr TInPinDescriptor kTapedeck1In[] = {
    kRec,   kPlay, kLoop, MonoAudioIn("In", 0, "In", {-1, 1, 0.02f, 0}, "Input for the audio signal to be recorded."),
    kPause, kPos,
};
// Left and right take audio slots 0 and 1, so this deck passes 2 signal slots where the mono deck
// passes 1.
constexpr TInPinDescriptor kTapedeck2In[] = {
    kRec,
    kPlay,
    kLoop,
    MonoAudioIn("In L", 0, "In L", {-1, 1, 0.02f, 0}, "Input for the audio signal to be recorded in the left channel."),
    MonoAudioIn("In R", 1, "In R", {-1, 1, 0.02f, 0},
                "Input for the audio signal to be recorded in the right channel."),
    kPause,
    kPos,
};
constexpr const char* kMonitorHelp = "Output for the playback or record monitor audio signal.";
// Appended after the audio outputs of both decks. Five of the six are events with indices 0 to 4;
// Time is an audio output read from word 39 and so does not count towards the event outputs.
// Position in the list and index are separate: Lng is the last entry but has index 4.
constexpr TOutPinDescriptor kDeckStatus[] = {
    MonoEventOut("Rec", 0, "1: Tapedeck is recording, else 0."),
    MonoEventOut("Play", 1, "1: Tapedeck is playing back, else 0."),
    MonoEventOut("Wrap", 2, "An Event with value 1 is sent each time the tape is wrapping around the loop"),
    MonoEventOut("Pause", 3, "1: Tapedeck is paused, else 0. "),
    MonoAudioOut("Time", 39, "current playback/recording position in ms [ 0 ... <length of sample in ms> ]"),
    MonoEventOut("Lng", 4, "Length of recording in ms."),
};
// One audio output plus the six status pins makes the array size of 7. Adding a status pin means
// changing this size, the one in Tapedeck2Outputs and the limits of both loops.
constexpr std::array<TOutPinDescriptor, 7> Tapedeck1Outputs()
{
    std::array<TOutPinDescriptor, 7> pins{};
    pins[0] = MonoAudioOut("Out", kDeckLeft, kMonitorHelp);
    // Status pin i moves to position i + 1, so Rec lands at 1 and Lng at 6, the last element.
    for (size_t i = 0; i < 6; ++i)
        pins[i + 1] = kDeckStatus[i];
    return pins;
}
constexpr std::array<TOutPinDescriptor, 8> Tapedeck2Outputs()
{
    std::array<TOutPinDescriptor, 8> pins{};
    pins[0] = MonoAudioOut("L", kDeckLeft, kMonitorHelp);
    // The right channel directly follows the left in the state block, at index 12.
    pins[1] = MonoAudioOut("R", kDeckLeft + 1, kMonitorHelp);
    // Two audio pins come first, so the shift is 2 here: Rec lands at position 2 and Lng at 7.
    for (size_t i = 0; i < 6; ++i)
        pins[i + 2] = kDeckStatus[i];
    return pins;
}
constexpr auto kTapedeck1Out = Tapedeck1Outputs();
constexpr auto kTapedeck2Out = Tapedeck2Outputs();
// Only name, tables, signal slots and description vary between the decks. The event output count
// and the block size are fixed inside, so they have to suit both.
constexpr TModuleDescriptor Tapedeck(const char* name, TInPinTable inputs, TOutPinTable outputs, int32_t signalSlots,
                                     const char* description)
{
    TModuleDescriptor d;
    d.name = name;
    d.inputs = inputs;
    d.outputs = outputs;
    // Like the sample players, the decks show a display on the panel.
    d.controlKind = kControlDisplay;
    // Matches the five event pins in kDeckStatus and must change with them.
    d.eventOutputSlots = 5;
    d.signalSlots = signalSlots;
    d.stateWords = kWideTapedeckSlots;
    // The deck is fixed to one voice, and switching that is turned off as well. This agrees with
    // the pins, which are monophonic throughout.
    d.monoOnly = 1;
    d.monoSwitchable = 0;
    d.description = description;
    return d;
}
constexpr TModuleDescriptor kTapedeck1 =
    Tapedeck("Tapedeck 1", kTapedeck1In, kTapedeck1Out, 1,
             "Mono tape deck: records its input to a tape in memory or on disk and "
             "plays it back, once or in a loop.");
constexpr TModuleDescriptor kTapedeck2 = Tapedeck("Tapedeck 2", kTapedeck2In, kTapedeck2Out, 2,
                                                  "Stereo tape deck: records its inputs to a tape in memory or on disk "
                                                  "and plays it back, once or in a loop.");

// Scope: one voice, no outputs; the trace is read by its panel display.
constexpr TInPinDescriptor kScopeIn[] = {
    MonoEventIn("Trg", 139, "Trigger", {0, 1, 0, 0}, "Trigger input for starting a new trace on a positive event.",
                kStyleTrigger),
    MonoEventIn("TP", 140, "T-Pos", {0, 10, 0.1f, 0},
                "Time Position offset (in ms) at which the signal is displayed, measured from the triggering point. "
                "TP=0: Trigger appears at left edge of screen."),
    WithReserved(MonoEventIn("TS", 141, "T-Scale", {1, 10, 0.1f, 1},
                             "Time Scale, the duration (in ms) of the signal fitting on the width of the screen. "
                             "TS=1: range= 0 ... 1ms"),
                 1),
    MonoEventIn("YP", 142, "Y-Pos", {-5, 5, 0.1f, 0}, "Y Position offset at which the signal is displayed."),
    WithReserved(
        MonoEventIn("YS", 143, "Y-Scale", {1, 10, 0.1f, 1},
                    "Y Scale, the amplitude of the signal fitting on the height of the screen. YS=1: range= -1...1"),
        1),
    MonoAudioIn("In", 0, "In", {-1, 1, 0.02f, 0}, "Input for the audio signal to be displayed."),
};
// Read from the inside out: Record builds the module with an empty output table and 12 state
// words, MonoOnly limits it to one voice, and WithControl then attaches the graph display. The
// other inputs are events, so In is the only pin with an audio slot.
constexpr TModuleDescriptor kScope = WithControl(
    MonoOnly(Record("Scope", kScopeIn, {}, 12, "Oscilloscope for displaying a time-varying signal.")), kControlGraph);

// Select 16: Pos picks one of the inputs "0" to "15" (signals 1 to 16).
constexpr std::array<TInPinDescriptor, 18> Select16Inputs()
{
    // The labels count from 0 while the audio slots of these inputs count from 1, because slot 0
    // belongs to Len.
    constexpr const char* kNumbers[] = {"0", "1", "2",  "3",  "4",  "5",  "6",  "7",
                                        "8", "9", "10", "11", "12", "13", "14", "15"};
    constexpr const char* kHelp[] = {"Input 0",  "Input 1",  "Input 2",  "Input 3", "Input 4",  "Input 5",
                                     "Input 6",  "Input 7",  "Input 8",  "Input 9", "Input 10", "Input 11",
                                     "Input 12", "Input 13", "Input 14", "Input 15"};
    std::array<TInPinDescriptor, 18> pins{};
    // Being an event input, Pos is what makes the module act. The other 17 pins are audio inputs
    // whose current values are used when an event arrives.
    pins[0] = PolyEventIn(
        "Pos", 144, "Position", {0, 16, 0, 1},
        "Input for controlling the selection. Each event at this input results in an event at the outputs.");
    pins[1] = PolyAudioIn("Len", 0, "Length", {1, 16, 1, 1}, "Input to set the sequence length.");
    // Pins 0 and 1 are Pos and Len, so input k goes to position k + 2 and to slot k + 1. Input "0"
    // is pin 2 in slot 1, and input "15" is pin 17 in slot 16, which fills the array of 18.
    for (int32_t k = 0; k < 16; ++k)
        pins[size_t(k + 2)] = PolyAudioIn(kNumbers[k], k + 1, kNumbers[k], {0, 1, 0, 0.01f}, kHelp[k]);
    return pins;
}
constexpr auto kSelect16In = Select16Inputs();
// Following the two formulas in the help texts, Pos = 18 with Len = 16 gives step 2 in bar 1. The
// indices 0 to 2 account for the 3 event outputs set below.
constexpr TOutPinDescriptor kSelect16Out[] = {
    PolyEventOut("Stp", 0,
                 "Current sequence step number. The number at this output is calculated as (Pos) modulo (Len)."),
    PolyEventOut("Bar", 1, "Current bar number. The number at this output is calculated as Integer((Pos) / (Len))."),
    PolyEventOut("Out", 2, "Current sequence step output value."),
};
// Record has no parameter for event outputs in this call, so WithEventOutputs adds the count of 3
// around it.
constexpr TModuleDescriptor kSelect16 =
    WithEventOutputs(Record("Select 16", kSelect16In, kSelect16Out, kWideSelect16Slots,
                            "Value Selector, useful as a sequencer. An event at (Pos) addresses with its value one "
                            "of the 16 inputs and the current value at this input is forwarded to (Out)."),
                     3);

// Pairs each type constant with the address of its descriptor. A new module becomes part of the
// family only once it is listed here, and since the compiler cannot tell whether a type is paired
// with the right record, each line needs checking by eye.
constexpr TCatalogueEntry kSamplingEntries[] = {
    {types::kStaticDelay, &kStaticDelay},    {types::kTapedeck1, &kTapedeck1},
    {types::kTapedeck2, &kTapedeck2},      {types::kModDelay, &kModDelay},
    {types::kSampler, &kSampler},       {types::kSamplerFm, &kSamplerFm},
    {types::kSamplerLoop, &kSamplerLoop},   {types::kLookup, &kLookup},
    {types::kScope, &kScope},         {types::kDiffuserDelay, &kDiffuserDelay},
    {types::kGrainDelay, &kGrainDelay},    {types::kBeatLoop, &kBeatLoop},
    {types::kResynth, &kResynth},       {types::kPitchFormer, &kPitchFormer},
    {types::kSelect16, &kSelect16},      {types::kGrainCloud, &kGrainCloud},
    {types::kMultiTapDelay, &kMultiTapDelay},
};

} // namespace

// Hands out a view of the table, not a copy. The descriptors above are local to this source file
// and are reached from elsewhere through the pointers in this span.
std::span<const TCatalogueEntry> SamplingFamily() { return kSamplingEntries; }

} // namespace qv::catalogue
