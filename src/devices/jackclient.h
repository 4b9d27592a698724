// The program's one client of a JACK server, shared by everything that
// talks to JACK (the MIDI devices and the low-latency audio driver).
//
// The client is opened on first use (never starting a server) and stays
// until the last user releases it. A look for a server (ServerRunning)
// asks the server's socket first (JackServerAnswers) and opens no client
// while that does not answer; once it does, it opens the client and keeps it
// for the next Acquire, so that start-up, which looks before it opens its
// driver, opens one client. Its process callback runs the parts that
// are attached to it, each an object of its own: a part is attached or
// detached by swapping one atomic slot, so the JACK thread never sees a half
// change, and Detach returns only once the callback has left the part. The
// MIDI part runs before the audio part in every period: while an audio part
// is attached, the MIDI part leaves the period's MIDI input in the client's
// timed list, for the audio part to deliver at each event's frame.
//
// Every period writes every output port the client holds, whatever is
// attached: JACK hands a port the buffer it had, so one left alone plays its
// last block again, period after period. Output ports are therefore made and
// removed through the client (RegisterPort, UnregisterPort), which knows each
// one's part: before the parts run, every MIDI output is cleared and every
// audio output of a part that is not attached (stopped, between a reopen's
// stop and start, while a driver is switched) is filled with silence. A stop
// is silent from the next period on.
//
// The client publishes its ports' latency: the engine computes a period's
// output from that period's input and MIDI, so it adds none of its own and
// each output carries the latency of what feeds our inputs (and each input
// that of where our outputs go).
//
// The server's notifications (a new period size or rate, its shutdown, an
// xrun) arrive on JACK's threads and go to the one listener set, which must
// not call JACK from them. A client whose server went away stays dead: the
// next Acquire opens a new one, and the dead one goes after its last user.
//
// Wiring. The connections of the program's ports are kept while the program
// keeps a client (one lost with its server counts as kept), by our port's
// short name, whoever made them (the program, MIDI Settings,
// the user from outside) and whichever client then held the port: the
// server's connect notification records each one as it is made, so a server
// that dies right after cannot take it along. A port made again (after a
// port switch, a driver reset, a server restart) is connected as its name
// was; a peer port that appears later is connected to it at the next
// Service. A
// disconnection is forgotten only once a look confirms it was the user's:
// both ports still there, no longer connected, the server alive; ports that
// went with their client or server keep their connections.
//
// A connection to one of our MIDI inputs that goes (the source disconnected,
// or its client left the graph) is counted as it goes, for the MIDI driver
// to let go what that input held: the key-ups can no longer come.
//
// The library's own error lines come to the program's handler, not the
// error output: those of a server that went away are covered by the
// program's own notice, any other is shown once as a notice of ours. A line
// belongs to the client held when it came: one said by a client since closed,
// or before its server's loss was known, is dropped, so a dead server's last
// words are never shown once a new server is up.
#pragma once

#include "model/ensemble/midiqueue.h"

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

// Whether the program connects its new JACK ports to the server's physical
// ports ("JACKAutoConnect", 1 unless the user set 0). UI thread.
bool AutoConnectsPorts();

class IJackPart {
public:
    virtual ~IJackPart() = default;
    // JACK's thread, once per period: never allocates, locks or waits.
    virtual void Process(jack_nframes_t frames) = 0;
};

// What the server tells the audio driver. JACK's threads.
class IJackListener {
public:
    virtual ~IJackListener() = default;
    virtual void PeriodChanged(jack_nframes_t frames) = 0;
    virtual void RateChanged(jack_nframes_t rate) = 0;
    virtual void ServerGone() = 0;
};

class TJackClient {
public:
    enum TSlot : int { kMidiSlot = 0, kAudioSlot = 1, kSlots = 2 };
    static constexpr int kTimedCapacity = 512;

    // The shared client, opened when none is; null when no server answers.
    // UI thread.
    static TJackClient* Acquire();
    // Closes the client after its last user. UI thread.
    static void Release(TJackClient* client);
    // Whether a JACK server answers now: without a live client, one is
    // opened and kept for the next Acquire. UI thread.
    static bool ServerRunning();

