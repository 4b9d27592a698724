// Records of the memoryless modules that bend, limit, fold or switch a signal
// sample by sample, the converters between levels in dB and amplitudes and
// between pitches and frequencies, and the diagnostic Test Mod.
#include "model/catalogue/catalogue_data.h"

namespace qv::catalogue {
namespace {

// The slot is independent of the pin's place in a table: most modules list In last yet give it
// slot 0. Reordering the pins therefore must not renumber the slots.
constexpr TInPinDescriptor In(int32_t slot, const char* label = "In", const char* name = "In")
{
    return PolyAudioIn(label, slot, name, kSignalRange, "Audio signal to process.");
}
// All levels share the range -1 to 1 and differ only in their default, which is the last value of
// the range.
constexpr TInPinDescriptor Level(const char* label, int32_t slot, const char* name, float def, const char* help)
{
    return PolyAudioIn(label, slot, name, {-1, 1, 0.02f, def}, help);
}
// The default of 1 is neutral for a slope as well as for a gain, so Shaper 3 can use this helper
// for both.
constexpr TInPinDescriptor Slope(const char* label, int32_t slot, const char* name, const char* help)
{
    return PolyAudioIn(label, slot, name, {0, 4, 0.05f, 1}, help);
}

constexpr TOutPinDescriptor kShaperOut[] = {PolyAudioOut("Out", 0, "The processed signal.")};

// Differs from a plain record only in its control kind, which is set after the common fields are
// filled in. The breakpoint and polynomial shapers use it; the clippers, mirrors and relays call
// Record directly.
constexpr TModuleDescriptor Shaper(const char* name, TInPinTable inputs, const char* description)
{
    TModuleDescriptor d = Record(name, inputs, kShaperOut, 1, description);
    d.controlKind = kControlGraph;
    return d;
}

constexpr TInPinDescriptor kSaturatorIn[] = {In(0)};
constexpr TModuleDescriptor kSaturator =
    Record("Saturator", kSaturatorIn, kShaperOut, 1, "Soft saturation that reaches plus or minus 2 at plus or minus 4.");

// The default limits span -1 to 1. With Max 0.5 an input of 0.8 comes out as 0.5, and values
// between the limits pass unchanged.
constexpr TInPinDescriptor kClipperIn[] = {
    Level("Max", 1, "Maximum", 1, "Upper limit. Typ. range: [ -1 ... 1 ]"),
    Level("Min", 2, "Minimum", -1, "Lower limit. Typ. range: [ -1 ... 1 ]"),
    In(0),
};
constexpr TModuleDescriptor kClipper =
    Record("Clipper", kClipperIn, kShaperOut, 1, "Limits a signal to the range Min to Max.");

// The limit takes slot 0 and the signal slot 1, the reverse of the Clipper. With M at 0.25 an
// input of 0.6 is held at 0.25 and one of -0.6 at -0.25.
constexpr TInPinDescriptor kModClipperIn[] = {
    Level("M", 0, "Limit", 1,
          "Limit: the input is clipped to -M to M; a negative M inverts it. Typ. range: [ -1 ... 1 ]"),
    In(1),
};
constexpr TModuleDescriptor kModClipper =
    Record("Mod. Clipper", kModClipperIn, kShaperOut, 1, "Clips a signal symmetrically to a limit given by an audio signal.");

// Folding reflects the excess instead of cutting it off: with Max 1 an input of 1.3 exceeds it by
// 0.3 and comes out as 0.7. There is no lower limit, so negative peaks pass.
constexpr TInPinDescriptor kMirror1In[] = {
    Level("Max", 1, "Maximum", 1, "Level above which the signal is folded back. Typ. range: [ -1 ... 1 ]"), In(0)};
constexpr TModuleDescriptor kMirror1 =
    Record("Mirror 1", kMirror1In, kShaperOut, 1, "Folds the part of a signal above Max back down.");

// Slots 0 and 1 match Mirror 1, and Min is added at slot 2. With the default limits 1.5 folds to
// 0.5 and -1.5 to -0.5. A single reflection suits moderate overshoot only: 3.5 reflected at 1
// lands on -1.5, which is beyond Min.
constexpr TInPinDescriptor kMirror2In[] = {
    Level("Max", 1, "Maximum", 1, "Level above which the signal is folded back. Typ. range: [ -1 ... 1 ]"),
    Level("Min", 2, "Minimum", -1, "Level below which the signal is folded back. Typ. range: [ -1 ... 1 ]"),
    In(0),
};
constexpr TModuleDescriptor kMirror2 = Record(
    "Mirror 2", kMirror2In, kShaperOut, 1, "Folds the parts of a signal beyond Max and Min back into the range, once.");

// The test is strictly above zero, so the default M of 0 passes the input unchanged. The default X
// of 0 silences the signal while M is positive; X at -1 would invert it instead.
constexpr TInPinDescriptor kChopperIn[] = {
    PolyAudioIn("M", 0, "Control", {0, 1, 1, 0}, "While above zero the input is multiplied by X."),
    In(1),
    PolyAudioIn("X", 2, "Factor", {-1, 1, 0.02f, 0}, "Factor applied while M is above zero. Typ. range: [ -1 ... 1 ]"),
};
constexpr TModuleDescriptor kChopper =
    Record("Chopper", kChopperIn, kShaperOut, 1, "Multiplies a signal by X while M is above zero and passes it otherwise.");

constexpr TInPinDescriptor kShaper1In[] = {
    Level("Bp", 1, "Breakpoint", 0.5f, "Level above which the slope changes. Typ. range: [ -1 ... 1 ]"),
    Slope("Sl", 2, "Slope", "Slope above the breakpoint. Typ. range: [ 0 ... 4 ]"),
    In(0),
};
constexpr TModuleDescriptor kShaper1 =
    Shaper("Shaper 1 BP", kShaper1In, "Shapes a signal by a second slope above one breakpoint.");

// The two breakpoints bend opposite ends: Bp1 acts upwards and Bp2 downwards, and the part between
// them keeps its shape. With Bp2 at -0.5 and Sl2 at 0, an input of -0.7 is held at -0.5.
constexpr TInPinDescriptor kShaper2In[] = {
    Level("Bp1", 1, "Breakpoint 1", 0.5f, "Level above which slope 1 applies. Typ. range: [ -1 ... 1 ]"),
    Slope("Sl1", 2, "Slope 1", "Slope above breakpoint 1. Typ. range: [ 0 ... 4 ]"),
    Level("Bp2", 3, "Breakpoint 2", -0.5f, "Level below which slope 2 applies. Typ. range: [ -1 ... 1 ]"),
    Slope("Sl2", 4, "Slope 2", "Slope below breakpoint 2. Typ. range: [ 0 ... 4 ]"),
    In(0),
};
constexpr TModuleDescriptor kShaper2 =
    Shaper("Shaper 2 BP", kShaper2In, "Shapes a signal by other slopes above one breakpoint and below another.");

// Slots 0 to 4 have the same roles as in Shaper 2, and the two gains follow at 5 and 6. The gains
// act on the already bent signal: 0.7 with Bp1 0.5 and Sl1 2 becomes 0.9, and a positive gain of
// 0.5 then makes it 0.45.
constexpr TInPinDescriptor kShaper3In[] = {
    Level("Bp1", 1, "Breakpoint 1", 0.5f, "Level above which slope 1 applies. Typ. range: [ -1 ... 1 ]"),
    Slope("Sl1", 2, "Slope 1", "Slope above breakpoint 1. Typ. range: [ 0 ... 4 ]"),
    Level("Bp2", 3, "Breakpoint 2", -0.5f, "Level below which slope 2 applies. Typ. range: [ -1 ... 1 ]"),
    Slope("SL2", 4, "Slope 2", "Slope below breakpoint 2. Typ. range: [ 0 ... 4 ]"),
    Slope("Sl+", 5, "Gain +", "Gain of the positive half of the result. Typ. range: [ 0 ... 4 ]"),
    Slope("Sl-", 6, "Gain -", "Gain of the negative half of the result. Typ. range: [ 0 ... 4 ]"),
    In(0),
};
constexpr TModuleDescriptor kShaper3 = Shaper(
    "Shaper 3 BP", kShaper3In, "Shapes a signal by two breakpoints and scales its positive and negative halves apart.");

// The defaults, Lin 1 and Par 0, give back the input. With Par 0.5 an input of 0.5 becomes 0.5 +
// 0.5 * 0.25 = 0.625. No pin adds a constant term.
constexpr TInPinDescriptor kParabolIn[] = {
    Level("Lin", 1, "Linear", 1, "Linear coefficient. Typ. range: [ -1 ... 1 ]"),
    Level("Par", 2, "Square", 0, "Square coefficient. Typ. range: [ -1 ... 1 ]"),
    In(0),
};
constexpr TModuleDescriptor kParabolShp =
    Shaper("Parabol Shp", kParabolIn, "Shapes a signal by a polynomial of second order.");

// Lin and Par keep the slots they have in the Parabol Shp, and Cub follows at 3. With Lin 1, Par 0
// and Cub 1 an input of 0.5 becomes 0.5 + 0.125 = 0.625.
constexpr TInPinDescriptor kCubicIn[] = {
    Level("Lin", 1, "Linear", 1, "Linear coefficient. Typ. range: [ -1 ... 1 ]"),
    Level("Par", 2, "Square", 0, "Square coefficient. Typ. range: [ -1 ... 1 ]"),
    Level("Cub", 3, "Cubic", 0, "Cubic coefficient. Typ. range: [ -1 ... 1 ]"),
    In(0),
};
constexpr TModuleDescriptor kCubicShp =
    Shaper("Cubic Shp", kCubicIn, "Shapes a signal by a polynomial of third order.");

constexpr TInPinDescriptor kRectifierIn[] = {In(0)};
// Zero counts as positive, so Sign is never 0 and the product of both outputs restores the input:
// -0.3 gives 0.3 and -1.
constexpr TOutPinDescriptor kRectifierOut[] = {
    PolyAudioOut("Out", 0, "Magnitude of the input."),
    PolyAudioOut("Sign", 1, "1 where the input is 0 or above, -1 where it is below."),
};
// The count is 2 because the magnitude and the sign each need an output slot of their own.
constexpr TModuleDescriptor kRectifier =
    Record("Rectifier", kRectifierIn, kRectifierOut, 2, "Outputs the magnitude and the sign of a signal.");

// At the default Ctrl of 0 the relay is open and outputs 0, since the signal must be strictly
// above zero to close it.
constexpr TInPinDescriptor kRelay1In[] = {
    PolyAudioIn("Ctrl", 0, "Control", {0, 1, 1, 0}, "The input passes while this signal is above zero."),
    In(1),
};
constexpr TModuleDescriptor kRelay1 =
    Record("Relay 1", kRelay1In, kShaperOut, 1, "Passes a signal while Ctrl is above zero, else 0.");

// Both signals need their own label and name here, so the defaults of In are overridden. A Ctrl of
// exactly 0 selects In2.
constexpr TInPinDescriptor kRelay2In[] = {
    PolyAudioIn("Ctrl", 0, "Control", {0, 1, 1, 0}, "Selects In1 while above zero, In2 otherwise."),
    In(1, "In1", "In 1"),
    In(2, "In2", "In 2"),
};
constexpr TModuleDescriptor kRelay2 =
    Record("Relay 2", kRelay2In, kShaperOut, 1, "Switches between two signals by the sign of Ctrl.");

// The scale is the usual one for amplitudes, 20 dB per factor of ten: -20 dB gives 0.1 and -60 dB
// gives 0.001.
constexpr TInPinDescriptor kExpLevelIn[] = {
    PolyAudioIn("Lvl", 0, "Level", {-60, 0, 1, 0}, "Level in dB. Typ. range: [ -60 ... 0 ]")};
constexpr TOutPinDescriptor kAmplitudeOut[] = {PolyAudioOut("A", 0, "Amplitude of the level: 0 dB gives 1.")};
constexpr TModuleDescriptor kExpLevel =
    Record("Exp", kExpLevelIn, kAmplitudeOut, 1, "Converts a level in dB to an amplitude.");

// Twelve semitones double the frequency: 81 gives 880 Hz and 57 gives 220 Hz.
constexpr TInPinDescriptor kExpPitchIn[] = {
    PolyAudioIn("P", 0, "Pitch", kPitchRange, "Pitch in semitones (MIDI note numbers). Typ. range: [ 0 ... 127 ]")};
constexpr TOutPinDescriptor kFrequencyOut[] = {PolyAudioOut("F", 0, "Frequency of the pitch in Hz: 69 gives 440.")};
constexpr TModuleDescriptor kExpPitch =
    Record("Exp", kExpPitchIn, kFrequencyOut, 1, "Converts a pitch to a frequency in Hz.");

constexpr TModuleDescriptor EventConverter(const char* name, TInPinTable inputs, TOutPinTable outputs,
                                           const char* description)
{
    TModuleDescriptor d = Record(name, inputs, outputs, 1, description);
    // Each converter has a single event output at slot 0, so one event slot is enough. A converter
    // with more outputs would need a larger count here.
    d.eventOutputSlots = 1;
    return d;
}
// The event version takes a handler number where the audio version takes a signal slot. The four
// converters use 100 to 103, one each.
constexpr TInPinDescriptor kExpLevelEventIn[] = {
    PolyEventIn("Lvl", 100, "Level", {-60, 0, 1, 0}, "Level in dB. Typ. range: [ -60 ... 0 ]")};
constexpr TOutPinDescriptor kAmplitudeEventOut[] = {PolyEventOut("A", 0, "Amplitude of the level: 0 dB gives 1.")};
// Four records show the name Exp, so the name cannot identify a module; the type in the entry
// table tells them apart.
constexpr TModuleDescriptor kExpLevelEvent =
    EventConverter("Exp", kExpLevelEventIn, kAmplitudeEventOut, "Converts level events in dB to amplitudes.");

constexpr TInPinDescriptor kExpPitchEventIn[] = {
    PolyEventIn("P", 101, "Pitch", kPitchRange, "Pitch in semitones (MIDI note numbers). Typ. range: [ 0 ... 127 ]")};
constexpr TOutPinDescriptor kFrequencyEventOut[] = {
    PolyEventOut("F", 0, "Frequency of the pitch in Hz: 69 gives 440.")};
constexpr TModuleDescriptor kExpPitchEvent =
    EventConverter("Exp", kExpPitchEventIn, kFrequencyEventOut, "Converts pitch events to frequencies in Hz.");

// The floor stands in for the logarithm of zero, which has no finite value. Converted back, -300
// dB is an amplitude of 1e-15, practically silence.
constexpr TInPinDescriptor kLogLevelIn[] = {
    PolyEventIn("A", 102, "Ampl", kLevelRange, "Amplitude; 0 or below gives -300 dB. Typ. range: [ 0 ... 1 ]")};
constexpr TOutPinDescriptor kLevelEventOut[] = {PolyEventOut("Lvl", 0, "Level of the amplitude in dB.")};
constexpr TModuleDescriptor kLogLevel =
    EventConverter("Log", kLogLevelIn, kLevelEventOut, "Converts amplitude events to levels in dB.");

// The same floor of -300 applies here, but in semitones. The default of 440 Hz corresponds to
// pitch 69, the reverse of the Exp conversion.
constexpr TInPinDescriptor kLogPitchIn[] = {PolyEventIn(
    "F", 103, "Freq", {0, 5000, 10, 440}, "Frequency in Hz; 0 or below gives -300. Typ. range: [ 0 ... 5000 ]")};
constexpr TOutPinDescriptor kPitchEventOut[] = {PolyEventOut("P", 0, "Pitch of the frequency: 440 Hz gives 69.")};
constexpr TModuleDescriptor kLogPitch =
    EventConverter("Log", kLogPitchIn, kPitchEventOut, "Converts frequency events in Hz to pitches.");

constexpr TOutPinDescriptor kTestOut[] = {PolyAudioOut("Out", 0, "Constant 0.")};
// The empty braces stand for a module without inputs; the single output still takes its slot.
constexpr TModuleDescriptor kTestMod = Record("Test Mod", {}, kTestOut, 1, "Diagnostic module; outputs 0.");

// Each type must be paired with its own record. Take care with the Exp and Log rows, where the
// event and audio versions, or level and pitch, have nearly the same identifiers.
constexpr TCatalogueEntry kShaperEntries[] = {
    {types::kChopper, &kChopper},    {types::kClipper, &kClipper},    {types::kModClipper, &kModClipper},
    {types::kMirror1, &kMirror1},    {types::kMirror2, &kMirror2},    {types::kSaturator, &kSaturator},
    {types::kShaper1, &kShaper1},    {types::kShaper2, &kShaper2},    {types::kShaper3, &kShaper3},
    {types::kParabolShp, &kParabolShp}, {types::kCubicShp, &kCubicShp},   {types::kExpLevelEvent, &kExpLevelEvent},
    {types::kExpLevel, &kExpLevel},   {types::kRelay1, &kRelay1},     {types::kRelay2, &kRelay2},
    {types::kExpPitch, &kExpPitch},  {types::kRectifier, &kRectifier}, {types::kExpPitchEvent, &kExpPitchEvent},
    {types::kLogLevel, &kLogLevel},  {types::kLogPitch, &kLogPitch},  {types::kTestMod, &kTestMod},
};

} // namespace

// This is the only way to these records from other source files, since everything above has
// internal linkage. That also keeps the Level helper here apart from the one used for the ramps.
std::span<const TCatalogueEntry> ShaperFamily() { return kShaperEntries; }

} // namespace qv::catalogue
