// Records of the step sequencers (one audio input per step) and the ramp
// oscillators (breakpoint levels as events, joined by straight ramps). Both
// keep the pitch in Hz in value slot 0 and the phase in slot 1; the ramps keep
// their levels from slot 4 and their slopes from slot 12.
#include "model/catalogue/catalogue_data.h"

namespace qv::catalogue {
namespace {

constexpr TInPinDescriptor kPitch =
    PolyEventIn("P", 34, "Pitch", kPitchRange,
                "Pitch of one whole pattern in semitones (MIDI note numbers). Typ. range: [ 0 ... 127 ]");
// A takes signal slot 0 in both families, which is why the step inputs start at slot 1 and the
// ramps need no further signal slot.
constexpr TInPinDescriptor kAmpl =
    PolyAudioIn("A", 0, "Ampl", kLevelRange, "Amplitude of the output. Typ. range: [ 0 ... 1 ]");

constexpr const char* kStepLabels[] = {"S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8"};

constexpr std::array<TInPinDescriptor, 9> StepInputs()
{
    // The array is local, but the string literals it points to have static storage, so a name
    // taken from it remains valid after the function returns.
    constexpr const char* kNames[] = {"Step 1", "Step 2", "Step 3", "Step 4", "Step 5", "Step 6", "Step 7", "Step 8"};
    std::array<TInPinDescriptor, 9> pins{};
    pins[0] = kAmpl;
    // The template pin carries slot 1 because slot 0 belongs to A; its empty label and name are
    // filled from the two tables, which must have the same length as the step count.
    auto steps =
        NumberedInputs(PolyAudioIn("", 1, "", kSignalRange, "Value output during this step. Typ. range: [ -1 ... 1 ]"),
                       kNames, kStepLabels);
    for (size_t i = 0; i < steps.size(); ++i)
        pins[i + 1] = steps[i];
    return pins;
}
constexpr auto kStepInputs = StepInputs();

// P first, then A and the steps.
template <size_t N> constexpr std::array<TInPinDescriptor, N + 2> StepSequencerInputs()
{
    std::array<TInPinDescriptor, N + 2> pins{};
    pins[0] = kPitch;
    // The bound is inclusive because A sits in front of the steps: N = 4 copies elements 0 to 4, A
    // and four steps, into pins 1 to 5. An N above 8 would read past the nine source pins, which
    // constant evaluation rejects at compile time.
    for (size_t i = 0; i <= N; ++i)
        pins[i + 1] = kStepInputs[i];
    return pins;
}
constexpr auto kStep4In = StepSequencerInputs<4>();
constexpr auto kStep5In = StepSequencerInputs<5>();
constexpr auto kStep6In = StepSequencerInputs<6>();
constexpr auto kStep8In = StepSequencerInputs<8>();

constexpr TOutPinDescriptor kStepOut[] = {PolyAudioOut("Out", 2, "The input of the current step, times A.")};
constexpr TOutPinDescriptor kRampOut[] = {PolyAudioOut("Out", 2, "Ramps through the levels, times A.")};

constexpr TModuleDescriptor StepSequencer(const char* name, TInPinTable inputs)
{
    TModuleDescriptor d;
    d.name = name;
    d.inputs = inputs;
    d.outputs = kStepOut;
    // P is an event input and takes no signal slot, so it is subtracted: 4-Step has 6 pins and 5
    // signal slots, 8-Step has 10 and 9.
    d.signalSlots = int32_t(inputs.size()) - 1;
    // Three words cover the pitch in Hz, the phase and Out at slot 2.
    d.stateWords = 3;
    d.description = "Step oscillator: each period is divided into equal steps, each outputting one of its inputs.";
    return d;
}

constexpr TModuleDescriptor kStep4 = StepSequencer("4-Step", kStep4In);
constexpr TModuleDescriptor kStep5 = StepSequencer("5-Step", kStep5In);
constexpr TModuleDescriptor kStep6 = StepSequencer("6-Step", kStep6In);
constexpr TModuleDescriptor kStep8 = StepSequencer("8-Step", kStep8In);

// Ramp oscillators: the breakpoint handlers depend on which levels are a
// type's first and last.
constexpr TInPinDescriptor Level(size_t k, int32_t handler)
{
    // The index k must stay below 8 here and in the shared label table.
    constexpr const char* kNames[] = {"Level 1", "Level 2", "Level 3", "Level 4",
                                      "Level 5", "Level 6", "Level 7", "Level 8"};
    return PolyEventIn(kStepLabels[k], handler, kNames[k], {-1, 1, 0.01f, 0},
                       "Level of this breakpoint. Typ. range: [ -1 ... 1 ]");
}
// Level 4 is the last breakpoint here and takes handler 26; in the longer types it is an inner one
// and takes 27. Level 1 has its own handler in each type, 20 to 23, while Levels 2 and 3 are inner
// everywhere and share 24 and 25.
constexpr TInPinDescriptor kRamp4In[] = {kPitch, kAmpl, Level(0, 20), Level(1, 24), Level(2, 25), Level(3, 26)};
constexpr TInPinDescriptor kRamp5In[] = {kPitch,       kAmpl,        Level(0, 21), Level(1, 24),
                                         Level(2, 25), Level(3, 27), Level(4, 28)};
constexpr TInPinDescriptor kRamp6In[] = {kPitch,       kAmpl,        Level(0, 22), Level(1, 24),
                                         Level(2, 25), Level(3, 27), Level(4, 29), Level(5, 30)};
constexpr TInPinDescriptor kRamp8In[] = {kPitch,       kAmpl,        Level(0, 23), Level(1, 24), Level(2, 25),
                                         Level(3, 27), Level(4, 29), Level(5, 31), Level(6, 32), Level(7, 33)};

constexpr TModuleDescriptor RampOscillator(const char* name, TInPinTable inputs, int32_t n)
{
    TModuleDescriptor d;
    d.name = name;
    d.inputs = inputs;
    d.outputs = kRampOut;
    d.signalSlots = 1;
    // Slopes start at slot 12 for every type because eight levels fill slots 4 to 11. One slope
    // per level follows, so 4-Ramp needs 16 words and 8-Ramp 20.
    d.stateWords = 12 + n;
    d.description = "Oscillator that joins its breakpoint levels with straight ramps, once per period.";
    return d;
}

constexpr TModuleDescriptor kRamp4 = RampOscillator("4-Ramp", kRamp4In, 4);
constexpr TModuleDescriptor kRamp5 = RampOscillator("5-Ramp", kRamp5In, 5);
constexpr TModuleDescriptor kRamp6 = RampOscillator("6-Ramp", kRamp6In, 6);
constexpr TModuleDescriptor kRamp8 = RampOscillator("8-Ramp", kRamp8In, 8);

// A new record becomes part of the family only through a row here. The rows hold addresses, so the
// records must remain namespace-scope objects.
constexpr TCatalogueEntry kSequencerEntries[] = {
    {types::kStep4, &kStep4},  {types::kStep5, &kStep5},  {types::kStep6, &kStep6},
    {types::kStep8, &kStep8},  {types::kRamp4, &kRamp4}, {types::kRamp5, &kRamp5},
    {types::kRamp6, &kRamp6}, {types::kRamp8, &kRamp8},
};

} // namespace

// The span stays valid for the whole run because the table has static storage.
std::span<const TCatalogueEntry> SequencerFamily() { return kSequencerEntries; }

} // namespace qv::catalogue
