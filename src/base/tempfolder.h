// The private per-user folders: one for temporary files (the paste file),
// $XDG_RUNTIME_DIR/quorvel, else $TMPDIR/quorvel-<uid> ($TMPDIR defaults to
// /tmp), emptied at logout or reboot; and one for state that must survive a
// reboot or a power loss (undo snapshots, from which the last session is
// restored), $XDG_STATE_HOME/quorvel, else ~/.local/state/quorvel. Each is
// made with mode 0700, with the missing folders above it, and used only when
// it is a real folder of ours that nobody else can enter; when that name is
// taken by anything else, a fresh private folder is made beside it instead. Files in them are created
// exclusively and opened never through a symbolic link (TFile asks
// IsInPrivateTempFolder).
#pragma once

#include "base/str.h"

namespace qv {

// Make the folder when needed and answer its path; empty when none can be
// made. UI thread.
TStr PrivateTempFolder();
TStr PrivateStateFolder();
// A fresh private folder inside the state folder, the same one for the whole
// run, for a run whose state must not mix with another's; removed (once
// empty) by RemoveStateFolderOfThisRun.
TStr PrivateStateFolderOfThisRun();
void RemoveStateFolderOfThisRun();

// Whether the path names an entry directly inside the folder that
// PrivateTempFolder or PrivateStateFolder answered last, or this run's.
bool IsInPrivateTempFolder(const TStr& path);

} // namespace qv
