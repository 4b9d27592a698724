// The preferences: the application's property sheet with four pages,
// "Ensembles" (backups, reload at start, undo), "Processor Usage" (the
// overload threshold), "Appearance" (the four base colours and their
// presets) and "Directories" (the library, file and temporary folders and
// the sample editor). Each page shows the settings as their owners hold them
// when the sheet opens and hands them back when the user confirms; the owners
// keep them in the settings. Appearance changes show at once and Cancel takes
// them back. UI thread only.
#pragma once

namespace qv {

class TQuorvel;

// Runs the preferences modally; answers how the sheet ended.
int ShowPreferences(TQuorvel& app);

} // namespace qv
