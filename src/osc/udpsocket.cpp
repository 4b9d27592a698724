/*
 * Resolves IPv4 addresses, reports network errors as exceptions, and runs a UDP socket with an
 * optional thread of its own. Create binds the socket and starts the thread when there is a
 * receiver or a sender; Run then repeats ServeRound, which polls the socket, the stop event and
 * the sender's wake event and calls the receiver or sender back. Close ends the thread before it
 * gives up the descriptor. Addresses are kept in host byte order until they enter a socket
 * structure.
 */
#include "osc/udpsocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>

namespace qv {

namespace {

constexpr int kLowestPort = 0;
constexpr int kHighestPort = 65535;

TStr Described(const char* text, float arg1)
{
    TMessage message{MakeStr(text)};
    message.SetArgNumber(1, arg1);
    return message.Text();
}

// The first IPv4 address of a host name; raises when there is none.
uint32_t LookUp(const TStr& host)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int result = getaddrinfo(host.CStr(), nullptr, &hints, &found);
    // Answers that mean the name has no IPv4 address get their own error type. Other failures
    // carry a number, which is errno for EAI_SYSTEM and getaddrinfo's own code otherwise.
    if (result == EAI_NONAME || result == EAI_NODATA || result == EAI_FAMILY)
        throw TUDPHostNotFoundError(host);
    if (result != 0 || !found)
        throw TUDPSocketError("host name lookup", result == EAI_SYSTEM ? errno : result);
    const uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(found);
    return address;
}

bool ParseDotted(const TStr& host, uint32_t& address)
{
    in_addr parsed{};
    if (inet_pton(AF_INET, host.CStr(), &parsed) != 1)
        return false;
    address = ntohl(parsed.s_addr);
    return true;
}

} // namespace

// ---- errors ----

TStr TUDPError::ReportText() const { return MakeStr("Network Error: ") + Description(); }

void TUDPError::Report() const { ShowMessage(TMessage(ReportText()), kBoxOk); }

TStr TUDPHostNotFoundError::Description() const { return MakeStr("host \"") + mHost + MakeStr("\" not found"); }

TStr TUDPPortInUseError::Description() const { return Described("port $1 already in use", float(mPort)); }

TUDPSocketError::TUDPSocketError(const char* operation, int code)
{
    TMessage message{MakeStr("$1 (error $2)")};
    message.SetArg(1, MakeStr(operation));
    message.SetArgNumber(2, float(code));
    mDescription = message.Text();
}

TStr TUDPPortRangeError::Description() const
{
    TMessage message{MakeStr("port $1 not in valid port range $2..$3")};
    message.SetArgNumber(1, float(mNumber));
    message.SetArgNumber(2, float(mLow));
    message.SetArgNumber(3, float(mHigh));
    return message.Text();
}

// Port 0 passes: bind then lets the system choose a free port, and LocalPort tells which.
int CheckPort(int number)
{
    if (number < kLowestPort || number > kHighestPort)
        throw TUDPPortRangeError(kLowestPort, kHighestPort, number);
    return number;
}

// ---- addresses ----

TUDPAddress::TUDPAddress(TStr host, int port, uint32_t address) : mHost(std::move(host)), mPort(CheckPort(port))
{
    mSockAddr.sin_family = AF_INET;
    mSockAddr.sin_port = htons(uint16_t(mPort));
    mSockAddr.sin_addr.s_addr = htonl(address);
}

// Delegating with address 0 checks the port first, so a bad port raises before a host lookup that
// may take long.
TUDPAddress::TUDPAddress(const TStr& host, int port) : TUDPAddress(host, port, 0)
{
    uint32_t address = 0;
    if (!ParseDotted(host, address))
        address = LookUp(host);
    mSockAddr.sin_addr.s_addr = htonl(address);
}

TUDPAddress TUDPAddress::Local(int port)
{
    // Built outside the try block, so a port out of range raises here, while a failed lookup of
    // the machine's name falls back to this loopback address.
    TUDPAddress local(MakeStr("localhost"), port, INADDR_LOOPBACK);
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return local;
    try {
        const uint32_t address = LookUp(MakeStr(name));
        in_addr dotted{htonl(address)};
        char text[INET_ADDRSTRLEN] = {};
        const bool printed = inet_ntop(AF_INET, &dotted, text, sizeof text) != nullptr;
        return TUDPAddress(MakeStr(printed ? text : name), port, address);
    } catch (const TUDPError&) {
        return local; // the machine's name is only for display
    }
}

// ---- sockets ----

TUDPSocket::TUDPSocket() : mStop(NewThreadEvent()) {}

TUDPSocket::~TUDPSocket() { Close(); }

