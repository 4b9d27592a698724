// Records of the filters, equalisers, ladder and Mirelo filters. Two
// generations stand side by side: types with a linear cutoff input F (Hz,
// added every sample to the frequency of P) and types whose coefficients are
// computed once per event from P and Res alone. Outputs read the value slot
// that the kernel writes them to.
#include "model/catalogue/catalogue_data.h"

namespace qv::catalogue {
namespace {

// Twelve semitones double the frequency, so P stands for 440 x 2^((P - 69) / 12) Hz: 81 is 880 Hz
// and the default of 64 about 330 Hz. The handler is passed in because the filter kinds and
// generations do not share one.
constexpr TInPinDescriptor Cutoff(int32_t handler)
{
    return PolyEventIn(
        "P", handler, "P Cutoff", {0, 127, 1, 64},
        "Cutoff frequency as a pitch in semitones (MIDI note numbers); 69 is 440 Hz. Typ. range: [ 0 ... 127 ]");
}
// The sum is formed in Hz, not in semitones, so the same F moves a low cutoff further in pitch:
// 440 Hz added at P = 69 is a full octave, at P = 81 only about seven semitones.
constexpr TInPinDescriptor kCutoffFm =
    PolyAudioIn("F", 1, "F Cutoff", {0, 5000, 50, 0},
                "Cutoff modulation in Hz, added to the frequency of P. Typ. range: [ 0 ... 5000 ]");
constexpr TInPinDescriptor Reson(int32_t handler)
{
    return PolyEventIn("Res", handler, "Reson", {0, 1, 0.01f, 0},
                       "Resonance: 0 none, 1 the strongest. Typ. range: [ 0 ... 1 ]");
}
// In stands last in the pin tables yet has signal slot 0, and F has slot 1. The slot, not the
// position in the table, ties a pin to its signal.
constexpr TInPinDescriptor kIn = PolyAudioIn("In", 0, "In", kSignalRange, "Audio signal to filter.");

// Shared by all records of this family; it adds the graph control to what Record sets. The state
// word count must exceed the highest slot named in the output table.
constexpr TModuleDescriptor Filter(const char* name, TInPinTable inputs, TOutPinTable outputs, int32_t stateWords,
                                   const char* description)
{
    TModuleDescriptor d = Record(name, inputs, outputs, stateWords, description);
    d.controlKind = kControlGraph;
    return d;
}

// The label can be changed without touching the slot: the four-pole filters show the first
// section's output as HP2, still read from slot 1.
constexpr TOutPinDescriptor HP(int32_t slot, const char* label = "HP")
{
    return PolyAudioOut(label, slot, "High-pass output.");
}
constexpr TOutPinDescriptor BP(int32_t slot, const char* label = "BP")
{
    return PolyAudioOut(label, slot, "Band-pass output.");
}
constexpr TOutPinDescriptor LP(int32_t slot, const char* label = "LP")
{
    return PolyAudioOut(label, slot, "Low-pass output.");
}

// 1-Pole.
constexpr TInPinDescriptor k1PoleIn[] = {Cutoff(39), kIn};
// Handler 34 serves the cutoff of the types with F, except for the ladder and Mirelo filters. The
// types without F use 39, 57 or 40 depending on the filter.
constexpr TInPinDescriptor k1PoleFIn[] = {Cutoff(34), kCutoffFm, kIn};
constexpr TOutPinDescriptor k1PoleOut[] = {HP(1), LP(2)};

// 2-Pole and notch: HP, BP, LP in slots 1 to 3; the notch after the state.
constexpr TInPinDescriptor kTableIn[] = {Cutoff(57), Reson(58), kIn};
// Cutoff and resonance handlers change together between the generations: 57 and 58 without F, 34
// and 53 with it. Mixing the pairs would join pins of different kernels.
constexpr TInPinDescriptor kLinearIn[] = {Cutoff(34), kCutoffFm, Reson(53), kIn};
constexpr TOutPinDescriptor k2PoleOut[] = {HP(1), BP(2), LP(3)};
// The notch value follows the block of the plain two-pole filter. That block is 9 words without F,
// so N sits in slot 9 and the notch record needs 10.
constexpr TOutPinDescriptor kNotchOut[] = {HP(1), BP(2), LP(3), PolyAudioOut("N", 9, "Notch output.")};
// With F the two-pole block is only 6 words, which puts N in slot 6 and makes the record 7 words
// long.
constexpr TOutPinDescriptor kNotchFOut[] = {HP(1), BP(2), LP(3), PolyAudioOut("N", 6, "Notch output.")};

// 4-Pole: the first section's outputs in slots 1 to 3, the second's after the state.
constexpr TOutPinDescriptor k4PoleOut[] = {
    HP(1, "HP2"),
    BP(2, "BP2"),
    LP(3, "LP2"),
    PolyAudioOut("BP4", 9, "Band-pass of both sections."),
    PolyAudioOut("BL4", 10, "Band-pass of the first, low-pass of the second section."),
    PolyAudioOut("LP4", 11, "Four-pole low-pass output.")};
// The second section starts right behind a state of 6 words here, at slots 6 to 8, against 9 to 11
// in the table without F. Using the wrong table would read slots outside the 9 words of k4PoleF.
constexpr TOutPinDescriptor k4PoleFOut[] = {
    HP(1, "HP2"),
    BP(2, "BP2"),
    LP(3, "LP2"),
    PolyAudioOut("BP4", 6, "Band-pass of both sections."),
    PolyAudioOut("BL4", 7, "Band-pass of the first, low-pass of the second section."),
    PolyAudioOut("LP4", 8, "Four-pole low-pass output.")};
// The first three outputs equal those of the low-pass version; the others tap the second section,
// which here is fed by the first's high-pass.
constexpr TOutPinDescriptor k4PoleHpOut[] = {
    HP(1, "HP2"),
    BP(2, "BP2"),
    LP(3, "LP2"),
    PolyAudioOut("HP4", 9, "Four-pole high-pass output."),
    PolyAudioOut("BH4", 10, "High-pass of the first, band-pass of the second section."),
    PolyAudioOut("BP4", 11, "Band-pass of the second section on the first's high-pass.")};
constexpr TOutPinDescriptor k4PoleHpFOut[] = {
    HP(1, "HP2"),
    BP(2, "BP2"),
    LP(3, "LP2"),
    PolyAudioOut("HP4", 6, "Four-pole high-pass output."),
    PolyAudioOut("BH4", 7, "High-pass of the first, band-pass of the second section."),
    PolyAudioOut("BP4", 8, "Band-pass of the second section on the first's high-pass.")};

constexpr const char* k1PoleText = "One-pole filter with high-pass and low-pass outputs.";
constexpr const char* k2PoleText =
    "Resonant two-pole state-variable filter with high-pass, band-pass and low-pass outputs.";
constexpr const char* kNotchText =
    "Resonant two-pole filter with a notch output besides high-pass, band-pass and low-pass.";
constexpr const char* k4PoleText = "Resonant four-pole low-pass filter made of two state-variable sections in series.";
constexpr const char* k4PoleHpText =
    "Resonant four-pole high-pass filter made of two state-variable sections in series.";

constexpr TModuleDescriptor k1Pole = Filter("1-Pole Filter", k1PoleIn, k1PoleOut, 3, k1PoleText);
// Both generations carry the same name and text. They differ in their type number, their pins and,
// for the resonant filters, in state size and output slots, so a changed record usually has a twin
// to check.
constexpr TModuleDescriptor k1PoleF = Filter("1-Pole Filter", k1PoleFIn, k1PoleOut, 3, k1PoleText);
constexpr TModuleDescriptor k2Pole = Filter("2-Pole Filter", kTableIn, k2PoleOut, 9, k2PoleText);
constexpr TModuleDescriptor k2PoleF = Filter("2-Pole Filter", kLinearIn, k2PoleOut, 6, k2PoleText);
constexpr TModuleDescriptor kNotch = Filter("2-Pole Notch", kTableIn, kNotchOut, 10, kNotchText);
constexpr TModuleDescriptor kNotchF = Filter("2-Pole Notch", kLinearIn, kNotchFOut, 7, kNotchText);
constexpr TModuleDescriptor k4Pole = Filter("4-Pole Filter", kTableIn, k4PoleOut, 12, k4PoleText);
constexpr TModuleDescriptor k4PoleF = Filter("4-Pole Filter", kLinearIn, k4PoleFOut, 9, k4PoleText);
constexpr TModuleDescriptor k4PoleHp = Filter("4-Pole HP", kTableIn, k4PoleHpOut, 12, k4PoleHpText);
constexpr TModuleDescriptor k4PoleHpF = Filter("4-Pole HP", kLinearIn, k4PoleHpFOut, 9, k4PoleHpText);

// Equalisers: B is the boost (or cut) in dB.
constexpr TInPinDescriptor Boost(int32_t handler)
{
    // In amplitude, 6 dB is about a factor of 2 and the limit of 24 dB about 16; the default of 0
    // neither boosts nor cuts. The handler depends on the equaliser, 54 peak, 55 high shelf, 56
    // low shelf, and is the same with and without F.
    return PolyEventIn("B", handler, "Boost", {-24, 24, 0.5f, 0},
                       "Boost (positive) or cut (negative) in dB. Typ. range: [ -24 ... 24 ]");
}
constexpr TInPinDescriptor kPeakIn[] = {Cutoff(57), Reson(58), Boost(54), kIn};
constexpr TInPinDescriptor kPeakFIn[] = {Cutoff(34), kCutoffFm, Reson(53), Boost(54), kIn};
constexpr TInPinDescriptor kHiShelfIn[] = {Cutoff(40), Boost(55), kIn};
constexpr TInPinDescriptor kHiShelfFIn[] = {Cutoff(34), kCutoffFm, Boost(55), kIn};
constexpr TInPinDescriptor kLoShelfIn[] = {Cutoff(40), Boost(56), kIn};
constexpr TInPinDescriptor kLoShelfFIn[] = {Cutoff(34), kCutoffFm, Boost(56), kIn};
// Like the notch, the peak equaliser writes its result behind the filter state, so the slot
// depends on the generation: 9 without F and 6 with it.
constexpr TOutPinDescriptor kEqOut9[] = {PolyAudioOut("Out", 9, "The equalised signal.")};
constexpr TOutPinDescriptor kEqOut6[] = {PolyAudioOut("Out", 6, "The equalised signal.")};
constexpr TOutPinDescriptor kEqOut3[] = {PolyAudioOut("Out", 3, "The equalised signal.")};
constexpr TOutPinDescriptor kEqOut2[] = {PolyAudioOut("Out", 2, "The equalised signal.")};

constexpr const char* kPeakText = "Boosts or cuts a band around the centre frequency; Res narrows the band.";
constexpr const char* kHiShelfText = "Boosts or cuts the frequencies above the transition frequency.";
constexpr const char* kLoShelfText = "Boosts or cuts the frequencies below the transition frequency.";

constexpr TModuleDescriptor kPeak = Filter("Peak EQ", kPeakIn, kEqOut9, 10, kPeakText);
constexpr TModuleDescriptor kPeakF = Filter("Peak EQ", kPeakFIn, kEqOut6, 7, kPeakText);
// Unlike the peak equaliser, the shelves have the same layout in both generations: 7 words, with
// the result in slot 3 for the high shelf and slot 2 for the low one.
constexpr TModuleDescriptor kHiShelf = Filter("Hi Shelf EQ", kHiShelfIn, kEqOut3, 7, kHiShelfText);
constexpr TModuleDescriptor kHiShelfF = Filter("Hi Shelf EQ", kHiShelfFIn, kEqOut3, 7, kHiShelfText);
constexpr TModuleDescriptor kLoShelf = Filter("Lo Shelf EQ", kLoShelfIn, kEqOut2, 7, kLoShelfText);
constexpr TModuleDescriptor kLoShelfF = Filter("Lo Shelf EQ", kLoShelfFIn, kEqOut2, 7, kLoShelfText);

// Ladder and Mirelo filters.
constexpr TInPinDescriptor kLadderIn[] = {Cutoff(222), Reson(223), kIn};
// Only the cutoff handler differs from the table without F; resonance stays on 223 and both
// records share one output table and state size.
constexpr TInPinDescriptor kLadderFIn[] = {Cutoff(232), kCutoffFm, Reson(223), kIn};
// Listed by number of poles, not by slot: LP4 is read from slot 5, while LP1 to LP3 lie in 10 to
// 12. Slot 12 is the last of the 13 words.
constexpr TOutPinDescriptor kLadderOut[] = {
    PolyAudioOut("LP1", 10, "One-pole low-pass output."),
    PolyAudioOut("LP2", 11, "Two-pole low-pass output."),
    PolyAudioOut("LP3", 12, "Three-pole low-pass output."),
    PolyAudioOut("LP4", 5, "Four-pole low-pass output."),
};
// This filter exists only with the F input and has cutoff and resonance handlers of its own.
constexpr TInPinDescriptor kMireloIn[] = {Cutoff(233), kCutoffFm, Reson(234), kIn};
constexpr TOutPinDescriptor kMireloOut[] = {PolyAudioOut("Out", 6, "Four-pole low-pass output.")};

constexpr const char* kLadderText = "Four-pole ladder low-pass filter with strong resonance. With the distortion "
                                    "option it clips softly and oscillates on its own above Res 1.";

constexpr TModuleDescriptor kLadder = Filter("Ladder Filter", kLadderIn, kLadderOut, 13, kLadderText);
constexpr TModuleDescriptor kLadderF = Filter("Ladder Filter", kLadderFIn, kLadderOut, 13, kLadderText);
constexpr TModuleDescriptor kMirelo = Filter("Mirelo Filter", kMireloIn, kMireloOut, 13,
                                             "Four-pole low-pass filter of two state-variable sections with a "
                                             "softly clipped feedback path.");

// Types with and without F each have a row, since a type number leads to exactly one pin table and
// state layout.
constexpr TCatalogueEntry kFilterEntries[] = {
    {types::k1PoleF, &k1PoleF},   {types::k2PoleF, &k2PoleF},    {types::k4PoleF, &k4PoleF},
    {types::kPeakF, &kPeakF},    {types::kHiShelfF, &kHiShelfF},  {types::kLoShelfF, &kLoShelfF},
    {types::kNotchF, &kNotchF},   {types::k4PoleHpF, &k4PoleHpF}, {types::k4Pole, &k4Pole},
    {types::k4PoleHp, &k4PoleHp}, {types::k1Pole, &k1Pole},    {types::k2Pole, &k2Pole},
    {types::kNotch, &kNotch},   {types::kPeak, &kPeak},     {types::kHiShelf, &kHiShelf},
    {types::kLoShelf, &kLoShelf}, {types::kLadder, &kLadder},   {types::kLadderF, &kLadderF},
    {types::kMirelo, &kMirelo},
};

} // namespace

// The table and the records it points to are constants with static storage duration, so callers
// may keep the span.
std::span<const TCatalogueEntry> FilterFamily() { return kFilterEntries; }

} // namespace qv::catalogue
