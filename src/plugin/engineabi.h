#pragma once
// The binary interface between the plug-in and its engine library, shared by both sides.
//
// The engine library is a shared library named after the instance's slot (kEngineFileFormat with
// 1 to 4), so that up to four instances in one process each load a copy with state of its own.
// It exports kEntryCount functions by the names in kEntryNames, each taking one pointer-sized
// argument and answering a 32-bit integer; what passes through each is said at its name. Every
// record here is filled by the plug-in just before the call that uses it. The last entry, the
// engine's latency, is optional: an engine without it is taken to add none.
#include <array>
#include <cstddef>
#include <cstdint>

#include "plugin/hostabi.h"

namespace qv::plugin {

inline constexpr int kEngineSlots = 4;
inline constexpr const char* kEngineFileFormat = "QvExtFx%d.engine";
// The engine libraries are installed in this folder beside the plug-in. Hosts scan the plug-in's
// folder and every folder below it for files ending in ".so", so the engines (and the kernel
// libraries beside them) end otherwise, and no host takes them for plug-ins of their own.
inline constexpr const char* kEngineFolderName = "Quorvel";

using TEngineEntry = int32_t (*)(intptr_t argument);

enum TEngineEntryId : int {
    kEntryProcessMidi,       // const TMidiBlock*: the events of the coming block
    kEntryProcessAudio,      // const TProcessRecord*: fills (or adds to) the outputs
    kEntryOpenWindow,        // TWindowRecord*: shows the engine's interface, may call resize
    kEntryCloseWindow,       // 0: on the thread that opened them, the interface's windows go
    kEntryCreate,            // const TEngineChannels*: answers 0 when the engine was created
    kEntryDestroy,           // 0
    kEntryGetState,          // TStateRecord*: filled with the state; valid for the caller to copy
    kEntrySetState,          // const TStateRecord*: the engine takes the state over
    kEntryGetEventBuffer,    // const TEventList**: set to the engine's outgoing events, or left null
    kEntryResetEventBuffer,  // 0: the outgoing list may be reused
    kEntrySetSamplingRate,   // the rate in Hz
    kEntrySetHostVendor,     // const char*, zero-terminated
    kEntrySetHostProduct,    // const char*, zero-terminated
    kEntrySetParameter,      // controller number x 256 + controller value
    kEntryIdle,              // 0
    kEntrySuspend,           // 0
    kEntryResume,            // 0
    kEntryGetLatency,        // 0: answers the frames the output lags its input and MIDI
    kEntryCount
};

inline constexpr std::array<const char*, kEntryCount> kEntryNames = {
    "VstProcessMidi",      "VstProcessAudio",     "VstOpenQuorvelWindow",   "VstCloseQuorvelWindow",
    "VstCreateQuorvel",    "VstDestroyQuorvel",   "VstGetFileName",         "VstSetFileName",
    "VstGetEventBuffer",   "VstResetEventBuffer", "VstSetSamplingRate",     "VstSetHostVendorString",
    "VstSetHostProductString", "VstSetParameter", "VstIdle",                "VstSuspend",
    "VstResume",           "VstGetLatency",
};

struct TEngineChannels {
    int16_t inputs;
    int16_t outputs;
};

struct TProcessRecord {
    float** inputs;  // inputCount channel pointers
    float** outputs; // outputCount channel pointers
    int32_t inputCount;
    int32_t outputCount;
    int32_t frames;
    int32_t accumulate; // 1: add to the outputs, 0: replace them
    const TTimeInfo* time; // the host's, or null
};

// The host's MIDI events of one block, each at its frame offset within the block the host processes
// next; the count follows the last record directly.
inline constexpr int kMidiBlockEvents = 4096;
struct TMidiBlock {
    TMidiEvent events[kMidiBlockEvents];
    int32_t count;
};
static_assert(offsetof(TMidiBlock, count) == 131072);

struct TStateRecord {
    void* data;
    int32_t byteCount;
};

// The editor's window as the engine sees it; the engine resizes it through `resize` (absolute
// size, or added to the current one when relative is 1).
using TResizeCallback = void (*)(void* frame, int32_t width, int32_t height, int32_t relative);
struct TWindowRecord {
    int32_t width;
    int32_t height;
    int32_t reserved[3];
    void* frame;
    void* parent;
    TResizeCallback resize;
};

} // namespace qv::plugin
