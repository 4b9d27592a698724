#include "plugin/locatelibrary.h"

#include "base/filename.h"
#include "base/message.h"
#include "base/settings.h"
#include "plugin/sharedsettings.h"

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

TStr FolderOf(const TStr& path)
{
    const int slash = path.FindChar('/', false);
    return slash == 0 ? MakeStr("/") : path.Mid(0, slash);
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
                           const TMessage& failure, const TMessage& question, const TStr& locateTitle)
{
    bool found = FoundInOneOf(name, fileName, folders);
    const bool picked = !found;
    while (!found) {
        if (ShowMessage(question, kBoxYesNo) != kAnswerYes || !name.AskOpen(locateTitle, nullptr, kFilterAllFiles)) {
            ShowMessage(failure, kBoxOk);
            return nullptr;
        }
        found = FoundAtAbsolutePath(name);
    }
    const TStr path = name.GetPath();
    void* handle = ::dlopen(path.CStr(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        TMessage message{TStr(kLoadFailedId)};
        message.SetArg(1, path);
        ShowMessage(message, kBoxOk);
        return nullptr;
    }
    // Only the user's pick is remembered: a folder found by looking would pin the plug-in to where
    // it was installed once, after it has moved.
    if (picked) {
        TSharedStr chosen{TStr(kSettingDllDir)};
        chosen.Set(FolderOf(path), nullptr);
        Save(chosen);
    }
    return handle;
}

} // namespace qv::plugin
