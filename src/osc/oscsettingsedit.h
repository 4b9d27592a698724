// What the OSC settings dialogs do, apart from drawing: the in port and the
// scheduler's time offset as the user sees them, the peers as list lines,
// and the changes handed to the port manager, which reports its own
// failures (a host it cannot look up, a port it cannot open). UI thread.
#pragma once

#include "base/str.h"

#include <optional>
#include <vector>

namespace qv {

class TOSCEventScheduler;
class TOSCPortManager;

class TOSCSettingsEdit {
public:
    TOSCSettingsEdit(TOSCPortManager& ports, TOSCEventScheduler& scheduler);

    // The in port's address, "<no inport>" without an enabled one.
    TStr InPortAddress() const;
    std::optional<int> InPortNumber() const;
    // The time offset in whole milliseconds, truncated toward zero.
    int TimeOffsetMs() const;
    // One line per peer in list order: "host [port]", "(disabled)" after
    // one whose host could not be looked up.
    std::vector<TStr> PeerLines() const;
    // False when the position holds no peer.
    bool PeerAt(int position, TStr& host, int& port) const;

    // Stores the time offset and opens the in port anew, even on the same
    // number; 0 closes it, and without a number it stays as it is.
    void Apply(std::optional<int> inPort, int offsetMs);
    // The peer dialog's confirmation: an empty host changes nothing;
    // otherwise the peer edited (none for a new one) makes way for the new
    // entry, which goes to the end of the list.
    void StorePeer(const TStr& editedHost, int editedPort, const TStr& host, int port);
    void RemovePeerAt(int position);

private:
    TOSCPortManager& mPorts;
    TOSCEventScheduler& mScheduler;
};

} // namespace qv