void TUDPSocket::Create(int port, TUDPReceiver* receiver, TUDPSender* sender, int timeoutMs, IUDPErrorPost* errors)
{
    // An earlier thread must have ended before the fields it reads are replaced.
    Close();
    mpReceiver = receiver;
    mpSender = sender;
    mpErrors = errors;
    mTimeoutMs = timeoutMs < 0 ? -1 : timeoutMs;
    CheckPort(port);
    mFd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (mFd < 0)
        throw TUDPSocketError("socket creation", errno);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(uint16_t(port));
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(mFd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        // Saved first, since the calls inside Close may change errno.
        const int code = errno;
        Close();
        if (code == EADDRINUSE)
            throw TUDPPortInUseError(port);
        throw TUDPSocketError("socket creation", code);
    }
    if (!mStop) {
        Close();
        throw TUDPSocketError("socket configuration", ENOMEM);
    }
    // Close, called above, has left the event set. Still pending, it would end every poll at once,
    // and ServeRound would return each time before serving the socket.
    mStop->Consume();
    // With neither receiver nor sender no thread runs, and the owner calls Receive and SendTo
    // itself.
    if ((receiver || sender) && !Start()) {
        Close();
        throw TUDPSocketError("socket configuration", EAGAIN);
    }
}

// The order matters: the stop request comes before the Set that wakes poll, so the woken thread
// finds it in Run, and the descriptor is closed only after the thread has ended, as its number
// could otherwise be reused under a running poll. A repeated call finds mFd at -1 and closes
// nothing.
void TUDPSocket::Close()
{
    if (mStop) {
        RequestStop();
        mStop->Set();
    }
    Wait(kWaitForever);
    if (mFd >= 0)
        close(mFd);
    mFd = -1;
}

int TUDPSocket::LocalPort() const
{
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (mFd < 0 || getsockname(mFd, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        return -1;
    return ntohs(bound.sin_port);
}

int TUDPSocket::Receive(uint8_t* data, int size)
{
    sockaddr_in from{};
    socklen_t length = sizeof from;
    // MSG_TRUNC makes the result the datagram's real length: 2000 bytes arriving for a 1500-byte
    // buffer answer 2000 with 1500 stored, so the caller must compare it with size. Zero is an
    // empty datagram, -1 means nothing to read now.
    const ssize_t n = recvfrom(mFd, data, size_t(size), MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return -1;
        throw TUDPSocketError("receive", errno);
    }
    mLastSender = ntohl(from.sin_addr.s_addr);
    mLastSenderPort = ntohs(from.sin_port);
    return int(std::min<ssize_t>(n, INT_MAX));
}

// Answers -1 when the system has no room at present, so the packet can be tried again; other
// failures raise.
int TUDPSocket::SendTo(const TUDPAddress& address, const uint8_t* data, int size)
{
    const ssize_t n = sendto(mFd, data, size_t(size), MSG_NOSIGNAL, address.SockAddr(), TUDPAddress::SockAddrLength());
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)
            return -1;
        throw TUDPSocketError("send", errno);
    }
    return int(n);
}

// A network error ends the loop and so the thread, after its text is posted; the descriptor stays
// open until Close.
void TUDPSocket::Run()
{
    bool waitingForRoom = false;
    try {
        while (!StopRequested())
            ServeRound(waitingForRoom);
    } catch (const TUDPError& error) {
        if (mpErrors)
            mpErrors->PostError(error.ReportText());
    }
}

// One wait and what it found. The sender's wake event is cleared before the
// sender runs, so a packet queued while it runs sets it again.
void TUDPSocket::ServeRound(bool& waitingForRoom)
{
    enum { kSocket, kStop, kWake };
    pollfd fds[3] = {};
    fds[kSocket] = {mFd, short((mpReceiver ? POLLIN : 0) | (waitingForRoom ? POLLOUT : 0)), 0};
    fds[kStop] = {mStop->Handle(), POLLIN, 0};
    // poll skips a negative descriptor. While the socket is full the wake event is left out,
    // because a packet queued meanwhile would keep it readable and make poll return again and
    // again with nothing to be sent.
    fds[kWake] = {mpSender && !waitingForRoom ? mpSender->SendWakeEvent().Handle() : -1, POLLIN, 0};
    const int ready = poll(fds, 3, mTimeoutMs);
    if (ready < 0) {
        if (errno == EINTR)
            return;
        throw TUDPSocketError("poll", errno);
    }
    // A stop comes before waiting data, and a timeout just returns to Run, which tests for a stop
    // again.
    if (ready == 0 || fds[kStop].revents)
        return;
    if (fds[kSocket].revents & POLLERR) {
        int pending = 0;
        socklen_t length = sizeof pending;
        // Reading SO_ERROR also clears it; left pending, it could come back from the next receive
        // or send as an exception and end the thread.
        getsockopt(mFd, SOL_SOCKET, SO_ERROR, &pending, &length); // an earlier send's ICMP report
    }
    if (mpReceiver && (fds[kSocket].revents & POLLIN))
        mpReceiver->OnReceive(*this);
    const bool woken = fds[kWake].revents & POLLIN;
    const bool room = waitingForRoom && (fds[kSocket].revents & POLLOUT);
    if (mpSender && (woken || room)) {
        if (woken)
            mpSender->SendWakeEvent().Consume();
        // True makes the next round wait for POLLOUT in place of the wake event; false returns to
        // waiting for a wake.
        waitingForRoom = mpSender->SendQueued(*this);
    }
}

} // namespace qv
