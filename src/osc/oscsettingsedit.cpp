/*
 * Turns the port manager's state into values for display, and the user's edits into calls on the
 * port manager. The readers hold the matching mutex for the whole call and hand back copies, so
 * nothing they return points into the port list. Changes leave the locking to the port manager,
 * except where StorePeer must read a peer's form before it is removed.
 */
#include "osc/oscsettingsedit.h"

#include "osc/eventscheduler.h"
#include "osc/oscportmanager.h"

#include <cmath>

namespace qv {
namespace {

// Holds one of a port manager's mutexes for a scope: the in port's or the
// peers'.
class TPortsLock {
public:
    TPortsLock(TOSCPortManager& ports, bool inPort) : mPorts(ports), mInPort(inPort)
    {
        // The choice is kept in a member so that the destructor leaves the same mutex that was
        // entered here.
        mInPort ? mPorts.LockInPort() : mPorts.LockOutPorts();
    }
    ~TPortsLock() { mInPort ? mPorts.UnlockInPort() : mPorts.UnlockOutPorts(); }
    TPortsLock(const TPortsLock&) = delete;
    TPortsLock& operator=(const TPortsLock&) = delete;

private:
    TOSCPortManager& mPorts;
    bool mInPort;
};

} // namespace

TOSCSettingsEdit::TOSCSettingsEdit(TOSCPortManager& ports, TOSCEventScheduler& scheduler)
    : mPorts(ports), mScheduler(scheduler)
{
}

TStr TOSCSettingsEdit::InPortAddress() const
{
    TPortsLock lock(mPorts, true);
    const TOSCPort* in = mPorts.InPort();
    return in && in->IsEnabled() ? in->GetName() : MakeStr("<no inport>");
}

std::optional<int> TOSCSettingsEdit::InPortNumber() const
{
    TPortsLock lock(mPorts, true);
    const TOSCPort* in = mPorts.InPort();
    return in && in->IsEnabled() ? std::optional<int>(in->GetPort()) : std::nullopt;
}

// An offset of -0.0125 seconds shows as -12, where rounding down would give -13.
int TOSCSettingsEdit::TimeOffsetMs() const { return int(std::trunc(mScheduler.GetTimeOffset() * 1000.0)); }

std::vector<TStr> TOSCSettingsEdit::PeerLines() const
{
    TPortsLock lock(mPorts, false);
    std::vector<TStr> lines;
    for (int p = 0; p < mPorts.PeerCount(); ++p) {
        const TOSCPort& peer = mPorts.Peer(p);
        lines.push_back(FormatStr(peer.IsEnabled() ? "%s [%u]" : "%s [%u] (disabled)", peer.GetName().CStr(),
                                  unsigned(peer.GetPort())));
    }
    return lines;
}

bool TOSCSettingsEdit::PeerAt(int position, TStr& host, int& port) const
{
    TPortsLock lock(mPorts, false);
    if (position < 0 || position >= mPorts.PeerCount())
        return false;
    host = mPorts.Peer(position).GetName();
    port = mPorts.Peer(position).GetPort();
    return true;
}

void TOSCSettingsEdit::Apply(std::optional<int> inPort, int offsetMs)
{
    mScheduler.SetTimeOffset(offsetMs * 0.001);
    if (inPort)
        mPorts.SetInPort(*inPort);
}

void TOSCSettingsEdit::StorePeer(const TStr& editedHost, int editedPort, const TStr& host, int port)
{
    if (host.IsEmpty())
        return;
    // An edited peer keeps the form it is sent in.
    TOSCForm form = TOSCForm::Standard;
    if (!editedHost.IsEmpty()) {
        // Held from the search until the form is read, so the position belongs to the list it is
        // used on.
        mPorts.LockOutPorts();
        const int position = mPorts.FindOutPort(editedHost, editedPort);
        // An edited peer that is no longer listed gives PeerCount(), and the new entry then keeps
        // the standard form.
        if (position < mPorts.PeerCount())
            form = mPorts.Peer(position).GetForm();
        mPorts.UnlockOutPorts();
        mPorts.RemoveOutPort(editedHost, editedPort);
    }
    mPorts.AddOutPort(host, port, form);
}

void TOSCSettingsEdit::RemovePeerAt(int position)
{
    if (position >= 0 && position < mPorts.PeerCount())
        mPorts.RemoveOutPortAt(position);
}

} // namespace qv
