#pragma once
// Finding and loading a shared library the plug-in needs, with the user's help when it is not
// where the settings say. UI thread.
#include "base/str.h"

#include <vector>

namespace qv {

class IFileName;
class TMessage;

namespace plugin {

// Looks for fileName in each of `folders` in turn (absolute folders; empty ones are skipped). While
// it is in none, asks `question` (Yes/No) and lets the user pick the file in an open dialog titled locateTitle;
// when the user declines or cancels, shows `failure` and answers null. Loads the file found by its
// absolute path: on success answers the handle, storing the folder of a file the user picked as the
// setting "DllDir"; when
// it does not load, shows message 20181 with the path and answers null. `name` is the file-name
// object the search works in.
void* LocateAndLoadLibrary(IFileName& name, const TStr& fileName, const std::vector<TStr>& folders,
                           const TMessage& failure, const TMessage& question, const TStr& locateTitle);

} // namespace plugin
} // namespace qv
