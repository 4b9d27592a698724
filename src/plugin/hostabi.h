#pragma once
// The binary interface between the plug-in and the program that hosts it: the published 2.x effect
// interface that audio workstations load, written here from its published description (record
// layout, magic, opcode numbers, event records, flags, categories and capability texts). Names are
// this system's own; the numbers and layouts are the interface's and must not change.
//
// The host loads the plug-in's shared library, finds its export (`VSTPluginMain`, or `main` in
// older hosts) and calls it with its own callback (THostCallback). The export answers the effect's
// descriptor record (TEffectRecord) or null. From then on the host talks to the effect through the
// record: the dispatcher for every operation by opcode (TEffectOpcode), and direct calls for the
// audio thread (processReplacing, the accumulating process, setParameter, getParameter). The
// effect talks back through the callback (THostOpcode). Opcodes the effect does not know answer 0.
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
using TProcessDoubleCall = void (*)(TEffectRecord* effect, double** inputs, double** outputs, int32_t frames);
using TSetParameterCall = void (*)(TEffectRecord* effect, int32_t index, float value);
using TGetParameterCall = float (*)(TEffectRecord* effect, int32_t index);

// A four-character code, first character in the most significant byte.
constexpr int32_t FourCharCode(const char (&code)[5])
{
    return int32_t(uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16
                   | uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3])));
}

// Marks a descriptor record as one of this interface.
inline constexpr int32_t kEffectMagic = FourCharCode("VstP");
// The interface version both sides answer when asked (2.4).
inline constexpr int32_t kInterfaceVersion = 2400;

enum TEffectFlags : int32_t {
    kEffectHasEditor = 1 << 0,
    kEffectHasClip = 1 << 1,
    kEffectHasVu = 1 << 2,
    kEffectCanMono = 1 << 3,
    kEffectCanReplacing = 1 << 4,
    kEffectProgramChunks = 1 << 5,
    kEffectIsSynth = 1 << 8,
    kEffectNoSoundInStop = 1 << 9,
    kEffectCanDoubleReplacing = 1 << 12,
};

struct TEffectRecord {
    int32_t magic;
    TDispatcher dispatcher;
    TProcessCall process; // adds to the outputs (older hosts)
    TSetParameterCall setParameter;
    TGetParameterCall getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags; // TEffectFlags
    intptr_t reserved1; // the host's
    intptr_t reserved2;
    int32_t initialDelay; // frames the output lags the input and the events
    int32_t realQualities; // unused
    int32_t offQualities;  // unused
    float ioRatio;         // unused
    void* object; // the effect's own object
    void* user;   // the host's
    int32_t uniqueId;
    int32_t version; // the effect's own version
    TProcessCall processReplacing; // replaces the outputs
    TProcessDoubleCall processDoubleReplacing;
    char future[56];
};
static_assert(sizeof(void*) != 8
              || (offsetof(TEffectRecord, flags) == 56 && offsetof(TEffectRecord, initialDelay) == 80
                  && offsetof(TEffectRecord, object) == 96 && offsetof(TEffectRecord, uniqueId) == 112
                  && offsetof(TEffectRecord, processReplacing) == 120 && sizeof(TEffectRecord) == 192));

// Sizes of the texts the host hands over for the effect to fill, the zero included.
inline constexpr int kProgramNameSize = 24;
inline constexpr int kParameterTextSize = 8; // hosts give more; names stay short to fit
inline constexpr int kEffectNameSize = 32;
inline constexpr int kVendorTextSize = 64;   // vendor and product texts, both ways
inline constexpr int kLabelSize = 64;

