// Records of the oscillators: sawtooth, triangle, parabola, sine, pulse and
// impulse families. Pitch arrives as an event (MIDI note numbers); frequency
// modulation in Hz, amplitude and the shape controls are audio inputs.
#include "model/catalogue_data.h"

namespace qv::catalogue {
namespace {

constexpr const char* kPitchHelp = "Pitch of the oscillator in semitones (MIDI note numbers). Typ. range: [ 0 ... 127 ]";
constexpr const char* kFreqHelp = "Frequency modulation in Hz, added to the frequency given by the pitch. Typ. range: [ 0 ... 5000 ]";
constexpr const char* kAmplHelp = "Amplitude of the output. Typ. range: [ 0 ... 1 ]";

constexpr TInPinDescriptor kSawFmIn[] = {
    PolyEventIn("P", 34, "Pitch", kPitchRange, kPitchHelp),
    PolyAudioIn("F", 0, "Freq", {0, 5000, 50, 0}, kFreqHelp),
    PolyAudioIn("A", 1, "Ampl", kLevelRange, kAmplHelp),
};
constexpr TOutPinDescriptor kSawFmOut[] = {PolyAudioOut("Out", 2, "Sawtooth wave, from -A to A.")};

constexpr TModuleDescriptor kSawFm{
    .name = "Saw FM",
    .iconId = 8060,
    .inputs = kSawFmIn,
    .outputs = kSawFmOut,
    .signalSlots = 2,
    .stateWords = 3,
    .description = "Sawtooth oscillator with linear frequency modulation.",
};

constexpr TCatalogueEntry kEntries[] = {
    {kCategoryModule, 15, &kSawFm},
};

}  // namespace

std::span<const TCatalogueEntry> OscillatorFamily() { return kEntries; }

}  // namespace qv::catalogue
