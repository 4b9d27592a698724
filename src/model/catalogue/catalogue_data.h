// Shorthands for writing the catalogue's family tables, and the list of
// families the look-up indexes. Only the catalogue's own files include this.
#pragma once

#include "model/catalogue/catalogue.h"

#include <array>

namespace qv::catalogue {

// What the structure editor makes for an input when asked for a control:
// a fader (the default), a button in trigger, gate or toggle mode, or a
// level fader.
enum : int32_t {
    kStyleTrigger = 3,
    kStyleGate = 4,
    kStyleToggle = 5,
    kStyleFader = 10,
    kStyleLevel = 20,
};

// Typical range, step and default of an input.
struct TPinRange {
    float min = 0;
    float max = 1;
    float step = 0;
    float def = 0;
};

constexpr TInPinDescriptor InPin(int32_t kind, const char* label, int32_t id, const char* name, TPinRange r,
                                 const char* help, int32_t style = kStyleFader)
{
    TInPinDescriptor p;
    p.label = label;
    p.kind = kind;
    p.id = id;
    p.name = name;
    p.rangeMin = r.min;
    p.rangeMax = r.max;
    p.step = r.step;
    p.defaultValue = r.def;
    p.controlStyle = style;
    p.help = help;
    return p;
}

constexpr TInPinDescriptor PolyAudioIn(const char* label, int32_t slot, const char* name, TPinRange r, const char* help,
                                       int32_t style = 10)
{
    return InPin(kPinPolyAudio, label, slot, name, r, help, style);
}
constexpr TInPinDescriptor MonoAudioIn(const char* label, int32_t slot, const char* name, TPinRange r, const char* help,
                                       int32_t style = 10)
{
    return InPin(kPinMonoAudio, label, slot, name, r, help, style);
}
constexpr TInPinDescriptor PolyEventIn(const char* label, int32_t handler, const char* name, TPinRange r,
                                       const char* help, int32_t style = kStyleFader)
{
    return InPin(kPinPolyEvent, label, handler, name, r, help, style);
}
constexpr TInPinDescriptor MonoEventIn(const char* label, int32_t handler, const char* name, TPinRange r,
                                       const char* help, int32_t style = kStyleFader)
{
    return InPin(kPinMonoEvent, label, handler, name, r, help, style);
}

constexpr TOutPinDescriptor OutPin(int32_t kind, const char* label, int32_t slot, const char* help)
{
    TOutPinDescriptor p;
    p.label = label;
    p.kind = kind;
    p.stateIndex = slot;
    p.help = help;
    return p;
}
constexpr TOutPinDescriptor PolyAudioOut(const char* label, int32_t slot, const char* help)
{
    return OutPin(kPinPolyAudio, label, slot, help);
}
// The usual polyphonic audio output, labelled "Out".
constexpr TOutPinDescriptor Out(int32_t slot, const char* help) { return PolyAudioOut("Out", slot, help); }
constexpr TOutPinDescriptor MonoAudioOut(const char* label, int32_t slot, const char* help)
{
    return OutPin(kPinMonoAudio, label, slot, help);
}
constexpr TOutPinDescriptor PolyEventOut(const char* label, int32_t slot, const char* help)
{
    return OutPin(kPinPolyEvent, label, slot, help);
}
constexpr TOutPinDescriptor MonoEventOut(const char* label, int32_t slot, const char* help)
{
    return OutPin(kPinMonoEvent, label, slot, help);
}

// Inputs like `first`, one per name, whose ids count up from first's; labels
// come from `labels` when given, else stay first's.
template <size_t N>
constexpr std::array<TInPinDescriptor, N> NumberedInputs(TInPinDescriptor first, const char* const (&names)[N],
                                                         const char* const* labels = nullptr)
{
    std::array<TInPinDescriptor, N> pins{};
    for (size_t i = 0; i < N; ++i) {
        pins[i] = first;
        pins[i].name = names[i];
        pins[i].id = first.id + int32_t(i);
        if (labels)
            pins[i].label = labels[i];
    }
    return pins;
}

constexpr int32_t AudioInputCount(TInPinTable pins)
{
    int32_t n = 0;
    for (const TInPinDescriptor& p : pins)
        n += IsEventPin(p.kind) ? 0 : 1;
    return n;
}

// A record whose audio inputs take one signal slot each and whose outputs
// are audio only; the other fields keep their defaults.
constexpr TModuleDescriptor Record(const char* name, TInPinTable inputs, TOutPinTable outputs, int32_t stateWords,
                                   const char* description)
{
    TModuleDescriptor d;
    d.name = name;
    d.inputs = inputs;
    d.outputs = outputs;
    d.signalSlots = AudioInputCount(inputs);
    d.stateWords = stateWords;
    d.description = description;
    return d;
}

// A record whose outputs are events (one fan-out list each, numbered like
// the outputs' value slots from 0).
constexpr TModuleDescriptor EventRecord(const char* name, TInPinTable inputs, TOutPinTable outputs, int32_t stateWords,
                                        const char* description)
{
    TModuleDescriptor d = Record(name, inputs, outputs, stateWords, description);
    d.eventOutputSlots = int32_t(outputs.size());
    return d;
}

// Modifiers for the fields a family sets apart from Record's defaults.
constexpr TModuleDescriptor MonoOnly(TModuleDescriptor d)
{
    d.monoOnly = 1;
    d.monoSwitchable = 0;
    return d;
}
constexpr TModuleDescriptor WithEventOutputs(TModuleDescriptor d, int32_t slots)
{
    d.eventOutputSlots = slots;
    return d;
}
constexpr TModuleDescriptor WithControl(TModuleDescriptor d, int32_t controlKind)
{
    d.controlKind = controlKind;
    return d;
}
constexpr TModuleDescriptor WithIcon(TModuleDescriptor d, int32_t iconId)
{
    d.iconId = iconId;
    return d;
}
// Symbol modules always take their name from the catalogue.
constexpr TModuleDescriptor SymbolName(TModuleDescriptor d)
{
    d.keepsName = 0;
    return d;
}
constexpr TInPinDescriptor WithReserved(TInPinDescriptor p, float value)
{
    p.reserved = value;
    return p;
}

// Common ranges.
constexpr TPinRange kPitchRange{0, 127, 1, 60};
constexpr TPinRange kLevelRange{0, 1, 0.01f, 1};
constexpr TPinRange kSignalRange{-1, 1, 0.02f, 0};
constexpr TPinRange kGateRange{0, 1, 1, 0};

// The family tables, one per file.
std::span<const TCatalogueEntry> ArithmeticFamily();
std::span<const TCatalogueEntry> MixerFamily();
std::span<const TCatalogueEntry> OscillatorFamily();
std::span<const TCatalogueEntry> SequencerFamily();
std::span<const TCatalogueEntry> NoiseFamily();
std::span<const TCatalogueEntry> EnvelopeFamily();
std::span<const TCatalogueEntry> FilterFamily();
std::span<const TCatalogueEntry> TimeFamily();
std::span<const TCatalogueEntry> ShaperFamily();
std::span<const TCatalogueEntry> EventFamily();
std::span<const TCatalogueEntry> RoutingFamily();
std::span<const TCatalogueEntry> ClockFamily();
std::span<const TCatalogueEntry> DisplayFamily();
std::span<const TCatalogueEntry> TableFamily();
std::span<const TCatalogueEntry> MidiOutFamily();
std::span<const TCatalogueEntry> ControlRateFamily();
std::span<const TCatalogueEntry> SamplingFamily();
std::span<const TCatalogueEntry> SourceFamily();
std::span<const TCatalogueEntry> PortFamily();
std::span<const TCatalogueEntry> SwitchFamily();

} // namespace qv::catalogue
