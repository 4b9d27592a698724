// The user's data folder, $XDG_DATA_HOME/Quorvel, else ~/.local/share/Quorvel,
// where the program keeps its default folders: Ensembles, Instruments,
// Macros, Audio (also the sampler CD import's), Tables and Images. The
// cached standard folders of those names (filename.h) lie there, made when
// they are missing. UI thread.
#pragma once

#include "base/str.h"

#include <vector>

namespace qv {

// Empty without XDG_DATA_HOME or HOME (either must be an absolute path).
TStr UserDataFolderPath();
// Makes an absolute folder with the folders above it; true when it is a
// folder afterwards.
bool MakeFolderPath(const TStr& folder);
// Makes the default folders in the user's data folder; answers those that
// could not be made (the data folder itself without a home).
std::vector<TStr> MakeUserDataFolders();

} // namespace qv
