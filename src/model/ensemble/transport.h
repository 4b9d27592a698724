// The engine's tempo, song clock and transport, and the recorder deck's note
// triggers: what incoming MIDI, the tool box, the menus and ensemble files
// drive.
//
// The runner of the engine keeps the clock (devices/audioinout.h) and is
// this interface; the audio port hands the runner out (IAudioPort::Transport)
// rather than repeating these calls, so they are declared here once. The
// calls that set the tempo, the sync, the position or the transport are
// posted to the thread that owns the engine and never wait; the clock ticks
// and the note triggers run on the thread that delivers MIDI. Requests made
// together (a stop, a new position and a start) are held while a
// TTransportTogether lives and reach the owner as one change, in one block,
// in the order made.
#pragma once

namespace qv {

class ITransport {
public:
    // Beats per minute; a tempo that is not a positive number is refused.
    virtual void SetTempo(float bpm) = 0;
    virtual float GetTempo() = 0;
    // Follow an external MIDI clock (on) or be the master clock (off): MIDI
    // clock, start, continue, stop and song position drive the transport only
    // while it is on.
    virtual void SetExternalSync(bool on) = 0;
    virtual bool IsExternalSync() = 0;
    // One MIDI clock tick: the position advances, the clock list runs.
    virtual void ClockTick() = 0;
    // One MIDI clock received while following an external clock.
    virtual void ExternalClockTick() = 0;
    virtual void TransportStart() = 0;
    virtual void TransportStop() = 0;
    // The next clock processed is clock `clocks`.
    virtual void SetSongPosition(int clocks) = 0;
    // Every tempo module receives the tempo again (the end of a resend).
    virtual void UpdateTempoModules() = 0;
    // [ui] The requests made from here on wait until ReleaseRequests, then
    // go as one (TTransportTogether). A transport that applies every request
    // at once needs neither.
    virtual void HoldRequests() {}
    virtual void ReleaseRequests() {}
    // [ui] The UI thread's tick: requests the owner refused go again.
    virtual void SendRefusedRequests() {}

    // The recorder deck's start and stop modes (2: on notes), and the notes
    // that trigger it.
    virtual int GetRecordStartTrigger() = 0;
    virtual int GetRecordStopTrigger() = 0;
    virtual void OnTriggerNoteOn() = 0;
    virtual void OnTriggerNoteOff() = 0;

protected:
    ~ITransport() = default;
};

// [ui] The transport requests made while one lives land in one block, in
// order: a restart never plays a block stopped, or at the old position.
class TTransportTogether {
public:
    explicit TTransportTogether(ITransport& transport) : mTransport(transport) { mTransport.HoldRequests(); }
    ~TTransportTogether() { mTransport.ReleaseRequests(); }
    TTransportTogether(const TTransportTogether&) = delete;
    TTransportTogether& operator=(const TTransportTogether&) = delete;

private:
    ITransport& mTransport;
};

} // namespace qv
