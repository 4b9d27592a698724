// Records of the envelopes: gate envelopes (a gate event starts them and sets
// their peak), trigger envelopes (a rising audio edge starts them) and ramp
// envelopes (breakpoints reached by ramps of given times). Times are given in
// a logarithmic scale: 0 = 1 ms, 20 = 10 ms, 40 = 100 ms, 60 = 1 s, 80 = 10 s.
#include "model/catalogue/catalogue_data.h"

// The time scale every time input shares, appended to its help text.
#define QV_TIME_SCALE " 0 = 1 ms, 20 = 10 ms, 40 = 100 ms, 60 = 1 s, 80 = 10 s. Typ. range: [ 0 ... 80 ]"

namespace qv::catalogue {
namespace {

// The scale grows tenfold every 20 units, so a value x stands for 10^(x/20) ms: 0 gives 1 ms, 80
// gives 10,000 ms, and the default of 20 gives 10 ms. The bounds are repeated in the text of
// QV_TIME_SCALE, so a change here needs the same change there.
constexpr TPinRange kTimeRange{0, 80, 1, 20};

// The handler is a parameter because the gate envelopes fall into two groups: those with a break
// point pass 64, the others 226. The default of 0 means gate off.
constexpr TInPinDescriptor Gate(int32_t handler)
{
    return PolyEventIn("G", handler, "Gate", {0, 1, 1, 0},
                       "Gate: a positive value starts the envelope and sets its peak, 0 starts the release.",
                       kStyleGate);
}
// The help text must arrive with the scale already attached. QV_TIME_SCALE is joined by literal
// concatenation, which works between adjacent string literals but not on a const char* parameter,
// so each caller writes the macro behind its own text.
constexpr TInPinDescriptor Time(const char* label, int32_t handler, const char* name, const char* help)
{
    return PolyEventIn(label, handler, name, kTimeRange, help);
}
// The macro begins with a space, so the joined help reads "Attack time. 0 = 1 ms, ..." without
// further punctuation.
constexpr TInPinDescriptor Attack(int32_t handler)
{
    return Time("A", handler, "Attack", "Attack time." QV_TIME_SCALE);
}
// Label and name are parameters, unlike in Attack and Release, because envelopes with a break
// point carry two decays, D1 and D2, that must be told apart.
constexpr TInPinDescriptor Decay(const char* label, int32_t handler, const char* name)
{
    return Time(label, handler, name, "Decay time." QV_TIME_SCALE);
}
constexpr TInPinDescriptor Release(int32_t handler)
{
    return Time("R", handler, "Release", "Release time." QV_TIME_SCALE);
}
// The level scales with the gate: a gate of 0.8 and the default sustain of 0.5 hold the envelope
// at 0.4.
constexpr TInPinDescriptor Sustain(int32_t handler)
{
    return PolyEventIn("S", handler, "Sustain", {0, 1, 0.01f, 0.5f},
                       "Sustain level relative to the peak. Typ. range: [ 0 ... 1 ]");
}
// Like Sustain this is a fraction of the peak, not an absolute level: a gate of 0.8 with a break
// point of 0.5 ends the first decay at 0.4.
constexpr TInPinDescriptor Break(int32_t handler)
{
    return PolyEventIn("B", handler, "Breakp.", {0, 1, 0.01f, 0.5f},
                       "Break point, relative to the peak, where the linear first decay ends. Typ. range: [ 0 ... 1 ]");
}

// Gate envelopes: one layout of 14 value slots, output in slot 0.
constexpr TOutPinDescriptor kEnvOut[] = {PolyAudioOut("Out", 0, "The envelope, from 0 to the gate's value.")};

// Every gate envelope gets the same 14 words and the same output table, whichever stages it has,
// so the variants differ only in name, pins and text. Fields not set here keep the defaults of
// TModuleDescriptor.
constexpr TModuleDescriptor GateEnvelope(const char* name, TInPinTable inputs, const char* description)
{
    TModuleDescriptor d;
    d.name = name;
    d.inputs = inputs;
    d.outputs = kEnvOut;
    d.controlKind = kControlGraph;
    d.stateWords = 14;
    d.description = description;
    return d;
}

// In this group a stage keeps its handler in every table: 226 gate, 227 attack, 228 decay, 229
// release, 230 sustain. An envelope without a stage leaves out the pin and does not renumber the
// rest.
constexpr TInPinDescriptor kArIn[] = {Gate(226), Attack(227), Release(229)};
constexpr TInPinDescriptor kDrIn[] = {Gate(226), Decay("D", 228, "Decay"), Release(229)};
constexpr TInPinDescriptor kDsrIn[] = {Gate(226), Decay("D", 228, "Decay"), Sustain(230), Release(229)};
constexpr TInPinDescriptor kAdsrIn[] = {Gate(226), Attack(227), Decay("D", 228, "Decay"), Sustain(230), Release(229)};
constexpr TInPinDescriptor kAdrIn[] = {Gate(226), Attack(227), Decay("D", 228, "Decay"), Release(229)};
// Envelopes with a break point use a second set of handlers: 64 gate, 67 attack, 72 break point,
// 71 sustain, 70 release. The decays run against the numbering, D1 on 69 and D2 on 68, so they are
// easily swapped by mistake.
constexpr TInPinDescriptor kAdbdrIn[] = {
    Gate(64), Attack(67), Decay("D1", 69, "Decay 1"), Break(72), Decay("D2", 68, "Decay 2"), Release(70)};
constexpr TInPinDescriptor kDbdrIn[] = {Gate(64), Decay("D1", 69, "Decay 1"), Break(72), Decay("D2", 68, "Decay 2"),
                                        Release(70)};
constexpr TInPinDescriptor kAdbdsrIn[] = {
    Gate(64), Attack(67), Decay("D1", 69, "Decay 1"), Break(72), Decay("D2", 68, "Decay 2"), Sustain(71), Release(70)};
constexpr TInPinDescriptor kDbdsrIn[] = {
    Gate(64), Decay("D1", 69, "Decay 1"), Break(72), Decay("D2", 68, "Decay 2"), Sustain(71), Release(70)};

constexpr TModuleDescriptor kAr =
    GateEnvelope("AR - Env", kArIn, "Envelope with attack, hold while the gate is on, and release.");
constexpr TModuleDescriptor kDr =
    GateEnvelope("DR - Env", kDrIn, "Envelope that jumps to the peak, decays, and releases at the gate's end.");
constexpr TModuleDescriptor kDsr =
    GateEnvelope("DSR - Env", kDsrIn, "Envelope that jumps to the peak and decays to a sustain level.");
constexpr TModuleDescriptor kAdsr =
    GateEnvelope("ADSR - Env", kAdsrIn, "Envelope with attack, decay, sustain and release.");
constexpr TModuleDescriptor kAdr =
    GateEnvelope("ADR - Env", kAdrIn, "Envelope with attack, decay to zero and release.");
constexpr TModuleDescriptor kAdbdr = GateEnvelope(
    "ADBDR - Env", kAdbdrIn,
    "Envelope with attack, a linear first decay to a break point, an exponential second decay and release.");
constexpr TModuleDescriptor kDbdr =
    GateEnvelope("DBDR - Env", kDbdrIn,
                 "Envelope with a linear first decay to a break point, an exponential second decay and release.");
constexpr TModuleDescriptor kAdbdsr = GateEnvelope(
    "ADBDSR-Env", kAdbdsrIn,
    "Envelope with attack, a linear first decay to a break point, a second decay to a sustain level and release.");
constexpr TModuleDescriptor kDbdsr =
    GateEnvelope("DBDSR - Env", kDbdsrIn,
                 "Envelope with a linear first decay to a break point, a second decay to a sustain level and release.");

// Trigger envelopes: a rise of Trig above zero starts them at unit height.
constexpr TInPinDescriptor kTrig =
    PolyAudioIn("Trig", 0, "Trigger", {0, 1, 1, 0}, "A rise from zero or below to above zero starts the envelope.");
// Trig and A are the two audio inputs of each trigger envelope, in slots 0 and 1, which is why
// their records state two signal slots. The time pins are event inputs and carry handler numbers
// instead.
constexpr TInPinDescriptor kTrigAmpl =
    PolyAudioIn("A", 1, "Ampl", kLevelRange, "Amplitude of the output. Typ. range: [ 0 ... 1 ]");
constexpr TInPinDescriptor Hold(int32_t handler) { return Time("H", handler, "Hold", "Hold time." QV_TIME_SCALE); }

constexpr TInPinDescriptor kHIn[] = {kTrig, kTrigAmpl, Hold(66)};
constexpr TOutPinDescriptor kHOut[] = {
    PolyEventOut("Out", 0, "Sends A at the trigger and 0 when the hold time is over.")};
// Designated initialisers must follow the order in which TModuleDescriptor declares its fields; a
// field left out keeps its default. This is the one trigger envelope whose output is an event pin,
// hence the event output slot that the other three do not ask for.
constexpr TModuleDescriptor kH{.name = "H - Env",
                               .inputs = kHIn,
                               .outputs = kHOut,
                               .controlKind = kControlGraph,
                               .eventOutputSlots = 1,
                               .signalSlots = 2,
                               .stateWords = 6,
                               .description = "Hold envelope sending events: A at the trigger, 0 after the hold time."};

constexpr TInPinDescriptor kHrIn[] = {kTrig, kTrigAmpl, Hold(66), Release(70)};
// Out is an audio pin here, read from slot 0 through the table shared with the gate envelopes, so
// no event output slot is set.
constexpr TModuleDescriptor kHr{.name = "HR - Env",
                                .inputs = kHrIn,
                                .outputs = kEnvOut,
                                .controlKind = kControlGraph,
                                .signalSlots = 2,
                                .stateWords = 7,
                                .description =
                                    "Envelope that holds 1 for the hold time after a trigger and then releases."};

// Handler 68 is also the one behind D2 of the envelopes with a break point, just as 67 and 70
// serve attack and release in both groups. A change to what such a handler does reaches both.
constexpr TInPinDescriptor kDIn[] = {kTrig, kTrigAmpl, Decay("D", 68, "Decay")};
constexpr TModuleDescriptor kD{.name = "D - Env",
                               .inputs = kDIn,
                               .outputs = kEnvOut,
                               .controlKind = kControlGraph,
                               .signalSlots = 2,
                               .stateWords = 4,
                               .description = "Envelope that jumps to 1 at a trigger and decays."};

constexpr TInPinDescriptor kAdIn[] = {kTrig, kTrigAmpl, Attack(67), Decay("D", 68, "Decay")};
constexpr TModuleDescriptor kAd{
    .name = "AD - Env",
    .inputs = kAdIn,
    .outputs = kEnvOut,
    .controlKind = kControlGraph,
    .signalSlots = 2,
    .stateWords = 8,
    .description = "Envelope that rises to 1 at a trigger and decays; a new trigger rises from the current value."};

// Ramp envelopes: ramp k has its rate in slot 4 + 2k and its level in slot
// 5 + 2k; "St" (slot 0) reports the stage.
constexpr TInPinDescriptor kRampGate =
    PolyEventIn("G", 65, "Gate", {0, 1, 1, 0},
                "Gate: a positive value starts the first ramp and sets the peak, 0 releases.", kStyleGate);
// Number 78 sits between the two runs that RampEnvelopeInputs hands out: times take 73 to 77 and
// levels 79 to 83 when all five timed ramps are present. A sixth would collide with it.
constexpr TInPinDescriptor kRampRelease = Time("TR", 78, "RelTime", "Release time." QV_TIME_SCALE);

// G, then for ramp k = 1 to n - 1 its time (handler 72 + k) and the level it
// ends at (handler 78 + k; the last one is the sustain level), then TR.
template <size_t N> constexpr std::array<TInPinDescriptor, N> RampEnvelopeInputs()
{
    constexpr const char* kTimeLabels[] = {"T1", "T2", "T3", "T4", "T5"};
    constexpr const char* kTimeNames[] = {"Time 1", "Time 2", "Time 3", "Time 4", "Time 5"};
    // One entry fewer than the times, because the last ramp's level is labelled LS instead.
    constexpr const char* kLevelLabels[] = {"L1", "L2", "L3", "L4"};
    constexpr const char* kLevelNames[] = {"Level 1", "Level 2", "Level 3", "Level 4"};
    // N counts the gate, the release and two pins per timed ramp, so 8 pins give 3 ramps, 10 give
    // 4 and 12 give 5. N must be even: with 9 the loop would still fill 3 ramps and leave pin 7
    // blank.
    constexpr int32_t ramps = int32_t(N / 2) - 1;
    std::array<TInPinDescriptor, N> pins{};
    pins[0] = kRampGate;
    for (int32_t k = 0; k < ramps; ++k) {
        // Times take the odd positions. With N = 8, k = 0 puts T1 in pin 1 on handler 73, and k =
        // 2 puts T3 in pin 5 on handler 75.
        pins[size_t(1 + 2 * k)] = Time(kTimeLabels[k], 73 + k, kTimeNames[k], "Time of this ramp." QV_TIME_SCALE);
        // The last ramp's level becomes LS, whose handler therefore moves with the ramp count: 81,
        // 82 or 83 for 3, 4 or 5 ramps. The test also keeps the label lookup in bounds, as k = 4
        // would read past the four level labels.
        pins[size_t(2 + 2 * k)] =
            k + 1 < ramps ? PolyEventIn(kLevelLabels[k], 79 + k, kLevelNames[k], {0, 1, 0.01f, 0.5f},
                                        "Level this ramp ends at, relative to the peak. Typ. range: [ 0 ... 1 ]")
                          : PolyEventIn("LS", 79 + k, "SustLevel", {0, 1, 0.01f, 0.5f},
                                        "Sustain level, relative to the peak. Typ. range: [ 0 ... 1 ]");
    }
    // This lands directly behind the last level: for N = 8 the loop ends at pin 6 and the release
    // takes pin 7.
    pins[N - 1] = kRampRelease;
    return pins;
}
// The number in a module's name counts the release as a ramp, so the 4-Ramp envelope has three
// timed ramps plus TR and needs 2 x 4 = 8 pins.
constexpr auto kRampEnv4In = RampEnvelopeInputs<8>();
constexpr auto kRampEnv5In = RampEnvelopeInputs<10>();
constexpr auto kRampEnv6In = RampEnvelopeInputs<12>();
constexpr TOutPinDescriptor kRampEnvOut[] = {
    PolyEventOut("St", 0, "Stage: 1 and up the ramps, the last number sustain, -1 release, 0 finished."),
    PolyAudioOut("Out", 1, "The envelope."),
};

// The word count must grow with the ramps, two words for each: n ramps need 4 + 2n, giving 12, 14
// and 16. One event output slot is set for St, which occupies slot 0 and moves the audio output to
// slot 1.
constexpr TModuleDescriptor RampEnvelope(const char* name, TInPinTable inputs, int32_t stateWords)
{
    TModuleDescriptor d;
    d.name = name;
    d.inputs = inputs;
    d.outputs = kRampEnvOut;
    d.controlKind = kControlGraph;
    d.eventOutputSlots = 1;
    d.stateWords = stateWords;
    d.description = "Envelope of straight ramps, each reaching its level in its own time; holds the sustain level "
                    "while the gate is on and ramps to 0 on release.";
    return d;
}

constexpr TModuleDescriptor kRampEnv4 = RampEnvelope("4-Ramp - Env", kRampEnv4In, 12);
constexpr TModuleDescriptor kRampEnv5 = RampEnvelope("5-Ramp - Env", kRampEnv5In, 14);
constexpr TModuleDescriptor kRampEnv6 = RampEnvelope("6-Ramp - Env", kRampEnv6In, 16);

// A record is handed out by EnvelopeFamily only if it has a row here, which ties a type number to
// the address of its record.
constexpr TCatalogueEntry kEnvelopeEntries[] = {
    {types::kHEnv, &kH},         {types::kHrEnv, &kHr},        {types::kArEnv, &kAr},
    {types::kDEnv, &kD},         {types::kDrEnv, &kDr},        {types::kDsrEnv, &kDsr},
    {types::kAdsrEnv, &kAdsr},      {types::kAdbdrEnv, &kAdbdr},     {types::kDbdrEnv, &kDbdr},
    {types::kAdbdsrEnv, &kAdbdsr},    {types::kAdEnv, &kAd},       {types::kRampEnv4, &kRampEnv4},
    {types::kRampEnv5, &kRampEnv5}, {types::kRampEnv6, &kRampEnv6}, {types::kDbdsrEnv, &kDbdsr},
    {types::kAdrEnv, &kAdr},
};

} // namespace

// The span views a constexpr array of static storage duration, so it and the record pointers in it
// stay valid for the whole run.
std::span<const TCatalogueEntry> EnvelopeFamily() { return kEnvelopeEntries; }

} // namespace qv::catalogue

#undef QV_TIME_SCALE
