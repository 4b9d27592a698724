// The OSC settings dialog (the in port, the scheduler's time offset and the
// peers) and the dialog that edits one peer. UI thread.
#pragma once

namespace qv {

class TOSCEventScheduler;
class TOSCPortManager;

void RunOSCSettingsDialog(TOSCPortManager& ports, TOSCEventScheduler& scheduler);

} // namespace qv
