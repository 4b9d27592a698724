#pragma once
// Finding and loading a shared library the plug-in needs, with the user's help when it is not
// where the settings say. UI thread.
#include "base/str.h"

namespace qv {

class IFileName;
class TMessage;

namespace plugin {

// Looks for fileName in storedFolder (an absolute folder; empty for none). While it is not there,
// asks `question` (Yes/No) and lets the user pick the file in an open dialog titled locateTitle;
// when the user declines or cancels, shows `failure` and answers null. Loads the file found by its
// absolute path: on success stores its folder as the setting "DllDir" and answers the handle; when
// it does not load, shows message 20181 with the path and answers null. `name` is the file-name
// object the search works in.
void* LocateAndLoadLibrary(IFileName& name, const TStr& fileName, const TStr& storedFolder,
                           const TMessage& failure, const TMessage& question, const TStr& locateTitle);

} // namespace plugin
} // namespace qv
