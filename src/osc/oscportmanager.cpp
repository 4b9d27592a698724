/*
 * Opens, stores and swaps the UDP sockets and runs the loops that their threads call. An outgoing
 * packet enters through QueuePacket, waits in mQueue and leaves through SendQueued; a datagram
 * goes from OnReceive through the in port to the sink. Start-up and user changes share the Open
 * methods and differ in the TTell value, which picks how a failure is shown. mSending is the gate
 * for outgoing packets: it is set once a send socket exists and cleared before that socket goes.
 */
#include "osc/oscportmanager.h"

#include "base/notice.h"
#include "base/settings.h"
#include "osc/storedvalue.h"
#include "osc/oscwire.h"

#include <algorithm>

namespace qv {

namespace {

const char kInPortSetting[] = "OSCInPort_Port";

// The index is the peer's place in the list, so two peers are stored under the endings 0 and 1.
// ReadSettings relies on there being no gap, because it stops at the first missing entry.
TStr PeerNameSetting(int index) { return FormatStr("OSCOutPort_PeerName%d", index); }
TStr PeerPortSetting(int index) { return FormatStr("OSCOutPort_PeerPort%d", index); }
// 1: the peer reads the program's own form; absent or 0: OSC 1.0.
TStr PeerFormSetting(int index) { return FormatStr("OSCOutPort_PeerOwnForm%d", index); }

// A flood of datagrams still lets the thread see a stop request this often.
constexpr int kDatagramsPerRound = 64;

} // namespace

// ---- ports ----

TOSCPort::TOSCPort(TStr host, int port, std::optional<TUDPAddress> address, TOSCForm form)
    : mHost(std::move(host)), mPort(port), mForm(form), mAddress(std::move(address)), mEnabled(mAddress.has_value())
{
}

// Needs an address. A port built without one starts disabled and nothing enables it later, and
// SendQueued skips disabled peers.
bool TOSCPort::Send(TUDPSocket& socket, const uint8_t* data, int size)
{
    return socket.SendTo(*mAddress, data, size) >= 0;
}

int TOSCPort::Receive(TUDPSocket& socket, uint8_t* datagram)
{
    try {
        return socket.Receive(datagram, kOSCMaxDatagram);
    } catch (const TUDPError&) {
        // The port object stays in mInPort after a failure, so its number is still stored at the
        // end; only the flag says that it no longer receives.
        mEnabled.store(false, std::memory_order_release);
        throw;
    }
}

// ---- manager ----

TOSCPortManager::TOSCPortManager(IOSCPacketSink& sink, IUDPErrorPost& errors)
    : mSink(sink), mErrors(errors), mInPortMutex(NewCriticalSection()), mOutPortMutex(NewCriticalSection()),
      mSendWake(NewThreadEvent()), mDatagram(size_t(kOSCMaxDatagram)), mQueue(std::make_unique<TOSCPacketQueue>())
{
    // All three must exist before ReadSettings, which already locks the mutexes and may start the
    // threads.
    if (!mInPortMutex || !mOutPortMutex || !mSendWake)
        RaiseError(kGeneralErrorId);
    ReadSettings();
}

TOSCPortManager::~TOSCPortManager()
{
    WriteSettings();
    // The sockets are closed by hand because members die in reverse order of declaration:
    // mDatagram and mQueue would go before the sockets whose threads use them. mSending drops
    // first, so that QueuePacket takes nothing more while the send thread ends.
    mReceiver.reset();
    mSending.store(false, std::memory_order_release);
    mSender.reset();
}

void TOSCPortManager::ReadSettings()
{
    if (const int port = RegistryReadInt(MakeStr(kInPortSetting), 0); port != 0)
        OpenInPort(port, TTell::Line);
    for (int index = 0;; ++index) {
        const TStr host = RegistryReadStr(PeerNameSetting(index), TStr());
        const int port = RegistryReadInt(PeerPortSetting(index), 0);
        if (host.IsEmpty() || port == 0)
            break;
        const TOSCForm form = RegistryReadInt(PeerFormSetting(index), 0) == 1 ? TOSCForm::Own : TOSCForm::Standard;
        // One start without the network must not forget a peer: one that
        // cannot be looked up now stays in the list, disabled.
        std::optional<TUDPAddress> address;
        try {
            address.emplace(host, port);
        } catch (const TUDPError& error) {
            Tell(error, TTell::Line);
        }
        {
            TCriticalSectionLock lock(*mOutPortMutex);
            mPeers.push_back(std::make_unique<TOSCPort>(host, port, std::move(address), form));
        }
        // Counts the stored entries, so that WriteSettings knows how many old ones there may be to
        // erase.
        ++mPeersRead;
    }
    if (!mPeers.empty())
        OpenSender(TTell::Line);
}

void TOSCPortManager::Tell(const TUDPError& error, TTell how)
{
    if (how == TTell::Line)
        ShowNotice(error.ReportText());
    else
        error.Report();
}

// Peers are written from index 0 in list order; disabled ones too.
void TOSCPortManager::WriteSettings()
{
    {
        TCriticalSectionLock lock(*mInPortMutex);
        mInPort ? StoreInt(MakeStr(kInPortSetting), mInPort->GetPort()) : Forget(MakeStr(kInPortSetting));
    }
    TCriticalSectionLock lock(*mOutPortMutex);
    for (size_t index = 0; index < mPeers.size(); ++index) {
        StoreStr(PeerNameSetting(int(index)), mPeers[index]->GetName());
        StoreInt(PeerPortSetting(int(index)), mPeers[index]->GetPort());
        if (mPeers[index]->GetForm() == TOSCForm::Own)
            StoreInt(PeerFormSetting(int(index)), 1);
        else
            Forget(PeerFormSetting(int(index)));
    }
    // Erases what is left of a longer list. With five peers read and three now, indexes 3 and 4
    // go; otherwise the next start would read on past the new end and bring them back.
    for (int index = int(mPeers.size()); index < mPeersRead; ++index) {
        Forget(PeerNameSetting(index));
        Forget(PeerPortSetting(index));
        Forget(PeerFormSetting(index));
    }
}

void TOSCPortManager::SetInPort(int port) { OpenInPort(port, TTell::Box); }

void TOSCPortManager::OpenInPort(int port, TTell how)
{
    // The old receive thread reads the old in port: join it before the port goes.
    std::unique_ptr<TUDPSocket> oldReceiver;
    std::unique_ptr<TOSCPort> oldPort;
    {
        // Only the pointers change hands under the mutex. The objects are destroyed after it is
        // released, so the join never happens with the mutex held.
        TCriticalSectionLock lock(*mInPortMutex);
        oldReceiver = std::move(mReceiver);
        oldPort = std::move(mInPort);
    }
    oldReceiver.reset();
    oldPort.reset();
    if (port == 0) // no in port
        return;
    try {
        TUDPAddress local = TUDPAddress::Local(port);
        TCriticalSectionLock lock(*mInPortMutex);
        mInPort = std::make_unique<TOSCPort>(local.GetName(), port, std::move(local));
    } catch (const TUDPError& error) {
        Tell(error, how);
        return;
    }
    // The in port must be in place by now: OnReceive reads mInPort as soon as the new thread runs.
    OpenReceiver(how);
}

void TOSCPortManager::OpenReceiver(TTell how)
{
    auto socket = std::make_unique<TUDPSocket>();
    try {
        socket->Create(mInPort->GetPort(), this, nullptr, kSocketTimeoutMs, &mErrors);
    } catch (const TUDPError& error) {
        // mInPort stays without a receiver, so the chosen number is still stored and shown, while
        // ListeningPort answers -1.
        Tell(error, how);
        return;
    }
    TCriticalSectionLock lock(*mInPortMutex);
    mReceiver = std::move(socket);
}

void TOSCPortManager::OpenSender(TTell how)
{
    // One send socket serves all peers, so later calls end here. After a failed Create mSender is
    // still null, and the next peer added or removed by host and port tries again.
    if (mSender)
        return;
    auto socket = std::make_unique<TUDPSocket>();
    try {
        socket->Create(0, nullptr, this, kSocketTimeoutMs, &mSendErrors);
    } catch (const TUDPError& error) {
        Tell(error, how);
        return;
    }
    TCriticalSectionLock lock(*mOutPortMutex);
    mSender = std::move(socket);
    mSending.store(true, std::memory_order_release);
}

void TOSCPortManager::TSendErrorPost::PostError(const TStr& text) { mErrors.PostError(MakeStr("OSC Error: ") + text); }

int TOSCPortManager::ListeningPort() const
{
    TCriticalSectionLock lock(*mInPortMutex);
    return mReceiver && mReceiver->IsRunning() ? mReceiver->LocalPort() : -1;
}

void TOSCPortManager::AddOutPort(const TStr& host, int port, TOSCForm form)
{
    // An equal entry goes first, so adding a listed host and port again gives it the new form and
    // the last place instead of a second line.
    RemoveOutPort(host, port);
    std::unique_ptr<TOSCPort> peer;
    try {
        // The host is looked up before the mutex is taken, so a slow lookup does not hold up the
        // send thread.
        peer = std::make_unique<TOSCPort>(host, port, TUDPAddress(host, port), form);
    } catch (const TUDPError& error) {
        error.Report();
        return;
    }
    {
        TCriticalSectionLock lock(*mOutPortMutex);
        mPeers.push_back(std::move(peer));
    }
    OpenSender(TTell::Box);
}

int TOSCPortManager::FindOutPort(const TStr& host, int port)
{
    // StorePeer calls this while it already holds the out-port mutex, so that mutex must let its
    // own thread enter again.
    TCriticalSectionLock lock(*mOutPortMutex);
    const auto found = std::find_if(mPeers.begin(), mPeers.end(), [&](const auto& peer) {
        return peer->GetName() == host && peer->GetPort() == port;
    });
    return int(found - mPeers.begin());
}

void TOSCPortManager::RemoveOutPort(const TStr& host, int port)
{
    RemoveOutPortAt(FindOutPort(host, port));
    OpenSender(TTell::Box);
}

void TOSCPortManager::RemoveOutPortAt(int position)
{
    TCriticalSectionLock lock(*mOutPortMutex);
    if (position >= 0 && position < int(mPeers.size()))
        mPeers.erase(mPeers.begin() + position);
}

void TOSCPortManager::QueuePacket(const uint8_t* data, int size)
{
    // The clock origin travels with the packet: one queued before a reset is still translated with
    // the origin its time stamp was counted from. A packet that Push does not take wakes nobody.
    if (mSending.load(std::memory_order_acquire) && mQueue->Push(data, size, mClockOrigin.load(std::memory_order_relaxed)))
        mSendWake->Set();
}

void TOSCPortManager::OnReceive(TUDPSocket& socket)
{
    for (int n = 0; n < kDatagramsPerRound && mInPort->IsEnabled(); ++n) {
        const int length = mInPort->Receive(socket, mDatagram.data());
        if (length < 0)
            return;
        // The length is the datagram's full size and can exceed the buffer. The size test comes
        // first, so a datagram that was cut off never reaches the sink.
        if (length > kOSCMaxDatagram || !mSink.AcceptPacket(mDatagram.data(), length))
            TellUnread(socket, length);
    }
}

// A sender that speaks some other format would fill the status line with one
// line per datagram: the first one of any kind says what happens to every
// later one.
void TOSCPortManager::TellUnread(const TUDPSocket& socket, int size)
{
    if (mToldUnread)
        return;
    mToldUnread = true;
    // The first octet sits in the top byte: 0x7F000001 is printed as 127.0.0.1.
    const uint32_t from = socket.LastSender();
    // The size limit is named only where it is the reason.
    const TStr why = size > kOSCMaxDatagram ? FormatStr(" (at most %d bytes)", kOSCMaxDatagram) : TStr();
    mErrors.PostNotice(FormatStr("OSC: a datagram of %d bytes from %u.%u.%u.%u:%d is no OSC packet this program "
                                 "reads%s; it is dropped, and so is every later datagram it cannot read, with no "
                                 "further notice.",
                                 size, from >> 24, (from >> 16) & 255u, (from >> 8) & 255u, from & 255u,
                                 socket.LastSenderPort(), why.CStr()));
}

// Sends each packet to every enabled peer, in the peer's form, before it
// leaves the queue; when the socket is full, the next call resumes at the
// same peer with the same packet.
bool TOSCPortManager::SendQueued(TUDPSocket& socket)
{
    const uint8_t* data = nullptr;
    int size = 0;
    double clockOrigin = 0.0;
    uint8_t standard[TOSCPacketBuilder::kCapacity];
    while (mQueue->Peek(data, size, clockOrigin)) {
        // Translated once per packet, outside the mutex. A result of 0 means there is no standard
        // form of it; peers that read the program's own form still get it.
        const int standardSize = TranslateToStandardOSC(data, size, clockOrigin, standard, int(sizeof standard));
        {
            TCriticalSectionLock lock(*mOutPortMutex);
            // Equal to the list's size after a full round, and possibly beyond it once peers were
            // removed; both start again at the first peer. A smaller value is where a full socket
            // stopped the last call.
            if (mNextPeer >= mPeers.size())
                mNextPeer = 0;
            for (; mNextPeer < mPeers.size(); ++mNextPeer) {
                TOSCPort& peer = *mPeers[mNextPeer];
                const bool own = peer.GetForm() == TOSCForm::Own;
                if (!peer.IsEnabled() || (!own && standardSize == 0))
                    continue;
                // Leaving here skips both the Pop and the step to the next peer. With three peers
                // and a socket full at index 1, the next call sends this packet to 1 and 2 only.
                if (!(own ? peer.Send(socket, data, size) : peer.Send(socket, standard, standardSize)))
                    return true;
            }
        }
        mQueue->Pop();
    }
    return false;
}

} // namespace qv
