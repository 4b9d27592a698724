#pragma once
// Finding and loading a shared library the plug-in needs. Inside a host nobody can answer a
// question, so a library that is missing is only told, with where it was looked for. UI thread.
#include "base/str.h"

#include <vector>

namespace qv {

class IFileName;
class TMessage;

namespace plugin {

// Looks for fileName in each of `folders` in turn (absolute folders; empty ones are skipped). When
// it is in none, shows `failure` and answers null. Loads the file found by its absolute path: on
// success answers the handle; when it does not load, shows message 20181 with the path and answers
// null. `name` is the file-name object the search works in.
void* LocateAndLoadLibrary(IFileName& name, const TStr& fileName, const std::vector<TStr>& folders,
                           const TMessage& failure);

} // namespace plugin
} // namespace qv
