// The MIDI device object as the ensemble sees it, and how one is made.
//
// The device layer (devices/audioinout.h says where it stands) registers a
// factory at start-up; until it does, and whenever it makes nothing, the
// ensemble gets a device object that lets every message in and sends
// nothing. A device object delivers what its input thread receives through
// TEnsemble::PostMidi and TEnsemble::ReceiveSysEx, never by calling the
// dispatch itself.
#pragma once

#include "base/object.h"

#include <cstdint>

namespace qv {

class TEnsemble;

// MIDI message kinds: (status >> 4) & 7. System messages carry the status's
// low nibble as their channel.
enum TMidiKind : int {
    kMidiNoteOff = 0,
    kMidiNoteOn = 1,
    kMidiPolyAftertouch = 2,
    kMidiControlChange = 3,
    kMidiProgramChange = 4,
    kMidiChannelPressure = 5,
    kMidiPitchBend = 6,
    kMidiSystem = 7,
};

class IMidiInOut : public virtual IBase {
public:
    // Opens the saved ports and starts the input thread. UI thread.
    virtual void Start() = 0;
    // Closes the ports and ends the input thread. UI thread.
    virtual void Stop() = 0;
    // Status (with channel) in the low byte, data 1 and 2 in the next two.
    // Any thread that delivers MIDI.
    virtual void SendShort(int port, uint32_t message) = 0;
    // Whether an incoming message passes the input channel and kind filters.
    // Any thread that delivers MIDI.
    virtual bool PassesFilter(int kind, int channel, int data1, int data2) = 0;
};

using TMidiInOutFactory = IMidiInOut* (*)(TEnsemble& ensemble);

// Null restores the device object that does nothing. UI thread, at start-up.
void SetMidiInOutFactory(TMidiInOutFactory factory);
// The registered factory's object, else the one that does nothing.
IMidiInOut* CreateMidiInOut(TEnsemble& ensemble);

} // namespace qv
