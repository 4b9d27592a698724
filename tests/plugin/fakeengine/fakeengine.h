// A stand-in engine library for the plug-in's tests: it keeps what the plug-in passed through each
// entry point where a test can read it (FakeEngine, found in the loaded library by name), halves
// the input into the output, echoes the MIDI it was given as its outgoing events, and keeps a
// state chunk of up to kStateBytes and answers the latency a test sets.
#pragma once

#include "plugin/engineabi.h"

#include <thread>

namespace qv::plugin::test {

struct TFakeEngine {
    static constexpr int kStateBytes = 256;
    static constexpr int kEchoEvents = 8;

    int calls[kEntryCount];
    int refuseCreate;           // set by a test: the next creation answers 1
    TEngineChannels channels;
    TProcessRecord lastProcess;
    int midiCount;
    TMidiEvent firstMidi;
    TMidiEvent lastMidi;
    int parameter;
    int samplingRate;
    char vendor[kVendorTextSize];
    char product[kVendorTextSize];
    unsigned char state[kStateBytes];
    int stateBytes;
    TWindowRecord* window;
    int latency; // set by a test: what the latency entry answers
    std::thread::id destroyedOn;
};

using TFakeEngineAccess = TFakeEngine* (*)();
using TFakeResize = void (*)(int32_t width, int32_t height, int32_t relative);
inline constexpr const char* kFakeEngineName = "FakeEngine";
inline constexpr const char* kFakeResizeName = "FakeEngineResize";

} // namespace qv::plugin::test
