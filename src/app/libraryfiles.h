// The starting points of the default library folders: an empty macro, its
// Audio In and Out terminals for two channels, and an empty instrument, its
// Audio Out terminals for two channels. Without them a new user's Macros and
// Instruments library menus are empty, and a macro of one's own has no way
// in. UI thread only.
#pragma once

namespace qv {

class TSModul;

// Writes the starting point of each default library folder that holds no
// file of its kind (one the user emptied of them gets it back; one the user
// filled is left alone). The modules are built as a passing child of
// `scratch`, whose ensemble's processing is stopped, and go again; a file
// that cannot be written is said once on the error output.
void WriteLibraryStartingPoints(TSModul& scratch);

} // namespace qv
