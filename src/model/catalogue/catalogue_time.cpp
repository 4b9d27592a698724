// Records of the modules whose output depends on time or on edges of their
// input (differentiator, integrator, one-sample delay, slew limiter, sample
// and hold, peak detector, frequency dividers, quantizers) and of the
// converters that turn audio signals into events.
#include "model/catalogue/catalogue_data.h"

namespace qv::catalogue {
namespace {

// The slot is a parameter because modules with a clock or rate input in slot 0 place their signal
// in slot 1.
constexpr TInPinDescriptor SignalIn(int32_t slot, const char* help = "Audio signal.")
{
    return PolyAudioIn("In", slot, "In", kSignalRange, help);
}
// An audio signal used for its rising edges: a clock that stays above zero triggers once and must
// fall back before it can trigger again.
constexpr TInPinDescriptor Clock(const char* label, int32_t slot, const char* help)
{
    return PolyAudioIn(label, slot, "Clock", {0, 1, 1, 0}, help);
}
constexpr TOutPinDescriptor EventOut(const char* label, int32_t slot, const char* help)
{
    return PolyEventOut(label, slot, help);
}

// A converter: audio inputs in, events out, one fan-out list per event output.
constexpr TModuleDescriptor Converter(const char* name, TInPinTable inputs, TOutPinTable outputs, int32_t eventOutputs,
                                      int32_t stateWords, const char* description)
{
    // The count is of output slots, not of event pins: it must be one more than the highest slot
    // used by an event output. The Geiger module has a single event output, but in slot 2, and so
    // passes 3.
    TModuleDescriptor d = Record(name, inputs, outputs, stateWords, description);
    d.eventOutputSlots = eventOutputs;
    return d;
}

constexpr TInPinDescriptor kDiffIn[] = {SignalIn(0)};
// A ramp that rises by 0.5 within 2 ms gives 0.25. The result is in slot 1, so slot 0 of the two
// state words has no pin.
constexpr TOutPinDescriptor kDiffOut[] = {Out(1, "Change of the input per millisecond.")};
constexpr TModuleDescriptor kDifferentiator =
    Record("Differentiator", kDiffIn, kDiffOut, 2, "Outputs the rate of change of its input, per millisecond.");

// Set is an event input with a handler, so it acts once when the event arrives, and the integral
// runs on from that value.
constexpr TInPinDescriptor kIntegratorIn[] = {
    PolyEventIn("Set", 59, "Set", kSignalRange, "Sets the integral to this value."),
    SignalIn(0),
};
// A constant input of 0.5 adds 5 in 10 ms. The time unit matches that of the differentiator, so
// the two undo each other apart from the starting value.
constexpr TOutPinDescriptor kIntegratorOut[] = {Out(0, "Integral of the input over milliseconds.")};
constexpr TModuleDescriptor kIntegrator =
    Record("Integrator", kIntegratorIn, kIntegratorOut, 1, "Integrates its input over time, in milliseconds.");

constexpr TInPinDescriptor kDelayIn[] = {SignalIn(0)};
// The output reads slot 1 and not slot 0, and the record has two state words.
constexpr TOutPinDescriptor kUnitDelayOut[] = {PolyAudioOut("", 1, "The input, one sample late.")};
constexpr TModuleDescriptor kOneSample =
    SymbolName(Record("T", kDelayIn, kUnitDelayOut, 2, "Delays an audio signal by one sample."));

// Slots do not follow the pin order: the signal is the last pin but uses slot 0. With Up at 1, a
// jump of the input from 0 to 0.5 takes half a second to reach the output. Up and Dn are separate
// signals, so rise and fall can differ.
constexpr TInPinDescriptor kSlewIn[] = {
    PolyAudioIn("Up", 1, "Up", {0, 10, 0.1f, 1}, "Largest rise of the output per second. Typ. range: [ 0 ... 10 ]"),
    PolyAudioIn("Dn", 2, "Down", {0, 10, 0.1f, 1}, "Largest fall of the output per second. Typ. range: [ 0 ... 10 ]"),
    SignalIn(0),
};
constexpr TOutPinDescriptor kSlewOut[] = {Out(0, "The input, following no faster than Up and Dn allow.")};
constexpr TModuleDescriptor kSlewLimiter =
    Record("Slew Limiter", kSlewIn, kSlewOut, 1, "Limits how fast its output may rise and fall.");

constexpr TInPinDescriptor kSampleHoldIn[] = {
    Clock("C", 0, "Clock: a rise above zero samples the input."),
    SignalIn(1, "Audio signal to sample."),
};
// Slot 1 is the held value. Input changes between two clocks do not reach it.
constexpr TOutPinDescriptor kSampleHoldOut[] = {Out(1, "The input as it was at the last clock.")};
constexpr TModuleDescriptor kSampleHold = Record("Sample & H.", kSampleHoldIn, kSampleHoldOut, 2,
                                                 "Samples its input at each rising clock edge and holds it.");

// The scale is logarithmic: the time is 10^(Rel / 20) ms, so each step of 20 makes the release ten
// times longer. Rel = 40 gives 10^2 = 100 ms.
constexpr TInPinDescriptor kPeakDetectIn[] = {
    PolyEventIn("Rel", 68, "Release", {0, 80, 1, 40},
                "Release time: 0 = 1 ms, 20 = 10 ms, 40 = 100 ms, 60 = 1 s, 80 = 10 s. Typ. range: [ 0 ... 80 ]"),
    SignalIn(0),
};
// The peak follows the magnitude, so a swing to -0.8 counts as 0.8 and the output is not negative.
constexpr TOutPinDescriptor kPeakOut[] = {Out(0, "Peak of the input's magnitude, decaying by the release time.")};
constexpr TModuleDescriptor kPeakDetect = Record(
    "Peak Detect.", kPeakDetectIn, kPeakOut, 2, "Follows the peaks of its input and lets them fall by a release time.");

// C+ and C- count zero crossings, not cycles, and a simple wave crosses zero twice per cycle. With
// both at 2, one output period takes 4 crossings, that is 2 input cycles, so 440 Hz becomes 220
// Hz. Unequal counts give an asymmetrical wave: 1 and 3 keep the same period but are high for a
// quarter of it.
constexpr TInPinDescriptor kDividerIn[] = {
    PolyAudioIn("C+", 1, "Count high", {1, 32, 1, 2},
                "Zero crossings of the input during the high phase. Typ. range: [ 1 ... 32 ]"),
    PolyAudioIn("C-", 2, "Count low", {1, 32, 1, 2},
                "Zero crossings of the input during the low phase. Typ. range: [ 1 ... 32 ]"),
    PolyAudioIn("A", 3, "Ampl", kLevelRange, "Amplitude of the output. Typ. range: [ 0 ... 1 ]"),
    SignalIn(0),
};
constexpr TOutPinDescriptor kDividerOut[] = {Out(1, "Square wave between A and -A.")};
constexpr TModuleDescriptor kDivider = Record("Freq. Divider", kDividerIn, kDividerOut, 5,
                                              "Divides the frequency of its input by counting its zero crossings.");

// N and W are audio inputs with slots, while In and Rst are events with handlers. With N = 4 and W
// = 0.5 the output takes the value of one event, returns to 0 two events later and rises again
// four events after the first. As values of 0 or below do not count, the closing zeros of a gate
// signal do not disturb the division.
constexpr TInPinDescriptor kEventDividerIn[] = {
    PolyAudioIn("N", 0, "Div by", {1, 32, 1, 2},
                "One output cycle per N positive input events. Typ. range: [ 1 ... 32 ]"),
    PolyAudioIn("W", 1, "Width", {0, 1, 0.01f, 0.5f}, "Part of the cycle the output stays up. Typ. range: [ 0 ... 1 ]"),
    PolyEventIn("In", 91, "Div In", {0, 1, 1, 0}, "Events to count; values of 0 or below are ignored."),
    PolyEventIn("Rst", 92, "Div Rst", {0, 1, 1, 0}, "Ends the current cycle; the next input event starts a new one.",
                kStyleTrigger),
};
constexpr TOutPinDescriptor kEventDividerOut[] = {
    EventOut("Out", 0, "The input's value with every N-th event, 0 after N x W events.")};
// Has the same name as the audio divider above; only the type in the entry table tells them apart.
// The same holds for the two quantizers.
constexpr TModuleDescriptor kEventDivider =
    Converter("Freq. Divider", kEventDividerIn, kEventDividerOut, 1, 2,
              "Passes on every N-th positive event and returns to 0 after part of the cycle.");

// With St = 0.1, an input of 0.34 gives 0.3 and an error of -0.04. A step of 0 has to be a special
// case, because rounding to multiples of it would divide by zero.
constexpr TInPinDescriptor kQuantizerIn[] = {
    PolyAudioIn("St", 1, "Stepsize", {0, 1, 0.01f, 0.1f},
                "Distance of the steps; 0 passes the input. Typ. range: [ 0 ... 1 ]"),
    SignalIn(0),
};
constexpr TOutPinDescriptor kQuantizerOut[] = {
    Out(0, "The input rounded to the nearest step."),
    PolyAudioOut("Err", 1, "Rounding error: output minus input."),
};
constexpr TModuleDescriptor kQuantizer =
    Record("Quantizer", kQuantizerIn, kQuantizerOut, 2, "Rounds its input to whole multiples of a step size.");

// With St = 3 and Ofs = 1 the grid is 1, 4, 7 and so on. A value of 60 lies between 58 and 61 and
// becomes 61, with an error of +1. Note that Ofs uses slot 0 and St slot 1, the reverse of the pin
// order.
constexpr TInPinDescriptor kEventQuantizerIn[] = {
    PolyAudioIn("St", 1, "Stepsize", {0, 12, 1, 1},
                "Distance of the steps; 0 passes the input. Typ. range: [ 0 ... 12 ]"),
    PolyAudioIn("Ofs", 0, "Offset", {0, 12, 1, 0}, "Where the grid of steps starts. Typ. range: [ 0 ... 12 ]"),
    PolyEventIn("In", 93, "Quant.In", kPitchRange, "Event value to round."),
};
constexpr TOutPinDescriptor kEventQuantizerOut[] = {
    EventOut("Out", 0, "The input rounded to the nearest step."),
    EventOut("Err", 1, "Rounding error: output minus input."),
};
constexpr TModuleDescriptor kEventQuantizer =
    Converter("Quantizer", kEventQuantizerIn, kEventQuantizerOut, 2, 2,
              "Rounds event values to a grid of steps starting at an offset.");

// Only one event can be waiting. With Dly = 100, events at 0 ms and 50 ms give a single output at
// 150 ms: the second replaces the first, which is never sent. A stream of events closer together
// than the delay is therefore thinned out.
constexpr TInPinDescriptor kEventDelayIn[] = {
    PolyAudioIn("Dly", 0, "Delay", {0, 1000, 10, 100}, "Delay in milliseconds. Typ. range: [ 0 ... 1000 ]"),
    PolyEventIn("In", 61, "In", kSignalRange, "Event to delay; a new one replaces one still waiting."),
};
constexpr TOutPinDescriptor kEventDelayOut[] = {EventOut("Out", 0, "The input event, Dly milliseconds later.")};
constexpr TModuleDescriptor kEventDelay =
    Converter("Event Delay", kEventDelayIn, kEventDelayOut, 1, 4, "Sends each event on after a delay in milliseconds.");

// Because the rate is given as a pitch, it grows exponentially: 12 semitones more double the mean
// number of clicks per second.
constexpr TInPinDescriptor kGeigerIn[] = {
    PolyEventIn("P", 219, "Pitch", kPitchRange,
                "Mean rate of the clicks as a pitch (MIDI note numbers). Typ. range: [ 0 ... 127 ]"),
    PolyEventIn("Rnd", 220, "Random", {0, 1, 0.01f, 0},
                "Randomness: 0 fully random intervals, 1 a regular clock. Typ. range: [ 0 ... 1 ]"),
};
// Each click appears twice, as an event and as a pulse one sample long. The event output is the
// first pin but uses slot 2, and the audio pulse uses slot 1.
constexpr TOutPinDescriptor kGeigerOut[] = {
    EventOut("Out", 2, "Sends 1 at each click."),
    PolyAudioOut("Clk", 1, "1 in the sample of a click, else 0."),
};
constexpr TModuleDescriptor kGeiger =
    Converter("Geiger", kGeigerIn, kGeigerOut, 3, 5, "Clicks at random intervals around a mean rate.");

// Shared by both samplers below, which send the same kind of event and differ only in what
// triggers it: a clock edge or a steady rate.
constexpr TOutPinDescriptor kTriggerOut[] = {EventOut("Out", 0, "Sends the input's value at the trigger.")};

constexpr TInPinDescriptor kTrigIn[] = {
    Clock("C", 0, "Clock: a rise above zero sends the input."),
    SignalIn(1, "Audio signal whose value is sent."),
};
constexpr TModuleDescriptor kAToETrig = Converter(
    "A to E Trig", kTrigIn, kTriggerOut, 1, 2, "Sends the value of its input as an event at each rising clock edge.");

// F is a frequency and not an interval: at 100, one event is sent every 10 ms. It uses slot 0,
// where kTrigIn has its clock, and the signal is in slot 1 in both.
constexpr TInPinDescriptor kPermIn[] = {
    PolyAudioIn("F", 0, "Rate", {0, 1000, 10, 100}, "Events per second. Typ. range: [ 0 ... 1000 ]"),
    SignalIn(1, "Audio signal whose value is sent."),
};
constexpr TModuleDescriptor kAToEPerm =
    Converter("A to E Perm", kPermIn, kTriggerOut, 1, 2, "Sends the value of its input as events at a steady rate.");

// A counts only at the moment T rises above zero. Changes of A while the gate is open are not sent
// until it opens again.
constexpr TInPinDescriptor kGateIn[] = {
    PolyAudioIn("T", 0, "Trigger", {0, 1, 1, 0}, "The gate is on while this signal is above zero."),
    PolyAudioIn("A", 1, "Ampl", kLevelRange, "Value sent when the gate opens. Typ. range: [ 0 ... 1 ]"),
};
constexpr TOutPinDescriptor kTimeGateOut[] = {EventOut("G", 0, "Sends A when T rises above zero and 0 when it falls.")};
constexpr TModuleDescriptor kAToGate =
    Converter("A to Gate", kGateIn, kTimeGateOut, 1, 2, "Turns an audio signal into gate events.");

// The order follows neither the file nor the names; what matters is that each type is paired with
// its own record. Take care with the two dividers and the two quantizers, where a swap would
// compile and show the right name but the wrong pins.
constexpr TCatalogueEntry kTimeEntries[] = {
    {types::kQuantizer, &kQuantizer},       {types::kEventDelay, &kEventDelay},
    {types::kSlewLimiter, &kSlewLimiter},     {types::kDivider, &kDivider},
    {types::kAToETrig, &kAToETrig},        {types::kAToGate, &kAToGate},
    {types::kSampleHold, &kSampleHold},     {types::kAToEPerm, &kAToEPerm},
    {types::kDifferentiator, &kDifferentiator}, {types::kIntegrator, &kIntegrator},
    {types::kPeakDetect, &kPeakDetect},     {types::kEventDivider, &kEventDivider},
    {types::kEventQuantizer, &kEventQuantizer}, {types::kOneSample, &kOneSample},
    {types::kGeiger, &kGeiger},
};

} // namespace

// Callers get a view of the static table, not a copy, and must not depend on the order of its
// entries.
std::span<const TCatalogueEntry> TimeFamily() { return kTimeEntries; }

} // namespace qv::catalogue
