// Records of the oscillators: sawtooth, triangle, parabola, sine, pulse and
// impulse families. Pitch arrives as an event (MIDI note numbers) and is kept
// in value slot 0, the phase in slot 1; frequency modulation in Hz, amplitude,
// width, sync and the shape controls are audio inputs.
#include "model/catalogue/catalogue_data.h"

namespace qv::catalogue {
namespace {

// Pitch handlers: 34 keeps Hz (for an F input added in Hz), 35, 37 and 38 a
// phase increment limited for the shape.
constexpr int32_t kPitchHz = 34;
// For shapes without an F input: the saw and pulse families, Impulse and Par PWM. With no
// frequency to add later, the increment can be worked out once per pitch event.
constexpr int32_t kPitchRate = 35;
// Used by Triangle and Parabol, which share one input table. Their FM and sync variants take
// kPitchHz instead.
constexpr int32_t kPitchTriPar = 37;
// Used by Sine and Multi-Sine, the sine modules without an F input.
constexpr int32_t kPitchSine = 38;

// The handler has to match the other pins: every module here with a Freq pin passes kPitchHz,
// because F is added in Hz. Twelve semitones double the frequency, so 57 is 220 Hz and 81 is 880
// Hz.
constexpr TInPinDescriptor Pitch(int32_t handler)
{
    return PolyEventIn(
        "P", handler, "Pitch", kPitchRange,
        "Pitch of the oscillator in semitones (MIDI note numbers); 69 is 440 Hz. Typ. range: [ 0 ... 127 ]");
}
// The slot is an argument because families order their signals differently: F has slot 0 in the
// saw, triangle and impulse tables, 1 for sines and 2 for Pulse FM. With pitch 69 and F at -600
// the sum is -160 Hz.
constexpr TInPinDescriptor Freq(int32_t slot)
{
    return PolyAudioIn("F", slot, "Freq", {0, 5000, 50, 0},
                       "Frequency modulation in Hz, added to the frequency of the pitch; may run through zero. "
                       "Typ. range: [ 0 ... 5000 ]");
}
constexpr TInPinDescriptor Ampl(int32_t slot)
{
    return PolyAudioIn("A", slot, "Ampl", kLevelRange, "Amplitude of the output. Typ. range: [ 0 ... 1 ]");
}
// Only the crossing counts: going from -0.1 to 0.2 restarts the phase, while staying at 0.2 does
// not. Each table that has this pin puts Phase in the next slot.
constexpr TInPinDescriptor Sync(int32_t slot)
{
    return PolyAudioIn("Snc", slot, "Sync", kSignalRange,
                       "Hard sync: a rise above zero restarts the phase at Ph. Typ. range: [ -1 ... 1 ]");
}
// The scale is linear, so 0.5 stands for +90 degrees and 0 restarts the wave at phase zero.
constexpr TInPinDescriptor Phase(int32_t slot)
{
    return PolyAudioIn("Ph", slot, "Phase", kSignalRange,
                       "Phase the sync restarts at: -1 to 1 is -180 to +180 degrees. Typ. range: [ -1 ... 1 ]");
}
// The share of the low part is (1 + W) / 2, so W = 0.5 keeps the wave low for 75 % of the period.
constexpr TInPinDescriptor Width(int32_t slot)
{
    return PolyAudioIn(
        "W", slot, "Width", kSignalRange,
        "Pulse width: -1 = 0 %, 0 = 50 %, 1 = 100 % of the period in the low part. Typ. range: [ -1 ... 1 ]");
}

// Neither count is derived from the tables. The caller must pass as signals the number of audio
// inputs, leaving out event pins such as P, and as stateWords at least the highest output slot
// plus one.
constexpr TModuleDescriptor Osc(const char* name, TInPinTable inputs, TOutPinTable outputs, int32_t signals,
                                int32_t stateWords, const char* description)
{
    TModuleDescriptor d;
    d.name = name;
    d.inputs = inputs;
    d.outputs = outputs;
    d.signalSlots = signals;
    d.stateWords = stateWords;
    d.description = description;
    return d;
}

// Slot 2 is the first one free after pitch and phase. The five modules of the sawtooth family
// share this table.
constexpr TOutPinDescriptor kSawOut[] = {Out(2, "Sawtooth wave, from -A to A.")};
constexpr TOutPinDescriptor kTriOut[] = {Out(2, "Triangle wave, from -A to A.")};
constexpr TOutPinDescriptor kParOut[] = {Out(2, "Wave of parabola arcs, from -A to A.")};
constexpr TOutPinDescriptor kSineOut[] = {Out(2, "Sine wave, from -A to A.")};
constexpr TOutPinDescriptor kPulseOut[] = {Out(2, "Pulse wave without a constant offset.")};
// Shared by the three impulse modules, which therefore all need at least 3 state words.
constexpr TOutPinDescriptor kImpulseOut[] = {Out(2, "One narrow impulse per period on a small negative offset.")};

// Sawtooth family.
constexpr TInPinDescriptor kSawIn[] = {Pitch(kPitchRate), Ampl(0)};
constexpr TInPinDescriptor kSawFmIn[] = {Pitch(kPitchHz), Freq(0), Ampl(1)};
// The first three pins equal those of Saw FM, and sync and restart phase are added behind them in
// slots 2 and 3.
constexpr TInPinDescriptor kSawSyncIn[] = {Pitch(kPitchHz), Freq(0), Ampl(1), Sync(2), Phase(3)};
// With Slp = 1 the ramp takes 2 / 2, the whole period, which is a plain sawtooth. Slp = 3 gives 2
// / 4, so the wave rises for half the period and holds for the other half.
constexpr TInPinDescriptor kSawPulseIn[] = {
    Pitch(kPitchRate),
    Ampl(0),
    PolyAudioIn("Slp", 1, "Slope", {0, 8, 0.1f, 1},
                "Steepness of the ramp: it rises over 2 / (1 + Slp) of the period and holds the rest. "
                "Typ. range: [ 0 ... 8 ]"),
};
// W is a steepness from 0 to 4 here and not the share of a period that Width describes, hence the
// separate pin.
constexpr TInPinDescriptor kBiSawIn[] = {
    Pitch(kPitchRate),
    Ampl(0),
    PolyAudioIn("W", 1, "Width", {0, 4, 0.05f, 0},
                "Steepness of the ramp; the wave is 0 where the ramp leaves -1 to 1. "
                "Typ. range: [ 0 ... 4 ]"),
};

constexpr TModuleDescriptor kSawtooth = Osc("Sawtooth", kSawIn, kSawOut, 1, 3, "Sawtooth oscillator.");
// Osc has no argument for an icon, so WithIcon is applied to the finished record.
constexpr TModuleDescriptor kSawFm =
    WithIcon(Osc("Saw FM", kSawFmIn, kSawOut, 2, 3, "Sawtooth oscillator with linear frequency modulation."), 8060);
constexpr TModuleDescriptor kSawSync =
    Osc("Saw Sync", kSawSyncIn, kSawOut, 4, 4, "Sawtooth oscillator with linear frequency modulation and hard sync.");
// Five state words although the output is in slot 2: here the output is not the last word, so the
// count cannot be read off the output table.
constexpr TModuleDescriptor kSawPulse =
    Osc("Saw Pulse", kSawPulseIn, kSawOut, 2, 5, "Sawtooth whose ramp rises faster and then holds its level.");
constexpr TModuleDescriptor kBiSaw =
    Osc("Bi-Saw", kBiSawIn, kSawOut, 2, 3, "Sawtooth whose ramp is made steeper by W, with silence between ramps.");

// Triangle and parabola families.
constexpr TInPinDescriptor kTriIn[] = {Pitch(kPitchTriPar), Ampl(0)};
// Serves both Tri FM and Par FM, as the next table serves both sync variants. A change to these
// pins reaches the triangle and the parabola alike.
constexpr TInPinDescriptor kTriFmIn[] = {Pitch(kPitchHz), Freq(0), Ampl(1)};
constexpr TInPinDescriptor kTriSyncIn[] = {Pitch(kPitchHz), Freq(0), Ampl(1), Sync(2), Phase(3)};
// This module has its own pitch handler, 36. Symmetry is an event through handler 18, not an audio
// input, so A is the only signal and signalSlots is 1.
constexpr TInPinDescriptor kTriParSymmIn[] = {
    Pitch(36),
    PolyEventIn("W", 18, "Symm", kSignalRange,
                "Symmetry: 0 gives a symmetric triangle, values towards 1 a rising sawtooth. Typ. range: [ -1 ... 1 ]"),
    Ampl(0),
};
// Both waves are outputs of one module, in neighbouring slots 2 and 3, and follow the same pitch,
// symmetry and amplitude.
constexpr TOutPinDescriptor kTriParSymmOut[] = {
    PolyAudioOut("Tri", 2, "Triangle wave of the set symmetry."),
    PolyAudioOut("Par", 3, "Parabola wave of the same symmetry."),
};
// As in Tri/Par Symm, the width is an event, here with handler 19, and takes no signal slot.
constexpr TInPinDescriptor kParPwmIn[] = {
    Pitch(kPitchRate),
    PolyEventIn("W", 19, "P-Width", kSignalRange, "Where the two parabola arcs meet. Typ. range: [ -1 ... 1 ]"),
    Ampl(0),
};

constexpr TModuleDescriptor kTriangle = Osc("Triangle", kTriIn, kTriOut, 1, 4, "Triangle oscillator.");
constexpr TModuleDescriptor kTriFm =
    Osc("Tri FM", kTriFmIn, kTriOut, 2, 4, "Triangle oscillator with linear frequency modulation.");
constexpr TModuleDescriptor kTriSync =
    Osc("Tri Sync", kTriSyncIn, kTriOut, 4, 4, "Triangle oscillator with linear frequency modulation and hard sync.");
constexpr TModuleDescriptor kTriParSymm = Osc("Tri/Par Symm", kTriParSymmIn, kTriParSymmOut, 1, 8,
                                              "Triangle and parabola oscillator with variable symmetry.");
// Differs from Triangle only in its name, texts and output table; pins, pitch handler and counts
// are the same.
constexpr TModuleDescriptor kParabol = Osc("Parabol", kTriIn, kParOut, 1, 4, "Parabola oscillator, close to a sine.");
constexpr TModuleDescriptor kParFm =
    Osc("Par FM", kTriFmIn, kParOut, 2, 4, "Parabola oscillator with linear frequency modulation.");
constexpr TModuleDescriptor kParSync =
    Osc("Par Sync", kTriSyncIn, kParOut, 4, 4, "Parabola oscillator with linear frequency modulation and hard sync.");
constexpr TModuleDescriptor kParPwm =
    Osc("Par PWM", kParPwmIn, kParOut, 1, 8, "Parabola oscillator with variable width of its two arcs.");

// Sine family.
constexpr TInPinDescriptor kSineIn[] = {Pitch(kPitchSine), Ampl(0)};
// Amplitude comes before frequency here, the reverse of the saw and triangle tables. It keeps A in
// slot 0 as in the plain Sine.
constexpr TInPinDescriptor kSineFmIn[] = {Pitch(kPitchHz), Ampl(0), Freq(1)};
constexpr TInPinDescriptor kSineSyncIn[] = {Pitch(kPitchHz), Ampl(0), Freq(1), Sync(2), Phase(3)};

// The flag chooses between the two kinds of pin. A frequency is a factor, not Hz: with pitch 69, a
// value of 2 puts the partial at 880 Hz.
constexpr TInPinDescriptor Partial(const char* label, int32_t slot, const char* name, bool frequency)
{
    return frequency ? PolyAudioIn(label, slot, name, {0, 16, 1, 1},
                                   "Frequency of the partial as a multiple of the pitch. Typ. range: [ 0 ... 16 ]")
                     : PolyAudioIn(label, slot, name, kLevelRange, "Amplitude of the partial. Typ. range: [ 0 ... 1 ]");
}
// Amplitudes take the even slots and frequencies the odd ones: partial n has A in slot 2n - 2 and
// F in slot 2n - 1, so A3 is slot 4 and F3 slot 5.
constexpr TInPinDescriptor kMultiSineIn[] = {
    Pitch(kPitchSine),
    Partial("A1", 0, "Ampl 1", false),
    Partial("F1", 1, "Freq 1", true),
    Partial("A2", 2, "Ampl 2", false),
    Partial("F2", 3, "Freq 2", true),
    Partial("A3", 4, "Ampl 3", false),
    Partial("F3", 5, "Freq 3", true),
    Partial("A4", 6, "Ampl 4", false),
    Partial("F4", 7, "Freq 4", true),
};
// The sum keeps the usual slot 2 and partial n follows in slot n + 2, up to slot 6 for S4.
constexpr TOutPinDescriptor kMultiSineOut[] = {
    Out(2, "Sum of the four partials."), PolyAudioOut("S1", 3, "Partial 1."), PolyAudioOut("S2", 4, "Partial 2."),
    PolyAudioOut("S3", 5, "Partial 3."), PolyAudioOut("S4", 6, "Partial 4."),
};

constexpr TModuleDescriptor kSine = Osc("Sine", kSineIn, kSineOut, 1, 3, "Sine oscillator.");
constexpr TModuleDescriptor kSineFm =
    Osc("Sine FM", kSineFmIn, kSineOut, 2, 3, "Sine oscillator with linear frequency modulation.");
constexpr TModuleDescriptor kSineSync =
    Osc("Sine Sync", kSineSyncIn, kSineOut, 4, 4, "Sine oscillator with linear frequency modulation and hard sync.");
// Four amplitudes and four frequencies make 8 signals, and the highest output slot, 6, makes 7
// state words.
constexpr TModuleDescriptor kMultiSine = Osc("Multi-Sine", kMultiSineIn, kMultiSineOut, 8, 7,
                                             "Four sine partials at whole-number multiples of one pitch, each with "
                                             "its own amplitude.");

// Pulse and impulse families.
constexpr TInPinDescriptor kPulseIn[] = {Pitch(kPitchRate), Ampl(0), Width(1)};
// Each larger pulse table appends to the smaller one, so A and W keep slots 0 and 1 in all three.
// Pulse 1-Ramp and Pulse 2-Ramp below do not follow this order.
constexpr TInPinDescriptor kPulseFmIn[] = {Pitch(kPitchHz), Ampl(0), Width(1), Freq(2)};
constexpr TInPinDescriptor kPulseSyncIn[] = {Pitch(kPitchHz), Ampl(0), Width(1), Freq(2), Sync(3), Phase(4)};
// F comes first here, which moves A to slot 1 and W to slot 2. The steepness starts at 1, not at 0
// as in Saw Pulse.
constexpr TInPinDescriptor kPulse1RampIn[] = {
    Pitch(kPitchHz),
    Freq(0),
    Ampl(1),
    Width(2),
    PolyAudioIn("Slp", 3, "Slope", {1, 100, 1, 10}, "Steepness of the edges. Typ. range: [ 1 ... 100 ]"),
};
// Up and Dn replace the single slope of Pulse 1-Ramp, so the module has five signals instead of
// four.
constexpr TInPinDescriptor kPulse2RampIn[] = {
    Pitch(kPitchHz),
    Freq(0),
    Ampl(1),
    Width(2),
    PolyAudioIn("Up", 3, "Up", {1, 100, 1, 10}, "Steepness of the rising ramp. Typ. range: [ 1 ... 100 ]"),
    PolyAudioIn("Dn", 4, "Down", {1, 100, 1, 10}, "Steepness of the falling ramp. Typ. range: [ 1 ... 100 ]"),
};
// The output is in slot 4, not in slot 2 as for the other pulse modules, so this module cannot
// share kPulseOut and needs 5 state words.
constexpr TOutPinDescriptor kPulse2RampOut[] = {Out(4, "Pulse wave with ramped edges.")};
constexpr TInPinDescriptor kImpulseIn[] = {Pitch(kPitchRate), Ampl(0)};
constexpr TInPinDescriptor kImpulseFmIn[] = {Pitch(kPitchHz), Freq(0), Ampl(1)};
constexpr TInPinDescriptor kImpulseSyncIn[] = {Pitch(kPitchHz), Freq(0), Ampl(1), Sync(2), Phase(3)};

constexpr TModuleDescriptor kPulse = Osc("Pulse", kPulseIn, kPulseOut, 2, 5, "Pulse oscillator with variable width.");
constexpr TModuleDescriptor kPulseFm = Osc("Pulse FM", kPulseFmIn, kPulseOut, 3, 5,
                                           "Pulse oscillator with variable width and linear frequency modulation.");
// Counts five signals, A, W, F, Snc and Ph in slots 0 to 4; the pitch event is not among them.
constexpr TModuleDescriptor kPulseSync =
    Osc("Pulse Sync", kPulseSyncIn, kPulseOut, 5, 6,
        "Pulse oscillator with variable width, linear frequency modulation and hard sync.");
constexpr TModuleDescriptor kPulse1Ramp = Osc("Pulse 1-Ramp", kPulse1RampIn, kPulseOut, 4, 3,
                                              "Pulse oscillator whose edges follow one ramp of set steepness.");
constexpr TModuleDescriptor kPulse2Ramp = Osc("Pulse 2-Ramp", kPulse2RampIn, kPulse2RampOut, 5, 5,
                                              "Pulse oscillator with separate rising and falling ramps.");
// Takes the pins of Pulse unchanged, so an edit of kPulseIn, made for either module, changes both.
constexpr TModuleDescriptor kBiPulse = Osc("Bi-Pulse", kPulseIn, kPulseOut, 2, 3,
                                           "Pulse oscillator with a positive and a negative pulse per period and "
                                           "silence between them.");
constexpr TModuleDescriptor kImpulse = Osc("Impulse", kImpulseIn, kImpulseOut, 1, 3, "Impulse oscillator.");
constexpr TModuleDescriptor kImpulseFm =
    Osc("Impulse FM", kImpulseFmIn, kImpulseOut, 2, 3, "Impulse oscillator with linear frequency modulation.");
// Pins and counts match those of Saw Sync; the two records differ in output table and texts.
constexpr TModuleDescriptor kImpulseSync = Osc("Impulse Sync", kImpulseSyncIn, kImpulseOut, 4, 4,
                                               "Impulse oscillator with linear frequency modulation and hard sync.");

// The order does not follow the declarations above, so look for a module by its id. Each record
// defined in this family has one line.
constexpr TCatalogueEntry kOscillatorEntries[] = {
    {types::kSawFm, &kSawFm},      {types::kSawSync, &kSawSync},      {types::kTriFm, &kTriFm},
    {types::kParFm, &kParFm},      {types::kPulseFm, &kPulseFm},      {types::kPulseSync, &kPulseSync},
    {types::kPulse1Ramp, &kPulse1Ramp}, {types::kPulse2Ramp, &kPulse2Ramp},   {types::kSineFm, &kSineFm},
    {types::kSawtooth, &kSawtooth},   {types::kSawPulse, &kSawPulse},     {types::kTriangle, &kTriangle},
    {types::kTriSync, &kTriSync},    {types::kParabol, &kParabol},      {types::kParSync, &kParSync},
    {types::kPulse, &kPulse},      {types::kTriParSymm, &kTriParSymm},  {types::kImpulse, &kImpulse},
    {types::kImpulseFm, &kImpulseFm}, {types::kImpulseSync, &kImpulseSync}, {types::kSine, &kSine},
    {types::kParPwm, &kParPwm},    {types::kBiPulse, &kBiPulse},     {types::kBiSaw, &kBiSaw},
    {types::kSineSync, &kSineSync},  {types::kMultiSine, &kMultiSine},
};

} // namespace

// The view refers to a constant that lives as long as the program, so callers may keep it and have
// nothing to free.
std::span<const TCatalogueEntry> OscillatorFamily() { return kOscillatorEntries; }

} // namespace qv::catalogue
