// The OSC layer's UDP endpoints: at most one in port on this machine, with a
// receive socket listening on all local interfaces, and a list of peers to
// which one send socket sends every outgoing packet. Packets are queued in
// the program's own form; a peer that speaks the standard form (the default)
// gets each one rewritten in OSC 1.0, its time placed on the wall clock as it
// stood when the send clock was last reset.
//
// Threads. The UI thread changes the ports and reads them for display under
// the in-port and out-port mutexes. The receive socket's thread reads
// datagrams and hands them to the packet sink without taking either mutex:
// the in port it reads is replaced only after that thread has been joined.
// The send socket's thread takes packets off the lock-free packet queue and
// sends each to every enabled peer, under the out-port mutex; the threads
// that send MIDI (the audio thread too) only push onto that queue. Sockets
// are closed, and their threads joined, outside both mutexes' callbacks.
#pragma once

#include "base/str.h"
#include "osc/packetqueue.h"
#include "osc/threadsync.h"
#include "osc/udpsocket.h"

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

// Where received datagrams go: the receive socket's thread.
class IOSCPacketSink {
public:
    virtual ~IOSCPacketSink() = default;
    // False when the datagram is no packet the sink can read.
    virtual bool AcceptPacket(const uint8_t* data, int size) = 0;
};

// One endpoint: the in port, or a peer. A peer whose host could not be
// looked up is kept disabled, so that it is stored again.
class TOSCPort {
public:
    TOSCPort(TStr host, int port, std::optional<TUDPAddress> address, TOSCForm form = TOSCForm::Standard);

    const TStr& GetName() const { return mHost; }
    int GetPort() const { return mPort; }
    TOSCForm GetForm() const { return mForm; }
    bool IsEnabled() const { return mEnabled.load(std::memory_order_acquire); }

    // True when the socket took the packet, false when it would block.
    // Raises TUDPError. Send thread.
    bool Send(TUDPSocket& socket, const uint8_t* data, int size);
    // Reads one datagram into `datagram` (kOSCMaxDatagram bytes); answers
    // its full length, -1 when none was waiting. A failure disables the port
    // and is passed on. Receive thread.
    int Receive(TUDPSocket& socket, uint8_t* datagram);

private:
    TStr mHost;
    int mPort;
    TOSCForm mForm;
    std::optional<TUDPAddress> mAddress;
    std::atomic<bool> mEnabled;
};

class TOSCPortManager : private TUDPReceiver, private TUDPSender {
public:
    static constexpr int kSocketTimeoutMs = 5000;

    // Reads the stored ports and opens their sockets; a stored port that
    // cannot be opened now is said in one line (a notice), not in a box.
    // Raises when the system has no events left for its threads. UI thread.
    TOSCPortManager(IOSCPacketSink& sink, IUDPErrorPost& errors);
    // Stores the ports and closes the sockets. UI thread.
    ~TOSCPortManager() override;
    TOSCPortManager(const TOSCPortManager&) = delete;
    TOSCPortManager& operator=(const TOSCPortManager&) = delete;

    // ---- UI thread; failures are shown and leave the manager usable ----
    // Replaces the in port; 0 leaves none.
    void SetInPort(int port);
    void AddOutPort(const TStr& host, int port, TOSCForm form = TOSCForm::Standard);
    void RemoveOutPort(const TStr& host, int port);
    void RemoveOutPortAt(int position);
    // The position of the first equal peer, or PeerCount() when none.
    int FindOutPort(const TStr& host, int port);

    // For readers on the UI thread: hold the matching mutex while reading.
    void LockInPort() { mInPortMutex->Enter(); }
    void UnlockInPort() { mInPortMutex->Leave(); }
    void LockOutPorts() { mOutPortMutex->Enter(); }
    void UnlockOutPorts() { mOutPortMutex->Leave(); }
    const TOSCPort* InPort() const { return mInPort.get(); }
    int PeerCount() const { return int(mPeers.size()); }
    const TOSCPort& Peer(int position) const { return *mPeers[size_t(position)]; }
    // The receive socket's bound port, -1 when none listens.
    int ListeningPort() const;

    // Any thread, the audio thread too: copies the packet onto the queue
    // and wakes the send thread. Dropped while no send socket exists.
    void QueuePacket(const uint8_t* data, int size);
    // The wall clock (an NTP time) at which the send clock stood at 0. Any thread.
    void SetClockOrigin(double ntpTime) { mClockOrigin.store(ntpTime, std::memory_order_relaxed); }

private:
    // How a failure is shown: in a box to the user who asked for the port,
    // in one line for a port that was stored.
    enum class TTell { Box, Line };
    static void Tell(const TUDPError& error, TTell how);

    void ReadSettings();
    void WriteSettings();
    void OpenInPort(int port, TTell how);
    void OpenReceiver(TTell how);
    void OpenSender(TTell how);
    void TellUnread(const TUDPSocket& socket, int size);

    void OnReceive(TUDPSocket& socket) override;
    bool SendQueued(TUDPSocket& socket) override;
    IThreadEvent& SendWakeEvent() override { return *mSendWake; }

    // A failure that ends the send thread ends OSC's sending for the run:
    // said as an OSC error.
    class TSendErrorPost : public IUDPErrorPost {
    public:
        explicit TSendErrorPost(IUDPErrorPost& errors) : mErrors(errors) {}
        void PostError(const TStr& text) override;
        void PostNotice(const TStr& text) override { mErrors.PostNotice(text); }

    private:
        IUDPErrorPost& mErrors;
    };

    IOSCPacketSink& mSink;
    IUDPErrorPost& mErrors;
    TSendErrorPost mSendErrors{mErrors};
    EPtr<ICriticalSection> mInPortMutex;
    EPtr<ICriticalSection> mOutPortMutex;
    EPtr<IThreadEvent> mSendWake;
    std::unique_ptr<TOSCPort> mInPort;
    std::unique_ptr<TUDPSocket> mReceiver;
    std::vector<uint8_t> mDatagram; // the receive thread's
    bool mToldUnread = false;       // the receive thread's: once per run
    std::vector<std::unique_ptr<TOSCPort>> mPeers;
    int mPeersRead = 0;
    std::unique_ptr<TUDPSocket> mSender;
    std::atomic<bool> mSending{false};
    std::unique_ptr<TOSCPacketQueue> mQueue;
    std::atomic<double> mClockOrigin{0.0};
    size_t mNextPeer = 0;
};

} // namespace qv
