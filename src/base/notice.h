// Notices: what the user should learn but need not answer (a device missing
// at start, a server that went away, a folder that could not be made). A
// notice is one line on the error output and goes to the installed display
// (the main window's status line); never a box that waits for a click.
#pragma once

#include "base/str.h"

namespace qv {

// The thread that gives the notice calls the display: notices come from
// the UI thread.
void ShowNotice(const TStr& text);
using TNoticeDisplay = void (*)(const TStr& text);
// Null: the error output only.
void SetNoticeDisplay(TNoticeDisplay display);

} // namespace qv
