// Records of the switches: panel controls that connect one of their inputs
// (two pairs for "Sw. 2x2") straight through to their output. A switch has no
// engine inputs or outputs of its own: the model follows it when it binds
// wires, so its pins name no slot. Input labels are the switch positions'
// names, which the user edits, so a file keeps them.
#include "model/catalogue/catalogue_data.h"

#include <array>

namespace qv::catalogue {
namespace {

// The pin kind also decides the value range, level for events and signal for audio, so callers
// cannot pair a kind with the wrong range.
constexpr TInPinDescriptor SwitchIn(int32_t kind, const char* label, const char* name)
{
    TInPinDescriptor p = InPin(kind, label, kNoEngineSlot, name, IsEventPin(kind) ? kLevelRange : kSignalRange,
                               "Input connected to the output while the switch selects it.");
    // Set here because each input of each switch, the pairs included, is built by this function.
    p.keepsLabel = 1;
    return p;
}

// The first n entries form a switch of n inputs.
constexpr std::array<TInPinDescriptor, 8> SwitchInputs(int32_t kind)
{
    // The arrays are local, but the string literals they point to have static storage, so the text
    // pointers remain valid after the function returns.
    constexpr const char* kLabels[] = {"1", "2", "3", "4", "5", "6", "7", "8"};
    constexpr const char* kNames[] = {"Input 1", "Input 2", "Input 3", "Input 4",
                                      "Input 5", "Input 6", "Input 7", "Input 8"};
    std::array<TInPinDescriptor, 8> pins{};
    // Entry 0 becomes "1" / "Input 1" and entry 7 "8" / "Input 8". Both name arrays must be at
    // least as long as pins; since the results are constexpr, a missing name stops the build
    // instead of reading past the end.
    for (size_t i = 0; i < pins.size(); ++i)
        pins[i] = SwitchIn(kind, kLabels[i], kNames[i]);
    return pins;
}

// One array per kind serves the switches of every size, which take its first n pins. It must live
// at namespace scope, because the records refer to these pins instead of holding their own.
constexpr auto kAudioInputs = SwitchInputs(kPinPolyAudio);
constexpr auto kEventInputs = SwitchInputs(kPinPolyEvent);

// Ordered pair by pair. The first switch position connects A1 to A and B1 to B, the second A2 to A
// and B2 to B.
constexpr TInPinDescriptor kPairInputs[] = {
    SwitchIn(kPinPolyAudio, "A1", "Input A 1"),
    SwitchIn(kPinPolyAudio, "A2", "Input A 2"),
    SwitchIn(kPinPolyAudio, "B1", "Input B 1"),
    SwitchIn(kPinPolyAudio, "B2", "Input B 2"),
};

constexpr TOutPinDescriptor kAudioOutput[] = {
    OutPin(kPinPolyAudio, "", kNoEngineSlot, "The selected input."),
};
constexpr TOutPinDescriptor kEventOutput[] = {
    OutPin(kPinPolyEvent, "", kNoEngineSlot, "The selected input."),
};
constexpr TOutPinDescriptor kPairOutputs[] = {
    OutPin(kPinPolyAudio, "A", kNoEngineSlot, "The selected input of the pair A1, A2."),
    OutPin(kPinPolyAudio, "B", kNoEngineSlot, "The selected input of the pair B1, B2."),
};

constexpr TModuleDescriptor Switch(const char* name, TInPinTable inputs, TOutPinTable outputs, const char* description)
{
    // Fields not assigned below keep the defaults of TModuleDescriptor. No state word count is
    // given, in contrast to the records made by Record, since a switch holds nothing in the
    // engine.
    TModuleDescriptor d;
    d.name = name;
    d.inputs = inputs;
    d.outputs = outputs;
    d.controlKind = kControlSwitch;
    d.monoSwitchable = 0;
    d.description = description;
    return d;
}

// For switches with two or more inputs. The one-input switches have their own text, because they
// turn a connection on and off instead of choosing between inputs.
constexpr const char* kAudioSwitchText =
    "Connects the selected audio input to the output. The switch is a panel control.";
constexpr const char* kEventSwitchText =
    "Connects the selected event input to the output. The switch is a panel control.";

// The entry table below refers to these records by index: 0 to 5 are audio switches with 1 to 6
// inputs, 6 to 11 the event ones, 12 and 13 the eight-input switches and 14 the pair. Append new
// records at the end; inserting one would silently give later types the wrong record. Audio and
// event switches share names, so a name alone does not identify a record.
constexpr TModuleDescriptor kSwitches[] = {
    Switch("Switch 1", TInPinTable(kAudioInputs).first(1), kAudioOutput,
           "Connects its audio input to the output while it is on."),
    Switch("Switch 2", TInPinTable(kAudioInputs).first(2), kAudioOutput, kAudioSwitchText),
    Switch("Switch 3", TInPinTable(kAudioInputs).first(3), kAudioOutput, kAudioSwitchText),
    Switch("Switch 4", TInPinTable(kAudioInputs).first(4), kAudioOutput, kAudioSwitchText),
    Switch("Switch 5", TInPinTable(kAudioInputs).first(5), kAudioOutput, kAudioSwitchText),
    Switch("Switch 6", TInPinTable(kAudioInputs).first(6), kAudioOutput, kAudioSwitchText),
    Switch("Switch 1", TInPinTable(kEventInputs).first(1), kEventOutput,
           "Connects its event input to the output while it is on."),
    Switch("Switch 2", TInPinTable(kEventInputs).first(2), kEventOutput, kEventSwitchText),
    Switch("Switch 3", TInPinTable(kEventInputs).first(3), kEventOutput, kEventSwitchText),
    Switch("Switch 4", TInPinTable(kEventInputs).first(4), kEventOutput, kEventSwitchText),
    Switch("Switch 5", TInPinTable(kEventInputs).first(5), kEventOutput, kEventSwitchText),
    Switch("Switch 6", TInPinTable(kEventInputs).first(6), kEventOutput, kEventSwitchText),
    Switch("Switch 8", kAudioInputs, kAudioOutput, kAudioSwitchText),
    Switch("Switch 8", kEventInputs, kEventOutput, kEventSwitchText),
    Switch("Sw. 2x2", kPairInputs, kPairOutputs,
           "Two audio switches in one: output A takes A1 or A2, output B takes B1 or B2, both by the same position."),
};

// For n from 1 to 6, the audio switch with n inputs is at index n - 1 and the event switch at n +
// 5. Event switch 3, for example, is index 8.
constexpr TCatalogueEntry kSwitchEntries[] = {
    {types::kAudioSwitch1, &kSwitches[0]},   {types::kAudioSwitch2, &kSwitches[1]},   {types::kAudioSwitch3, &kSwitches[2]},
    {types::kAudioSwitch4, &kSwitches[3]},   {types::kAudioSwitch5, &kSwitches[4]},   {types::kAudioSwitch6, &kSwitches[5]},
    {types::kEventSwitch1, &kSwitches[6]},   {types::kEventSwitch2, &kSwitches[7]},   {types::kEventSwitch3, &kSwitches[8]},
    {types::kEventSwitch4, &kSwitches[9]},   {types::kEventSwitch5, &kSwitches[10]}, {types::kEventSwitch6, &kSwitches[11]},
    {types::kAudioSwitch8, &kSwitches[12]}, {types::kEventSwitch8, &kSwitches[13]}, {types::kAudioSwitch2x2, &kSwitches[14]},
};

} // namespace

std::span<const TCatalogueEntry> SwitchFamily() { return kSwitchEntries; }

} // namespace qv::catalogue
