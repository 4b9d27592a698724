// The private per-user folder for temporary files (undo snapshots, the paste
// file, the crash copy of an ensemble): $XDG_RUNTIME_DIR/quorvel, else
// $TMPDIR/quorvel-<uid> ($TMPDIR defaults to /tmp). It is made with mode 0700
// and used only when it is a real folder of ours that nobody else can enter;
// when that name is taken by anything else, a fresh private folder is made
// beside it instead. Files in it are created exclusively and opened never
// through a symbolic link (TFile asks IsInPrivateTempFolder).
#pragma once

#include "base/str.h"

namespace qv {

// Makes the folder when needed and answers its path; empty when none can be
// made. UI thread.
TStr PrivateTempFolder();

// Whether the path names an entry directly inside the folder that
// PrivateTempFolder answered last.
bool IsInPrivateTempFolder(const TStr& path);

} // namespace qv
