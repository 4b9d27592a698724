// OSC remote control: the program's one entry point for OpenSoundControl.
//
// Incoming: the in port's receive thread hands each datagram to the
// dispatcher, which parses it (oscwire.h) and matches every message against
// the address tree below /MIDI and /quorvel. A matching method turns the
// message into a MIDI-like event and files it in the event schedule at the
// message's time tag (eventscheduler.h); every control tick the audio thread
// delivers what is due to the ensemble's dispatch, without a lock. Data
// values outside 0..127 drop the event: they are not MIDI.
//
// Incoming messages may come in the program's own form or in OSC 1.0 with
// type tags (oscwire.h); an NTP time tag is filed at its distance from now.
//
// Outgoing: every MIDI message the ensemble sends to a MIDI output becomes a
// bundle stamped with the send clock (seconds of audio time since the last
// reset) holding one message, built in its own buffer on the sending thread
// and pushed onto the port manager's lock-free queue; the send thread sends
// it to every peer (oscportmanager.h), in the form the peer asks for. "/quorvel/internal/reset" goes out
// when OSC comes on and whenever processing stops.
//
// Life: created idle with the ensemble; the first Enable opens the ports
// (stored in the settings) and from then on Disable and Enable only switch
// the flag that every step checks. Failures on the socket threads are posted
// and shown by the UI thread's scheduler.
#pragma once

#include "base/scheduler.h"
#include "model/ensemble/osclink.h"
#include "osc/errorpost.h"
#include "osc/eventscheduler.h"
#include "osc/oscportmanager.h"
#include "osc/oscwire.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>

namespace qv {

class TEnsemble;

class TOSCDispatcher : public IOscLink, public IOSCPacketSink {
public:
    // Due events go to callback(userData, ...) on the audio thread. Opens
    // nothing yet. UI thread.
    TOSCDispatcher(void* userData, TOSCEventFkt callback, IScheduler& scheduler);
    // Stores the settings and closes the ports. UI thread.
    ~TOSCDispatcher() override;
    TOSCDispatcher(const TOSCDispatcher&) = delete;
    TOSCDispatcher& operator=(const TOSCDispatcher&) = delete;

    // ---- UI thread ----
    bool IsEnabled() const { return mEnabled.load(std::memory_order_acquire); }
    // Starts OSC on first use, then switches it on and sends the reset message.
    void Enable();
    void Disable() { mEnabled.store(false, std::memory_order_release); }
    // Null until started.
    TOSCPortManager* PortManager() const { return mPorts.get(); }
    TOSCEventScheduler* Scheduler() const { return mSchedule.get(); }
    // The tree incoming messages are matched against (empty until started).
    const TOSCAddressSpace& AddressSpace() const { return mAddressSpace; }

    // ---- IOscLink ----
    void SendChannelMessage(int kind, int channel, int data1, int data2) override;
    void SendRealtime(int status) override;
    void ProcessDueEvents(double seconds) override;
    void Reset() override;
    // Tells the peers that the program's audio stopped. Any thread.
    void SendReset();

    // The receive thread: runs a datagram's messages; false when it is no
    // OSC packet, or when each of its messages reached a method that could
    // not read its arguments (strings where numbers belong). Also for tests.
    bool AcceptPacket(const uint8_t* data, int size) override;
    double SendClock() const { return mSendClock.load(std::memory_order_relaxed); }

private:
    static constexpr int kAddresses = 128;

    void Start();
    void BuildAddressTree();
    void FillAddressTable();
    void ReadSettings();
    void WriteSettings();
    void SendBundle(int addressIndex, const int32_t* arguments, int count);
    void Queue(const TOSCPacketBuilder& packet);
    static void OnMethod(void* context, int tag, const TOSCMessage& message);
    static void OnReset(void* context, int tag, const TOSCMessage& message);

    void* mpUserData;
    TOSCEventFkt mCallback;
    IScheduler& mScheduler;
    std::atomic<bool> mEnabled{false};
    bool mInitialised = false;
    bool mStarted = false;
    std::atomic<double> mSendClock{0.0};
    std::unique_ptr<TOSCEventScheduler> mSchedule;
    std::unique_ptr<TUDPErrorMailbox> mErrors;
    TOSCAddressSpace mAddressSpace;
    // Messages of the datagram being run that a method took, and that a
    // method refused. Receive thread only.
    int mTaken = 0;
    int mRefused = 0;
    std::array<std::string, kAddresses> mAddresses; // outgoing, by MIDI status
    std::unique_ptr<TOSCPortManager> mPorts;
};

// The process's OSC object, linked to the ensemble: its due events go to the
// ensemble's dispatch and the ensemble's MIDI output goes to it. Delete it
// before the ensemble. UI thread.
TOSCDispatcher* NewOSCDispatcher(TEnsemble& ensemble, IScheduler& scheduler);
void DeleteOSCDispatcher();
// Null when none exists.
TOSCDispatcher* OSCDispatcher();

} // namespace qv
