// The module-type catalogue: one constant record per module type.
//
// Every node of the module tree has a type pair (category, number). The
// catalogue maps each pair to a `TModuleDescriptor`: the default name and
// description, the picture, the panel control kind, the sizes of the module's
// engine memory block and two pin tables that describe every input and output
// (label, kind, event-handler id or signal slot, range, step, default, help).
// Module creation copies names, kinds and ids from here; editors, panels and
// the engine read the tables through the module. The records live beside the
// module family they describe (catalogue_<family>.cpp), each family one
// constant table of types the type table (moduletypes.h) lists; the look-up
// indexes them once on first use, in slots sized by that table, and never
// changes them afterwards.
//
// Pairs without a record of their own fall on in a fixed order (see
// GetModuleDescriptor), so that an unknown ordinary module or switch number
// yields the macro record rather than nothing.
//
// This folder is the catalogue: this look-up, the shorthands the family
// tables are written with (catalogue_data.h) and one file per family; and,
// since pictures, modules and files all read records, the checked record
// reading they share (recordio.h).
#pragma once

#include "model/catalogue/moduletypes.h"

#include <cstdint>
#include <span>

namespace qv {

class TSModul;

// Pin kinds: bit 1 = event, bit 0 = poly.
enum : int32_t {
    kPinMonoAudio = 0,
    kPinPolyAudio = 1,
    kPinMonoEvent = 2,
    kPinPolyEvent = 3,
};

constexpr bool IsEventPin(int32_t kind) { return (kind & 2) != 0; }
constexpr bool IsPolyPin(int32_t kind) { return (kind & 1) != 0; }

// Panel control kinds (`TModuleDescriptor::controlKind`).
enum : int32_t {
    kControlNone = 0,
    kControlFader = 1,
    kControlButton = 2,
    kControlSwitch = 3,
    kControlLamp = 4,
    kControlMeter = 5,
    kControlGraph = 6,
    kControlXY = 7,
    kControlDisplay = 8, // sample, table or bitmap display
    kControlMacro = 9,
    kControlInstrument = 10,
    kControlDeco = 11,
    kControlText = 12,
};

// Terminals and switches have no engine input or output of their own.
constexpr int32_t kNoEngineSlot = -1;

// A module has at most this many ports of each direction.
constexpr int kMaxPinsPerDirection = 19;

// The highest event-handler id an event input may name.
constexpr int32_t kMaxEventHandlerId = 246;

struct TInPinDescriptor {
    const char* label = ""; // short label drawn at the port
    int32_t keepsLabel = 0; // 1: a port read from a file keeps its stored label
    int32_t kind = kPinPolyAudio;
    int32_t id = 0;        // audio: input-signal slot; event: handler id; -1: none
    float reserved = 0;    // carried with the record; nothing in the model reads it
    const char* name = ""; // long name, also given to a control made for the input
    float rangeMin = 0;
    float rangeMax = 1; // may lie below rangeMin
    float step = 0;     // 0 = continuous
    float defaultValue = 0;
    int32_t controlStyle = 10; // what "create a control for this input" makes
    int32_t keepsHelp = 0;     // 1: a port read from a file keeps its stored help text
    const char* help = "";
};

struct TOutPinDescriptor {
    const char* label = "";
    int32_t keepsLabel = 0;
    int32_t kind = kPinPolyAudio;
    int32_t stateIndex = 0; // value slot holding the output's current value; -1: none
    int32_t keepsHelp = 0;
    const char* help = "";
};

using TInPinTable = std::span<const TInPinDescriptor>;
using TOutPinTable = std::span<const TOutPinDescriptor>;

struct TModuleDescriptor {
    const char* name = "";
    int32_t keepsName = 1; // 1: a module read from a file keeps its stored name
    int32_t iconId = 0;    // picture in the structure window; 0 = the box shows the name
    TInPinTable inputs{};
    TOutPinTable outputs{};
    int32_t controlKind = kControlNone;
    int32_t eventOutputSlots = 0; // fan-out lists of the engine memory block
    int32_t signalSlots = 0;      // input-signal slots of the engine memory block
    int32_t stateWords = 0;       // value slots of the engine memory block
    int32_t monoOnly = 0;         // 1: created in Mono, its block has one voice
    int32_t monoSwitchable = 1;   // 1: the user may switch between mono and poly
    int32_t hasPins = 1;
    int32_t keepsDescription = 0; // 1: a module read from a file keeps its stored description
    const char* description = "";
};

// One record of a family table. Only a type the type table lists can have one, so that the
// look-up, whose index is sized by that table, files every record it is given.
struct TCatalogueEntry {
    consteval TCatalogueEntry(TModuleType type, const TModuleDescriptor* record)
        : category(type.category), number(type.number), descriptor(record)
    {
        if (!IsListedType(type))
            throw "a catalogue record for a type that moduletypes.h does not list";
    }
    TModuleType Type() const { return {category, number}; }

    int32_t category;
    int32_t number;
    const TModuleDescriptor* descriptor;
};

// The record of (category, number), or null. The module is consulted only for
// the audio port modules, whose records belong to the audio port; every port
// answers the records of AudioInDescriptor and AudioOutDescriptor, so a null
// module is accepted. Any thread; the first call builds the index.
const TModuleDescriptor* GetModuleDescriptor(int32_t category, int32_t number, const TSModul* module = nullptr);
inline const TModuleDescriptor* GetModuleDescriptor(TModuleType type, const TSModul* module = nullptr)
{
    return GetModuleDescriptor(type.category, type.number, module);
}

// The records the audio port answers for the "Audio In" and "Audio Out" modules.
const TModuleDescriptor& AudioInDescriptor();
const TModuleDescriptor& AudioOutDescriptor();

// Every record of every family table, for sweeps over the whole catalogue.
std::span<const TCatalogueEntry> AllCatalogueEntries();

} // namespace qv
