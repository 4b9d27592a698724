#pragma once
// The binary interface between the plug-in and the program that hosts it, as this system defines
// it: plain C records and function pointers, no header of any other party.
//
// The host loads the plug-in's shared library, finds its one export `main` and calls it with its
// own callback (THostCallback). `main` answers the effect's descriptor record (TEffectRecord) or
// null. From then on the host talks to the effect through the record: the dispatcher for every
// operation by opcode (TEffectOpcode), and three direct calls for the audio thread (process,
// processReplacing, setParameter). The effect talks back through the callback (THostOpcode).
//
// Threads: the process calls and kEffProcessEvents come on the host's audio thread, every other
// opcode on its user-interface thread, one call at a time per thread.
#include <cstddef>
#include <cstdint>

namespace qv::plugin {

struct TEffectRecord;

// The host's callback: (effect or null, opcode, index, value, pointer, float option).
using THostCallback = intptr_t (*)(TEffectRecord* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                   float option);
using TDispatcher = intptr_t (*)(TEffectRecord* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float option);
using TProcessCall = void (*)(TEffectRecord* effect, float** inputs, float** outputs, int32_t frames);
using TSetParameterCall = void (*)(TEffectRecord* effect, int32_t index, float value);
using TGetParameterCall = float (*)(TEffectRecord* effect, int32_t index);

// A four-character code, first character in the most significant byte.
constexpr int32_t FourCharCode(const char (&code)[5])
{
    return int32_t(uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16
                   | uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3])));
}

// Marks a descriptor record as one of this interface.
inline constexpr int32_t kEffectMagic = FourCharCode("OvFx");

enum TEffectFlags : int32_t {
    kEffectHasEditor = 1 << 0,
    kEffectCanMono = 1 << 1,
    kEffectCanReplacing = 1 << 2,
    kEffectProgramChunks = 1 << 3,
    kEffectHasVu = 1 << 4,
    kEffectHasClip = 1 << 5,
};

struct TEffectRecord {
    int32_t magic;
    TDispatcher dispatcher;
    TProcessCall process; // adds to the outputs
    TSetParameterCall setParameter;
    TGetParameterCall getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags; // TEffectFlags
    int32_t uniqueId;
    void* object; // the effect's own object
    void* user;   // the host's
    TProcessCall processReplacing; // replaces the outputs
};

// What the dispatcher is asked. Texts the effect writes are at most kTextSize bytes with the zero.
inline constexpr int kTextSize = 64;
enum TEffectOpcode : int32_t {
    kEffOpen = 0,
    kEffClose = 1,              // closes; the effect stays
    kEffDelete = 2,             // deletes the effect and its record
    kEffSetSampleRate = 3,      // option: the rate in Hz
    kEffSuspend = 4,
    kEffResume = 5,
    kEffProcessEvents = 6,      // ptr: const TEventList*
    kEffGetParameterName = 7,   // index, ptr: char[kTextSize]
    kEffGetProgramName = 8,     // ptr: char[kTextSize]
    kEffSetProgramName = 9,     // ptr: const char*
    kEffGetChunk = 10,          // ptr: void** set to the data; answers the byte count
    kEffSetChunk = 11,          // value: byte count, ptr: the data
    kEffGetOutputProperties = 12, // index, ptr: TPinProperties*; answers 1 for a pin
    kEffIdle = 13,
    kEffEditGetRect = 14,       // ptr: TEditorRect** set to the editor's rectangle
    kEffEditOpen = 15,          // ptr: the host's parent window
    kEffEditClose = 16,
    kEffEditIdle = 17,
};

// What the effect asks the host.
enum THostOpcode : int32_t {
    kHostVersion = 1,           // answers the host's interface version, 0 for none
    kHostGetTime = 2,           // value: TTimeFlags wanted; answers a const TTimeInfo* or 0
    kHostWantEvents = 3,        // value: 1 to receive MIDI through kEffProcessEvents
    kHostNeedIdle = 4,          // the editor wants kEffEditIdle calls
    kHostUpdateDisplay = 5,
    kHostProcessEvents = 6,     // ptr: const TEventList* the effect sends; valid during the call
    kHostGetVendorString = 7,   // ptr: char[kTextSize]; answers 1 when written
    kHostGetProductString = 8,  // ptr: char[kTextSize]; answers 1 when written
    kHostSizeWindow = 9,        // index: width, value: height, ptr: the parent window to size
};

// The host's musical time at the start of a block.
enum TTimeFlags : int32_t {
    kTimeTransportChanged = 1 << 0,
    kTimeTransportPlaying = 1 << 1,
    kTimeMusicalPositionValid = 1 << 9,
    kTimeTempoValid = 1 << 10,
    kTimeBarStartValid = 1 << 11,
    kTimeCyclePositionsValid = 1 << 12,
    kTimeSignatureValid = 1 << 13,
};
struct TTimeInfo {
    double samplePosition;
    double sampleRate;
    double musicalPosition; // quarter notes
    double tempo;           // beats per minute
    double barStart;        // quarter notes
    double cycleStart;
    double cycleEnd;
    int32_t signatureNumerator;
    int32_t signatureDenominator;
    int32_t flags; // TTimeFlags
};

// Events, 32 bytes each. Only MIDI events carry meaning here.
inline constexpr int32_t kEventMidi = 1;
struct TEvent {
    int32_t type;
    int32_t byteSize;    // of the whole event
    int32_t frameOffset; // within the block
    int32_t flags;
    uint8_t data[16];
};
struct TMidiEvent {
    int32_t type; // kEventMidi
    int32_t byteSize;
    int32_t frameOffset;
    int32_t flags;
    int32_t reserved[2];
    uint8_t midiData[4]; // status, data 1, data 2, 0
    int32_t reserved2;
};
static_assert(sizeof(TEvent) == 32 && sizeof(TMidiEvent) == 32);
static_assert(offsetof(TMidiEvent, frameOffset) == 8 && offsetof(TMidiEvent, midiData) == 24);

struct TEventList {
    int32_t count;
    TEvent* const* events;
};

// An output pin: flags 1 when the pin is active.
inline constexpr int32_t kPinActive = 1;
struct TPinProperties {
    char label[kTextSize];
    int32_t flags;
};

// The editor's area in the host's parent window.
struct TEditorRect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

} // namespace qv::plugin
