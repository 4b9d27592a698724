// The ensemble's link to the OSC layer, which sits above the model: it
// copies outgoing MIDI as time-tagged OSC bundles and delivers due OSC events
// on the audio thread. The OSC layer installs one with TEnsemble::SetOscLink;
// without one nothing goes to OSC.
#pragma once

namespace qv {

class IOscLink {
public:
    virtual ~IOscLink() = default;
    // The thread that sends the MIDI (the audio thread too): a channel
    // message of MIDI kind 0 to 6 (note off .. pitch bend).
    virtual void SendChannelMessage(int kind, int channel, int data1, int data2) = 0;
    // As above: 0xF8 clock, 0xFA start, 0xFB continue, 0xFC stop.
    virtual void SendRealtime(int status) = 0;
    // Audio thread, every control tick of `seconds`: delivers the due events
    // through the ensemble's dispatch. Wait-free.
    virtual void ProcessDueEvents(double seconds) = 0;
    // UI thread, whenever processing stops: drops what is pending.
    virtual void Reset() = 0;
};

} // namespace qv
