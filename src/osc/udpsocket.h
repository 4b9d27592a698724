// A small IPv4 UDP layer: addresses with host-name lookup, and sockets that
// each run their own thread.
//
// A socket's thread sleeps in poll on three handles: the socket (readable
// when it has a receiver, writable while its sender waits for room), its own
// stop event, and its sender's wake handle (readable when packets are
// queued). It calls the receiver or the sender from there and nowhere else.
// Closing sets the stop event and joins the thread, so the owner must not
// hold a lock that the callbacks take while it closes a socket. Failures
// are raised as TUDPError; one that reaches the socket thread is posted for
// the UI thread to show (IUDPErrorPost) and ends the thread.
#pragma once

#include "base/message.h"
#include "base/object.h"
#include "base/thread.h"
#include "osc/threadsync.h"

#include <netinet/in.h>

#include <cstdint>

namespace qv {

// ---- errors ----

class TUDPError : public TError {
public:
    virtual TStr Description() const { return MakeStr("no description available"); }
    // "Network Error: " and the description: what the user is shown.
    TStr ReportText() const;
    // Shows the report in an OK box: UI thread only.
    void Report() const;
};

class TUDPHostNotFoundError : public TUDPError {
public:
    explicit TUDPHostNotFoundError(TStr host) : mHost(std::move(host)) {}
    TStr Description() const override;

private:
    TStr mHost;
};

class TUDPPortInUseError : public TUDPError {
public:
    explicit TUDPPortInUseError(int port) : mPort(port) {}
    TStr Description() const override;

private:
    int mPort;
};

// A system call failed: the operation's name and errno.
class TUDPSocketError : public TUDPError {
public:
    TUDPSocketError(const char* operation, int code);
    TStr Description() const override { return mDescription; }

private:
    TStr mDescription;
};

class TUDPPortRangeError : public TUDPError {
public:
    TUDPPortRangeError(int low, int high, int number) : mLow(low), mHigh(high), mNumber(number) {}
    TStr Description() const override;

private:
    int mLow, mHigh, mNumber;
};

// The number when it lies in 0..65535; raises TUDPPortRangeError otherwise.
int CheckPort(int number);

// ---- addresses ----

// An IPv4 endpoint. Construction raises TUDPError.
class TUDPAddress {
public:
    // A dotted address is taken as it stands, anything else is looked up.
    TUDPAddress(const TStr& host, int port);
    // This machine: the host text becomes its dotted address when the
    // machine's name can be looked up, else stays "localhost".
    static TUDPAddress Local(int port);

    const sockaddr* SockAddr() const { return reinterpret_cast<const sockaddr*>(&mSockAddr); }
    static constexpr int SockAddrLength() { return int(sizeof(sockaddr_in)); }
    const TStr& GetName() const { return mHost; }
    // Host byte order.
    uint32_t GetAddress() const { return ntohl(mSockAddr.sin_addr.s_addr); }
    int GetPort() const { return mPort; }

private:
    TUDPAddress(TStr host, int port, uint32_t address);

    TStr mHost;
    int mPort;
    sockaddr_in mSockAddr{};
};

// ---- sockets ----

class TUDPSocket;

// Called on the socket's thread when datagrams are waiting.
class TUDPReceiver {
public:
    virtual ~TUDPReceiver() = default;
    virtual void OnReceive(TUDPSocket& socket) = 0;
};

// Called on the socket's thread when its wake handle was set, or when the
// socket can send again after a send would have blocked.
class TUDPSender {
public:
    virtual ~TUDPSender() = default;
    // Sends what is waiting; true when a send would block, to be called
    // again once the socket can send.
    virtual bool SendQueued(TUDPSocket& socket) = 0;
    virtual IThreadEvent& SendWakeEvent() = 0;
};

// Where a socket thread's failure goes: the UI thread shows it later.
class IUDPErrorPost {
public:
    virtual ~IUDPErrorPost() = default;
    // Any thread but the audio thread.
    virtual void PostError(const TStr& text) = 0;
    // What the user should learn but need not answer: one line. Any thread
    // but the audio thread.
    virtual void PostNotice(const TStr& text) = 0;
};

class TUDPSocket : private TThread {
public:
    TUDPSocket();
    ~TUDPSocket() override;
    TUDPSocket(const TUDPSocket&) = delete;
    TUDPSocket& operator=(const TUDPSocket&) = delete;

    // Opens a non-blocking socket bound to the port (0: any free one) on all
    // local interfaces and, when a receiver or a sender is given, starts the
    // thread, which waits at most timeoutMs per round (negative: no limit).
    // Raises TUDPError (TUDPPortInUseError when the port is taken). UI thread.
    void Create(int port, TUDPReceiver* receiver, TUDPSender* sender, int timeoutMs, IUDPErrorPost* errors);
    // Stops and joins the thread, then closes the socket. UI thread.
    void Close();

    // The datagram's full length, more than size when it did not fit (the
    // rest is lost); -1 when none is waiting. Raises "receive" errors.
    int Receive(uint8_t* data, int size);
    // Bytes sent; -1 when the socket would block. Raises "send" errors.
    int SendTo(const TUDPAddress& address, const uint8_t* data, int size);
    // The port the socket is bound to (what port 0 chose).
    int LocalPort() const;
    // The source of the last datagram received (host byte order), 0 before.
    uint32_t LastSender() const { return mLastSender; }
    int LastSenderPort() const { return mLastSenderPort; }
    // False once the thread ended on an error.
    bool IsRunning() const { return TThread::IsRunning(); }

private:
    void Run() override;
    void ServeRound(bool& waitingForRoom);

    int mFd = -1;
    TUDPReceiver* mpReceiver = nullptr;
    TUDPSender* mpSender = nullptr;
    IUDPErrorPost* mpErrors = nullptr;
    int mTimeoutMs = -1;
    uint32_t mLastSender = 0;
    int mLastSenderPort = 0;
    EPtr<IThreadEvent> mStop;
};

} // namespace qv
