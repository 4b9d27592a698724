// Where the ensemble's MIDI senders copy outgoing messages for the OSC
// layer, which sends them as time-tagged bundles. The OSC layer installs one
// with TEnsemble::SetOscSender; without one nothing goes to OSC. Called on the
// thread that sends the MIDI.
#pragma once

namespace qv {

class IOscSender {
public:
    virtual ~IOscSender() = default;
    // A channel message of MIDI kind 0 to 6 (note off .. pitch bend).
    virtual void SendChannelMessage(int kind, int channel, int data1, int data2) = 0;
    // A real-time message: 0xF8 clock, 0xFA start, 0xFB continue, 0xFC stop.
    virtual void SendRealtime(int status) = 0;
};

} // namespace qv
