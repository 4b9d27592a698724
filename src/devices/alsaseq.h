// The ALSA sequencer side of the MIDI devices: the translation between
// sequencer events and MIDI bytes, both ways, and the sequencer as the MIDI
// driver sees it (ISequencer): the other clients' MIDI ports, and one input
// port and one output port of the program's own. An opened input device is
// subscribed to the program's input port; output goes from the program's
// output port straight to each opened output device, so one port serves
// them all. A machine without a sequencer device (containers) has no
// sequencer ports, quietly; one whose sequencer fails to open says so.
#pragma once

#include <alsa/asoundlib.h>
#include <poll.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// A MIDI port of another client of the sequencer.
struct TSeqPort {
    int client = 0;
    int port = 0;
    std::string name;        // "client:port", as the clients name themselves
    bool readable = false;   // it sends MIDI: an input device
    bool writable = false;   // it takes MIDI: an output device
};

// The UI thread lists and connects; the MIDI thread alone receives and sends.
class ISequencer {
public:
    virtual ~ISequencer() = default;
    virtual std::vector<TSeqPort> Ports() = 0;
    // Subscribes the program's input port to the port, or ends that; false
    // when the sequencer refuses.
    virtual bool ConnectInput(int client, int port) = 0;
    virtual bool DisconnectInput(int client, int port) = 0;
    // The descriptors that turn readable when events arrive, at most capacity.
    virtual int PollDescriptors(pollfd* fds, int capacity) = 0;
    // The next waiting event's MIDI bytes (0: an event without a MIDI form
    // or too long), -1 when none waits. Never blocks.
    virtual int Receive(uint8_t* bytes, int capacity) = 0;
    // One complete message to the port.
    virtual void Send(int client, int port, const uint8_t* bytes, int length) = 0;
};

// The machine's sequencer with the program's two ports, or null (after the
// message of OpenAlsaSequencer where the device exists but does not open).
// UI thread.
std::unique_ptr<ISequencer> OpenSystemSequencer();

// The MIDI bytes of an event (SysEx: its bytes as they are); 0 for an event
// without a MIDI form or one that does not fit the capacity.
int SeqEventToMidi(const snd_seq_event_t& event, uint8_t* bytes, int capacity);
// The event of one complete MIDI message; false for a message that is not
// one (a data byte first, a short message cut off). A SysEx event points
// at the bytes, which must outlive it.
bool MidiToSeqEvent(const uint8_t* bytes, int length, snd_seq_event_t& event);
// The sequencer opened for input and output, or null after the message
// "Cannot open $1 !". UI thread.
snd_seq_t* OpenAlsaSequencer();

} // namespace qv
