// Records of the noise and random sources, which draw on a shift register
// kept in the module's engine memory block.
#include "model/catalogue/catalogue_data.h"

namespace qv::catalogue {
namespace {

constexpr TInPinDescriptor kNoiseIn[] = {
    PolyAudioIn("A", 0, "Ampl", kLevelRange, "Amplitude of the noise. Typ. range: [ 0 ... 1 ]"),
};
// The swing from peak to peak equals A: an amplitude of 0.8 gives levels of 0.4 and -0.4.
constexpr TOutPinDescriptor kNoiseOut[] = {PolyAudioOut("Out", 0, "White noise of levels +A/2 and -A/2.")};
// The single state word is the output in slot 0. The shift register does not count here because it
// lies in the engine memory block.
constexpr TModuleDescriptor kNoise{.name = "Noise",
                                   .inputs = kNoiseIn,
                                   .outputs = kNoiseOut,
                                   .signalSlots = 1,
                                   .stateWords = 1,
                                   .description = "White noise generator."};

// Pitch comes as an event through handler 34, so only A takes a signal slot. By MIDI numbering,
// pitch 69 asks for 440 new levels a second and 57 for 220.
constexpr TInPinDescriptor kRandomIn[] = {
    PolyEventIn("P", 34, "Pitch", kPitchRange,
                "Rate of new levels as a pitch in semitones (MIDI note numbers). Typ. range: [ 0 ... 127 ]"),
    PolyAudioIn("A", 0, "Ampl", kLevelRange, "Amplitude of the output. Typ. range: [ 0 ... 1 ]"),
};
constexpr TOutPinDescriptor kRandomOut[] = {
    PolyAudioOut("Out", 3, "Random level between -A and A, held for one period.")};
// The output sits in slot 3, the last of the four state words, so stateWords cannot go below 4.
constexpr TModuleDescriptor kRandom{.name = "Random",
                                    .inputs = kRandomIn,
                                    .outputs = kRandomOut,
                                    .signalSlots = 1,
                                    .stateWords = 4,
                                    .description =
                                        "Takes a new random level once per period of its pitch and holds it."};

// Both records need their line here to be part of what NoiseFamily returns.
constexpr TCatalogueEntry kNoiseEntries[] = {
    {types::kNoise, &kNoise},
    {types::kRandom, &kRandom},
};

} // namespace

std::span<const TCatalogueEntry> NoiseFamily() { return kNoiseEntries; }

} // namespace qv::catalogue