// What the host asks through the dispatcher.
enum TEffectOpcode : int32_t {
    kEffOpen = 0,
    kEffClose = 1,               // the host deletes the effect after this
    kEffSetProgram = 2,          // value: the program
    kEffGetProgram = 3,
    kEffSetProgramName = 4,      // ptr: const char*
    kEffGetProgramName = 5,      // ptr: char[kProgramNameSize]
    kEffGetParamLabel = 6,       // index, ptr: char[kParameterTextSize], the unit
    kEffGetParamDisplay = 7,     // index, ptr: char[kParameterTextSize], the value as text
    kEffGetParamName = 8,        // index, ptr: char[kParameterTextSize]
    kEffSetSampleRate = 10,      // option: the rate in Hz
    kEffSetBlockSize = 11,       // value: the largest block the host will process
    kEffMainsChanged = 12,       // value: 1 resume, 0 suspend
    kEffEditGetRect = 13,        // ptr: TEditorRect** set to the editor's rectangle
    kEffEditOpen = 14,           // ptr: the host's parent window (an X11 window id here)
    kEffEditClose = 15,
    kEffEditIdle = 19,
    kEffGetChunk = 23,           // ptr: void** set to the data; answers the byte count
    kEffSetChunk = 24,           // value: byte count, ptr: the data
    kEffProcessEvents = 25,      // ptr: const TEventList*
    kEffCanBeAutomated = 26,     // index
    kEffGetProgramNameIndexed = 29, // index, ptr: char[kProgramNameSize]
    kEffGetInputProperties = 33, // index, ptr: TPinProperties*; answers 1 for a pin
    kEffGetOutputProperties = 34,
    kEffGetPlugCategory = 35,    // answers a TPlugCategory
    kEffGetEffectName = 45,      // ptr: char[kEffectNameSize]
    kEffGetVendorString = 47,    // ptr: char[kVendorTextSize]
    kEffGetProductString = 48,   // ptr: char[kVendorTextSize]
    kEffGetVendorVersion = 49,
    kEffCanDo = 51,              // ptr: const char*, one of the capability texts; answers 1, -1 or 0
    kEffGetTailSize = 52,
    kEffIdle = 53,               // older hosts' idle call
    kEffGetVstVersion = 58,
    kEffStartProcess = 71,
    kEffStopProcess = 72,
    kEffGetNumMidiInputChannels = 78,
    kEffGetNumMidiOutputChannels = 79,
};

// What the effect asks the host.
enum THostOpcode : int32_t {
    kHostAutomate = 0,           // index, option: a parameter the user changed in the editor
    kHostVersion = 1,            // answers the host's interface version, 0 for none
    kHostIdle = 3,
    kHostWantMidi = 6,           // value: 1 to receive MIDI (older hosts)
    kHostGetTime = 7,            // value: TTimeFlags wanted; answers a const TTimeInfo* or 0
    kHostProcessEvents = 8,      // ptr: const TEventList* the effect sends; valid during the call
    kHostIOChanged = 13,         // the record's pins or initial delay changed
    kHostNeedIdle = 14,          // the editor wants idle calls (older hosts)
    kHostSizeWindow = 15,        // index: width, value: height
    kHostGetSampleRate = 16,
    kHostGetBlockSize = 17,
    kHostGetVendorString = 32,   // ptr: char[kVendorTextSize]; answers 1 when written
    kHostGetProductString = 33,  // ptr: char[kVendorTextSize]; answers 1 when written
    kHostCanDo = 37,             // ptr: const char*, a capability text
    kHostUpdateDisplay = 42,
};

// Capability answers of kEffCanDo and kHostCanDo.
inline constexpr intptr_t kCanDoYes = 1;
inline constexpr intptr_t kCanDoNo = -1;
inline constexpr intptr_t kCanDoUnknown = 0;
// Capability texts.
inline constexpr const char* kCanSendEvents = "sendVstEvents";
inline constexpr const char* kCanSendMidiEvent = "sendVstMidiEvent";
inline constexpr const char* kCanReceiveEvents = "receiveVstEvents";
inline constexpr const char* kCanReceiveMidiEvent = "receiveVstMidiEvent";
inline constexpr const char* kCanReceiveTimeInfo = "receiveVstTimeInfo";
inline constexpr const char* kHostCanSizeWindow = "sizeWindow";

enum TPlugCategory : int32_t {
    kPlugCategoryUnknown = 0,
    kPlugCategoryEffect = 1,
    kPlugCategorySynth = 2,
    kPlugCategoryAnalysis = 3,
    kPlugCategoryMastering = 4,
    kPlugCategorySpatializer = 5,
    kPlugCategoryRoomEffect = 6,
    kPlugCategorySurroundEffect = 7,
    kPlugCategoryRestoration = 8,
    kPlugCategoryOffline = 9,
    kPlugCategoryShell = 10,
    kPlugCategoryGenerator = 11,
};

