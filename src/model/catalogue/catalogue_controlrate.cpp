// Records of the modules that compute at the control rate and send events:
// LFO, Slow Random, the Event Smoother "S" and "A/E".
#include "model/catalogue/catalogue_data.h"

namespace qv::catalogue {
namespace {

// The records pair polyphonic audio inputs, read from signal slots, with polyphonic event outputs.
// EventRecord derives the signal slots from the audio inputs and the fan-out lists from the number
// of outputs, so only the value words are given by hand. ControlRateFamily hands out the table
// that ties the records to their types.
constexpr TInPinDescriptor kLfoIn[] = {
    PolyAudioIn("F", 0, "Freq", {0, 20, 0.1f, 1}, "Frequency in Hz. Typ. range: [ 0 ... 20 ]"),
    PolyAudioIn("A", 1, "Ampl", kLevelRange, "Amplitude. Typ. range: [ 0 ... 1 ]"),
    PolyAudioIn("W", 2, "Width", kSignalRange,
                "Symmetry of the waves and width of the pulse. Typ. range: [ -1 ... 1 ]"),
    PolyAudioIn("Snc", 3, "Sync", kGateRange, "A rise above zero restarts the phase at Ph."),
    PolyAudioIn("Ph", 4, "SncPhase", kSignalRange, "Phase the sync restarts at. Typ. range: [ -1 ... 1 ]"),
};
// EventRecord expects the outputs' value slots to count up from 0, as they do here.
constexpr TOutPinDescriptor kLfoOut[] = {
    PolyEventOut("Sin", 0, "Rounded wave."),
    PolyEventOut("Tri", 1, "Triangle wave."),
    PolyEventOut("Pls", 2, "Pulse wave."),
};
// Yields five signal slots and three fan-out lists. The outputs take three of the six value words.
constexpr TModuleDescriptor kLfo =
    EventRecord("LFO", kLfoIn, kLfoOut, 6, "Low-frequency oscillator sending events at the control rate.");

constexpr TInPinDescriptor kSlowRandomIn[] = {
    PolyAudioIn("F", 0, "Freq", {0, 100, 0.5f, 5},
                "Smoothing cut-off in Hz; 0 silences the output. Typ. range: [ 0 ... 100 ]"),
    PolyAudioIn("A", 1, "Ampl", kLevelRange, "Amplitude. Typ. range: [ 0 ... 1 ]"),
};
constexpr TOutPinDescriptor kSlowRandomOut[] = {PolyEventOut("Out", 0, "Smoothed random values, at the control rate.")};
constexpr TModuleDescriptor kSlowRandom =
    EventRecord("Slow Random", kSlowRandomIn, kSlowRandomOut, 3, "Smoothed random events at the control rate.");

constexpr TInPinDescriptor kSmootherIn[] = {PolyAudioIn("", 0, "In", kSignalRange, "Value to smooth.")};
constexpr TOutPinDescriptor kSmootherOut[] = {
    PolyEventOut("", 0, "The input, gliding to each new value within the transition time.")};
// Shares the name "S" with a clocked module, but that one turns events into mono audio, while this
// one takes audio and sends events. SymbolName discards a name stored in a file.
constexpr TModuleDescriptor kSmoother = SymbolName(EventRecord(
    "S", kSmootherIn, kSmootherOut, 3,
    "Event Smoother: glides to each new input value within a transition time, in events at the control rate."));

constexpr TInPinDescriptor kAToEIn[] = {PolyAudioIn("", 0, "In", kSignalRange, "Audio signal to sample.")};
constexpr TOutPinDescriptor kAToEOut[] = {PolyEventOut("", 0, "The input, sampled at the control rate.")};
// The single value word is the output's current value.
constexpr TModuleDescriptor kAToE =
    EventRecord("A/E", kAToEIn, kAToEOut, 1, "Turns an audio signal into events at the control rate.");

// The order of the entries differs from that of the records above; each entry names its own type.
constexpr TCatalogueEntry kControlRateEntries[] = {
    {types::kSmoother, &kSmoother},
    {types::kLfo, &kLfo},
    {types::kAToE, &kAToE},
    {types::kSlowRandom, &kSlowRandom},
};

} // namespace

std::span<const TCatalogueEntry> ControlRateFamily() { return kControlRateEntries; }

} // namespace qv::catalogue
