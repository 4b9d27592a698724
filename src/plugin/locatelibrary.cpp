#include "plugin/locatelibrary.h"

#include "base/filename.h"
#include "base/message.h"

#include <dlfcn.h>

namespace qv::plugin {
namespace {

constexpr int kLoadFailedId = 20181;

// Only an absolute path names one file: a bare name would send the loader through its search
// path and load something other than the file that was found.
bool FoundAtAbsolutePath(IFileName& name)
{
    const TStr path = name.GetPath();
    return path.CStr()[0] == '/' && name.Exists();
}

bool FoundInOneOf(IFileName& name, const TStr& fileName, const std::vector<TStr>& folders)
{
    name.SetName(fileName);
    name.SetType(kFileNone);
    for (const TStr& folder : folders) {
        if (folder.IsEmpty())
            continue;
        name.SetFolder(folder);
        name.SetName(fileName);
        if (FoundAtAbsolutePath(name))
            return true;
    }
    return false;
}

} // namespace

void* LocateAndLoadLibrary(IFileName& name, const TStr& fileName, const std::vector<TStr>& folders,
                           const TMessage& failure)
{
    if (!FoundInOneOf(name, fileName, folders)) {
        ShowMessage(failure, kBoxOk);
        return nullptr;
    }
    const TStr path = name.GetPath();
    void* handle = ::dlopen(path.CStr(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        TMessage message{TStr(kLoadFailedId)};
        message.SetArg(1, path);
        ShowMessage(message, kBoxOk);
    }
    return handle;
}

} // namespace qv::plugin