// The host's musical time at the start of a block.
enum TTimeFlags : int32_t {
    kTimeTransportChanged = 1 << 0,
    kTimeTransportPlaying = 1 << 1,
    kTimeTransportCycleActive = 1 << 2,
    kTimeTransportRecording = 1 << 3,
    kTimeNanosValid = 1 << 8,
    kTimeMusicalPositionValid = 1 << 9,
    kTimeTempoValid = 1 << 10,
    kTimeBarStartValid = 1 << 11,
    kTimeCyclePositionsValid = 1 << 12,
    kTimeSignatureValid = 1 << 13,
    kTimeSmpteValid = 1 << 14,
    kTimeClockValid = 1 << 15,
};
struct TTimeInfo {
    double samplePosition;
    double sampleRate;
    double nanoSeconds;
    double musicalPosition; // quarter notes
    double tempo;           // beats per minute
    double barStart;        // quarter notes
    double cycleStart;
    double cycleEnd;
    int32_t signatureNumerator;
    int32_t signatureDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags; // TTimeFlags
};
static_assert(sizeof(TTimeInfo) == 88 && offsetof(TTimeInfo, flags) == 84);

// Events. Only MIDI events carry meaning here; system-exclusive ones are skipped.
inline constexpr int32_t kEventMidi = 1;
inline constexpr int32_t kEventSysEx = 6;
inline constexpr int32_t kMidiEventRealtime = 1; // TMidiEvent::flags: played live, not from a sequence
struct TEvent {
    int32_t type;
    int32_t byteSize;    // of the event after this field and the type
    int32_t frameOffset; // within the block
    int32_t flags;
    uint8_t data[16];
};
struct TMidiEvent {
    int32_t type; // kEventMidi
    int32_t byteSize;
    int32_t frameOffset;
    int32_t flags;       // kMidiEventRealtime
    int32_t noteLength;  // frames, 0 when not known
    int32_t noteOffset;  // frames into the note
    uint8_t midiData[4]; // status, data 1, data 2, 0
    int8_t detune;       // cents
    uint8_t noteOffVelocity;
    uint8_t reserved[2];
};
static_assert(sizeof(TEvent) == 32 && sizeof(TMidiEvent) == 32);
static_assert(offsetof(TMidiEvent, frameOffset) == 8 && offsetof(TMidiEvent, midiData) == 24);
inline constexpr int32_t kMidiEventByteSize = int32_t(sizeof(TMidiEvent) - 2 * sizeof(int32_t));

// A list of events: the count, a word the host keeps, then the event pointers in place. The
// record declares two; a list of more is made larger than the record (TEventBuffer).
struct TEventList {
    int32_t count;
    intptr_t reserved;
    TEvent* events[2];

    // Pointer i of the count, read and written from the start of the pointers: index the array
    // itself past its declared two and the compiler may take it for an overrun.
    TEvent* At(int i) const { return Pointers()[i]; }
    void Set(int i, TEvent* event) { const_cast<TEvent**>(Pointers())[i] = event; }

private:
    TEvent* const* Pointers() const { return events; }
};
static_assert(offsetof(TEventList, events) == 2 * sizeof(intptr_t));

// A list with room for kCapacity events, passed where a TEventList is expected.
template <int kCapacity> struct TEventBuffer {
    int32_t count = 0;
    intptr_t reserved = 0;
    TEvent* events[kCapacity] = {};

    const TEventList* List() const { return reinterpret_cast<const TEventList*>(this); }
};

// A pin's properties.
enum TPinFlags : int32_t { kPinActive = 1 << 0, kPinStereo = 1 << 1 };
struct TPinProperties {
    char label[kLabelSize];
    int32_t flags; // TPinFlags
    int32_t arrangement;
    char shortLabel[8];
    char future[48];
};
static_assert(sizeof(TPinProperties) == 128);

// The editor's area in the host's parent window.
struct TEditorRect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

} // namespace qv::plugin
