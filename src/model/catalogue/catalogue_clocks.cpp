// Records of the sample-clocked timing modules: Clock Osc, the Sequencer in
// four sizes, Timer, S and Ramp Osc. Clock Osc, the Sequencers and S always
// run with one voice.
#include "model/catalogue/catalogue_data.h"

namespace qv::catalogue {
namespace {

// Each record starts from Record, which counts the audio inputs as signal slots and assumes audio
// outputs; modifiers then change what differs. Modules that send events need their number of
// fan-out lists set on top, and those with one voice go through MonoOnly, which also takes away
// the user's choice of poly. The four Sequencer sizes are cut from one pin table built at compile
// time. ClockFamily hands out the finished entries.
constexpr TInPinDescriptor kClockIn[] = {
    MonoAudioIn("W", 0, "Width", {-1, 1, 0.02f, 0},
                "Part of the period the output stays up: -1 = 0 %, 0 = 50 %, 1 = 100 %. Typ. range: [ -1 ... 1 ]"),
    MonoAudioIn("A", 1, "Ampl", kLevelRange, "Value sent at each clock. Typ. range: [ 0 ... 1 ]"),
    MonoEventIn("F", 41, "Freq", {0, 50, 0.5f, 2}, "Clock frequency in Hz. Typ. range: [ 0 ... 50 ]"),
    MonoEventIn("Snc", 42, "Sync", kGateRange, "A positive event restarts the cycle with a clock.", kStyleTrigger),
};
constexpr TOutPinDescriptor kClockOut[] = {MonoEventOut("Out", 0, "Sends A at each clock and 0 after the width.")};
// Only W and A are audio, so Record counts two signal slots; F and Snc arrive through handlers 41
// and 42. With F at 2 Hz a period lasts 500 ms, and W at 0 keeps the output up for 250 ms of it.
constexpr TModuleDescriptor kClockOsc =
    WithEventOutputs(MonoOnly(Record("Clock Osc", kClockIn, kClockOut, 3, "Free-running event clock.")), 1);

// Sequencer: C, Rst and GA, then one input per step.
constexpr std::array<TInPinDescriptor, 19> SequencerInputs()
{
    // These arrays last only for the compile-time call, but the pins copy pointers to string
    // literals, which live as long as the program.
    constexpr const char* kLabels[] = {"S1", "S2",  "S3",  "S4",  "S5",  "S6",  "S7",  "S8",
                                       "S9", "S10", "S11", "S12", "S13", "S14", "S15", "S16"};
    constexpr const char* kNames[] = {"Step 1",  "Step 2",  "Step 3",  "Step 4",  "Step 5",  "Step 6",
                                      "Step 7",  "Step 8",  "Step 9",  "Step 10", "Step 11", "Step 12",
                                      "Step 13", "Step 14", "Step 15", "Step 16"};
    // 3 fixed inputs and 16 steps make 19, exactly kMaxPinsPerDirection, so there is no room for
    // another step or control input.
    std::array<TInPinDescriptor, 19> pins{};
    pins[0] = MonoAudioIn("C", 0, "Clock", kGateRange, "Clock: each rise above zero plays the next step.");
    pins[1] = MonoAudioIn("Rst", 1, "Reset", kGateRange, "A rise above zero makes the next step the first.");
    pins[2] = MonoAudioIn("GA", 2, "Gate", kLevelRange, "Gate value sent on G with each step. Typ. range: [ 0 ... 1 ]");
    // Step k + 1 lands on pin and signal slot k + 3: "S1" on 3, "S16" on 18. Pin index and slot
    // stay equal, so a shortened table still uses slots without a gap.
    for (int32_t k = 0; k < 16; ++k)
        pins[size_t(k + 3)] = MonoAudioIn(kLabels[k], k + 3, kNames[k], kPitchRange,
                                          "Value sent on Out when this step plays. Typ. range: [ 0 ... 127 ]");
    return pins;
}
constexpr auto kSequencerIn = SequencerInputs();
constexpr TOutPinDescriptor kSequencerOut[] = {
    MonoEventOut("Out", 0, "Value of the step that plays."),
    MonoEventOut("G", 1, "GA at each step, 0 when the clock falls."),
    MonoEventOut("Stp", 2, "Number of the step that plays, from 1."),
};
// Takes the three fixed pins and the first `steps` steps; 6 gives 9 pins and, as all are audio, 9
// signal slots. At most 16 steps fit the table. The value words stay at 6 for each size.
constexpr TModuleDescriptor Sequencer(size_t steps)
{
    TModuleDescriptor d = MonoOnly(Record("Sequencer", TInPinTable(kSequencerIn).first(steps + 3), kSequencerOut, 6,
                                          "Step sequencer clocked by an audio signal: each rising clock sends the "
                                          "next step's value, a gate and the step number."));
    // Record leaves this at 0; Out, G and Stp need one fan-out list each.
    d.eventOutputSlots = 3;
    return d;
}
constexpr TModuleDescriptor kSequencer6 = Sequencer(6);
constexpr TModuleDescriptor kSequencer8 = Sequencer(8);
constexpr TModuleDescriptor kSequencer12 = Sequencer(12);
constexpr TModuleDescriptor kSequencer16 = Sequencer(16);

constexpr TInPinDescriptor kTimerIn[] = {
    PolyEventIn("In", 94, "Timer In", kGateRange, "Each positive event measures the time since the previous one.",
                kStyleTrigger),
};
// Port order and slot order differ: F is the first port but its value is in slot 1, while T is in
// slot 0. Events 500 ms apart give T = 500 and F = 2.
constexpr TOutPinDescriptor kTimerOut[] = {
    PolyEventOut("F", 1, "Frequency of the events in Hz."),
    PolyEventOut("T", 0, "Time between the last two events in milliseconds."),
};
constexpr TModuleDescriptor kTimer =
    WithEventOutputs(Record("Timer", kTimerIn, kTimerOut, 3, "Measures the time between events."), 2);

constexpr TInPinDescriptor kSIn[] = {
    MonoEventIn("In", 104, "In", {0, 1, 0.01f, 0}, "Each event starts a ramp to its value."),
};
constexpr TOutPinDescriptor kSOut[] = {
    MonoAudioOut("Out", 0, "Ramps to each new event value within the transition time.")};
// An event input and an audio output, so both signalSlots and eventOutputSlots stay 0. SymbolName
// makes a module read from a file take the name from here.
constexpr TModuleDescriptor kS =
    SymbolName(MonoOnly(Record("S", kSIn, kSOut, 3, "Smooths event steps into audio ramps of a set transition time.")));

constexpr TInPinDescriptor kRampOscIn[] = {
    PolyAudioIn("F", 0, "Freq", {0, 5000, 10, 1}, "Frequency in Hz. Typ. range: [ 0 ... 5000 ]"),
    PolyAudioIn("A", 1, "Ampl", kLevelRange, "Amplitude of the output. Typ. range: [ 0 ... 1 ]"),
    PolyAudioIn("Snc", 2, "Sync", kSignalRange,
                "Hard sync: a rise above zero restarts the ramp at Ph. Typ. range: [ -1 ... 1 ]"),
    PolyAudioIn("Ph", 3, "Phase", {0, 1, 0.01f, 0}, "Phase the sync restarts at. Typ. range: [ 0 ... 1 ]"),
};
constexpr TOutPinDescriptor kRampOscOut[] = {PolyAudioOut("Out", 0, "Ramp from 0 to A, once per period.")};
// Four audio inputs give four signal slots, and the audio output needs no fan-out list, so plain
// Record is enough and the module stays switchable between mono and poly.
constexpr TModuleDescriptor kRampOsc =
    Record("Ramp Osc", kRampOscIn, kRampOscOut, 3, "Ramp oscillator from 0 to 1 with hard sync.");

constexpr TCatalogueEntry kClockEntries[] = {
    {types::kSequencer6, &kSequencer6},  {types::kSequencer8, &kSequencer8}, {types::kSequencer12, &kSequencer12},
    {types::kSequencer16, &kSequencer16}, {types::kTimer, &kTimer},     {types::kClockOsc, &kClockOsc},
    {types::kRampSmoother, &kS},          {types::kRampOsc, &kRampOsc},
};

} // namespace

// Exposes the table as a view, without copying; the entries point at records that live for the
// whole run.
std::span<const TCatalogueEntry> ClockFamily() { return kClockEntries; }

} // namespace qv::catalogue
