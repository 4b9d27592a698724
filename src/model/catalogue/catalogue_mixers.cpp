// Records of the mixers, amplifiers, panners and the crossfade. Levels and
// pan arrive as events and are kept as linear gains in the first value slots;
// the output follows the gains.
#include "model/catalogue/catalogue_data.h"

namespace qv::catalogue {
namespace {

// The first two numbers must agree with the range quoted in kLevelHelp. As linear gains, 0 dB is 1
// and -60 dB is 0.001.
constexpr TPinRange kDecibelRange{-60, 0, 1, 0};
constexpr const char* kLevelHelp = "Level of the input in dB; 0 dB passes it unchanged. Typ. range: [ -60 ... 0 ]";

// Mixer inputs stand in pairs: audio input k, then its level (handler 43 + k).
constexpr std::array<TInPinDescriptor, 16> MixerInputs()
{
    // These arrays are local, but their elements point to string literals, which outlive the call,
    // so the pins may keep the pointers.
    constexpr const char* kIn[] = {"In1", "In2", "In3", "In4", "In5", "In6", "In7", "In8"};
    constexpr const char* kLvl[] = {"Lvl1", "Lvl2", "Lvl3", "Lvl4", "Lvl5", "Lvl6", "Lvl7", "Lvl8"};
    constexpr const char* kInName[] = {"In 1", "In 2", "In 3", "In 4", "In 5", "In 6", "In 7", "In 8"};
    constexpr const char* kLvlName[] = {"Level 1", "Level 2", "Level 3", "Level 4",
                                        "Level 5", "Level 6", "Level 7", "Level 8"};
    std::array<TInPinDescriptor, 16> pins{};
    // For k = 2 the loop fills pins[4] with In3 on signal slot 2 and pins[5] with Lvl3 on handler
    // 45. The strict alternation is what lets Mixer cut out a smaller mixer as a prefix of the
    // table.
    for (int32_t k = 0; k < 8; ++k) {
        pins[size_t(2 * k)] = PolyAudioIn(kIn[k], k, kInName[k], kSignalRange, "Audio signal to mix.");
        pins[size_t(2 * k + 1)] = PolyEventIn(kLvl[k], 43 + k, kLvlName[k], kDecibelRange, kLevelHelp, kStyleLevel);
    }
    return pins;
}
// One table serves all mixers, so a changed text, range or handler here changes each of them.
constexpr auto kMixerInputs = MixerInputs();

// Entry n - 1 is the output of Mixer n, which follows its n gains.
constexpr std::array<TOutPinDescriptor, 8> MixerOutputs()
{
    std::array<TOutPinDescriptor, 8> pins{};
    for (int32_t n = 1; n <= 8; ++n)
        pins[size_t(n - 1)] = PolyAudioOut("Out", n, "Sum of the inputs, each at its level.");
    return pins;
}
constexpr auto kMixerOutputs = MixerOutputs();

// Mixer n: slots 0 to n - 1 the gains, slot n the output.
constexpr TModuleDescriptor Mixer(const char* name, int32_t n)
{
    // n has to lie between 1 and 8, the sizes both shared tables are built for.
    TModuleDescriptor d;
    d.name = name;
    // Two pins per channel: Mixer 3 takes the first 6, which are In1, Lvl1, In2, Lvl2, In3 and
    // Lvl3.
    d.inputs = TInPinTable(kMixerInputs).first(size_t(2 * n));
    // A view of exactly one pin. For n = 3 it is entry 2, whose output slot is 3, just behind the
    // gains in slots 0 to 2.
    d.outputs = TOutPinTable(kMixerOutputs).subspan(size_t(n - 1), 1);
    // Only the audio inputs count as signals. The levels are events whose handlers leave their
    // gains in the state words.
    d.signalSlots = n;
    // One word more than the gains, for the output: Mixer 3 needs 4 words, slots 0 to 3.
    d.stateWords = n + 1;
    d.description = "Mixes its audio inputs, each at a level in dB set by its level input.";
    return d;
}

constexpr TModuleDescriptor kMixer2 = Mixer("Mixer 2", 2);
constexpr TModuleDescriptor kMixer3 = Mixer("Mixer 3", 3);
constexpr TModuleDescriptor kMixer4 = Mixer("Mixer 4", 4);
constexpr TModuleDescriptor kMixer5 = Mixer("Mixer 5", 5);
constexpr TModuleDescriptor kMixer6 = Mixer("Mixer 6", 6);
// The largest mixer uses all 16 input pins, and its output in slot 8 makes 9 state words.
constexpr TModuleDescriptor kMixer8 = Mixer("Mixer 8", 8);

// Same layout as a mixer with one channel: level handler 43 keeps its gain in slot 0 and the
// output follows in slot 1, which gives the 2 state words below.
constexpr TInPinDescriptor kAmpIn[] = {
    PolyAudioIn("In", 0, "In", kSignalRange, "Audio signal to amplify."),
    PolyEventIn("Lvl", 43, "Level", kDecibelRange, kLevelHelp, kStyleLevel),
};
constexpr TOutPinDescriptor kAmpOut[] = {PolyAudioOut("Out", 1, "The input at the set level.")};
constexpr TModuleDescriptor kAmp{.name = "Amp",
                                 .inputs = kAmpIn,
                                 .outputs = kAmpOut,
                                 .signalSlots = 1,
                                 .stateWords = 2,
                                 .description = "Amplifies an audio signal by a level in dB."};

// Level and pan have handlers of their own, 51 and 52, instead of the mixers' 43. The level may
// also boost: 12 dB is a gain of about 4.
constexpr TInPinDescriptor kStereoAmpIn[] = {
    PolyAudioIn("In", 0, "In", kSignalRange, "Audio signal to amplify and pan."),
    PolyEventIn("Lvl", 51, "Level", {-50, 12, 1, 0}, "Level in dB. Typ. range: [ -50 ... 12 ]", kStyleLevel),
    PolyEventIn("Pan", 52, "Pan", {-1, 1, 0.02f, 0}, "Position from left (-1) to right (1). Typ. range: [ -1 ... 1 ]"),
};
// Unlike in Amp, the outputs take the first slots, 0 and 1. Stereo Pan uses this table as well, so
// a move of these slots must suit both modules.
constexpr TOutPinDescriptor kStereoAmpOut[] = {
    PolyAudioOut("L", 0, "Left channel."),
    PolyAudioOut("R", 1, "Right channel."),
};
// Level and Pan are events, so one signal slot is enough. Of the six state words, the two outputs
// use slots 0 and 1.
constexpr TModuleDescriptor kStereoAmp{
    .name = "Stereo Amp",
    .inputs = kStereoAmpIn,
    .outputs = kStereoAmpOut,
    .signalSlots = 1,
    .stateWords = 6,
    .description = "Amplifies an audio signal by a level in dB and pans it between two outputs."};

// Pan is an audio input here, so the position can move with each sample and needs no handler. It
// takes signal slot 0 and pushes In to slot 1.
constexpr TInPinDescriptor kStereoPanIn[] = {
    PolyAudioIn("Pan", 0, "Pan", kSignalRange, "Position from left (-1) to right (1). Typ. range: [ -1 ... 1 ]"),
    PolyAudioIn("In", 1, "In", kSignalRange, "Audio signal to pan."),
};
// Nothing arrives as an event, so there are no gains to keep and the two state words are just the
// outputs L and R.
constexpr TModuleDescriptor kStereoPan{
    .name = "Stereo Pan",
    .inputs = kStereoPanIn,
    .outputs = kStereoAmpOut,
    .signalSlots = 2,
    .stateWords = 2,
    .description = "Pans an audio signal between two outputs by an audio signal: -1 left, 0 centre, 1 right."};

constexpr TInPinDescriptor kCrossfadeIn[] = {
    PolyAudioIn("X", 0, "Fade", {0, 1, 0.01f, 0.5f},
                "Crossfade position: 0 gives In1, 1 gives In2. Typ. range: [ 0 ... 1 ]"),
    PolyAudioIn("In1", 1, "In 1", kSignalRange, "First audio signal."),
    PolyAudioIn("In2", 2, "In 2", kSignalRange, "Second audio signal."),
};
constexpr TOutPinDescriptor kCrossfadeOut[] = {PolyAudioOut("Out", 0, "The blend of In1 and In2.")};
// Signal slots and state words are numbered separately: X reads signal slot 0 while Out writes
// state slot 0, and the two do not collide.
constexpr TModuleDescriptor kCrossfade{
    .name = "Crossfade",
    .inputs = kCrossfadeIn,
    .outputs = kCrossfadeOut,
    .signalSlots = 3,
    .stateWords = 1,
    .description = "Blends two audio signals by an audio control: 0 gives the first, 1 the second."};

constexpr std::array<TInPinDescriptor, 9> ScannerInputs()
{
    // Labels count from 0, not from 1 as in the mixers, so that a whole value of Pos names its
    // input: 3 gives In3, and 2.25 lies between In2 and In3.
    constexpr const char* kLabels[] = {"In0", "In1", "In2", "In3", "In4", "In5", "In6", "In7"};
    constexpr const char* kNames[] = {"In 0", "In 1", "In 2", "In 3", "In 4", "In 5", "In 6", "In 7"};
    std::array<TInPinDescriptor, 9> pins{};
    pins[0] = PolyAudioIn("Pos", 0, "Position", {0, 7, 0.05f, 0},
                          "Position along the inputs: 0 gives In0, 7 gives In7, values between crossfade. "
                          "Typ. range: [ 0 ... 7 ]");
    // Pos holds index 0 and signal slot 0, so each input moves up by one: In0 is pin 1 on slot 1,
    // and In7 is pin 8 on slot 8.
    for (int32_t k = 0; k < 8; ++k)
        pins[size_t(k + 1)] = PolyAudioIn(kLabels[k], k + 1, kNames[k], kSignalRange, "Audio signal.");
    return pins;
}
constexpr auto kScannerIn = ScannerInputs();
constexpr TOutPinDescriptor kScannerOut[] = {PolyAudioOut("Out", 0, "The crossfade of the two inputs nearest to Pos.")};
constexpr TModuleDescriptor kScanner = Record("Scanner", kScannerIn, kScannerOut, 1,
                                              "Crossfades along eight inputs by a position; with a quality above 0 the "
                                              "position wraps from In7 back to In0.");

// Every record has the same type, so an id paired with the wrong record would still compile. Check
// both halves when adding a line.
constexpr TCatalogueEntry kMixerEntries[] = {
    {types::kMixer2, &kMixer2},     {types::kMixer3, &kMixer3},   {types::kCrossfade, &kCrossfade},
    {types::kMixer4, &kMixer4},     {types::kAmp, &kAmp},      {types::kStereoPan, &kStereoPan},
    {types::kMixer5, &kMixer5},    {types::kMixer6, &kMixer6},  {types::kMixer8, &kMixer8},
    {types::kStereoAmp, &kStereoAmp}, {types::kScanner, &kScanner},
};

} // namespace

std::span<const TCatalogueEntry> MixerFamily() { return kMixerEntries; }

} // namespace qv::catalogue