    jack_client_t* Handle() const { return mpClient; }
    bool IsDead() const { return mDead.load(std::memory_order_acquire); }
    // UI thread: the part runs from the next period on.
    void Attach(TSlot slot, IJackPart* part);
    // UI thread: returns once the callback no longer runs the slot's part.
    void Detach(TSlot slot);
    bool HasPart(TSlot slot) const { return mParts[slot].load(std::memory_order_acquire) != nullptr; }
    // UI thread: a port of ours for the slot's part (null when JACK refuses
    // it); an output is written every period from now on.
    jack_port_t* RegisterPort(TSlot slot, const std::string& name, const char* type, unsigned long flags);
    // UI thread: the port goes once the callback no longer writes it.
    int UnregisterPort(jack_port_t* port);
    void SetListener(IJackListener* listener) { mpListener.store(listener, std::memory_order_release); }
    // The ports of other clients with these flags and type, by full name.
    std::vector<std::string> OtherPorts(const char* type, unsigned long flags) const;
    std::string Name() const;
    uint32_t XrunCount() const { return mXruns.load(std::memory_order_relaxed); }
    // How many connections to our MIDI inputs went in this client's life.
    // Any thread.
    uint32_t MidiSourcesGone() const { return mMidiSourcesGone.load(std::memory_order_acquire); }

    // A port of ours, just made: connected as its name was in this run.
    // False when the name was never connected in this run (the caller may
    // connect it as it does by default). UI thread.
    bool RestoreConnections(jack_port_t* port);
    // A port of ours that goes for good, its name free for another purpose.
    // UI thread.
    static void ForgetConnections(const std::string& shortName);
    // Whether the run keeps the connection of our port `own` (short name) to
    // `peer`, to make it again with the port; a disconnection not judged yet
    // leaves it kept. UI thread.
    static bool KeepsConnection(const std::string& own, const std::string& peer);
    // UI thread, often (every timer tick of the driver): disconnections are
    // confirmed or dropped, remembered peers that appeared are connected,
    // and what the library complained of is reported.
    static void Service();

    // JACK's thread, this period's MIDI input for the audio part, in order.
    void AddTimedMidi(const TTimedMidi& message);
    const TTimedMidi* TimedMidi() const { return mTimed; }
    int TimedMidiCount() const { return mTimedCount; }

private:
    explicit TJackClient(jack_client_t* client);
    static void DropProbe();
    ~TJackClient();
    static int OnProcess(jack_nframes_t frames, void* self);
    // JACK's thread: the outputs no attached part writes this period.
    void SilenceOutputs(jack_nframes_t frames, IJackPart* const* parts);
    static int OnPeriod(jack_nframes_t frames, void* self);
    static int OnRate(jack_nframes_t rate, void* self);
    static int OnXrun(void* self);
    static void OnShutdown(void* self);
    static void OnConnect(jack_port_id_t a, jack_port_id_t b, int connect, void* self);
    static void OnRegistration(jack_port_id_t port, int registered, void* self);
    void SettleWiring();
    void ConnectAppearedPeers();
    static void OnLatency(jack_latency_callback_mode_t mode, void* self);
    // Full names of the ports with this type (null: any) and these flags:
    // the client's own or the other clients'.
    std::vector<std::string> PortNames(const char* type, unsigned long flags, bool own) const;

    jack_client_t* mpClient;
    std::atomic<IJackPart*> mParts[kSlots] = {};
    std::atomic<int> mRunning[kSlots] = {};
    // The output ports, for SilenceOutputs: an entry's slot and kind are set
    // before its port is published, and the port is cleared (with the
    // callback out of SilenceOutputs) before it goes.
    struct TOutput {
        std::atomic<jack_port_t*> port{nullptr};
        TSlot slot = kMidiSlot;
        bool midi = false;
    };
    static constexpr int kMaxOutputs = 128;
    TOutput mOutputs[kMaxOutputs];
    std::atomic<int> mSilencing{0};
    std::atomic<IJackListener*> mpListener{nullptr};
    std::atomic<bool> mDead{false};
    std::atomic<uint32_t> mXruns{0};
    std::atomic<uint32_t> mMidiSourcesGone{0};
    TTimedMidi mTimed[kTimedCapacity];
    int mTimedCount = 0;
    int mUsers = 0;
};

// [any] Whether the default JACK server answers, asked without a client:
// its socket, where the library looks for it (/dev/shm/jack_<server>_<uid>_0,
// or jack_<server>_0 with JACK_PROMISCUOUS_SERVER set; the server is
// JACK_DEFAULT_SERVER or "default"), takes a connection, closed at once.
// Opening a client to ask would have the library start threads of its own
// each time, which a loaded machine can leave waiting for good; a server
// killed leaves its socket behind, which then takes none.
bool JackServerAnswers();

} // namespace qv
