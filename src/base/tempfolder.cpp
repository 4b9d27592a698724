#include "base/tempfolder.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {
namespace {

std::string gLastFolder;
std::string gLastStateFolder;
std::string gRunStateFolder;

std::string PreferredFolder()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        return std::string(runtime) + "/quorvel";
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp && *tmp == '/' ? tmp : "/tmp";
    return base + "/quorvel-" + std::to_string(::getuid());
}

// A real folder (not a link to one) that belongs to us, closed to others; a
// folder of ours with looser rights is closed.
bool IsPrivate(const std::string& folder)
{
    struct stat status;
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid())
        return false;
    if ((status.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return false;
    return true;
}

// $XDG_STATE_HOME/quorvel, else ~/.local/state/quorvel; empty without a home.
std::string PreferredStateFolder()
{
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return std::string(state) + "/quorvel";
    const char* home = std::getenv("HOME");
    if (!home || *home != '/')
        return std::string();
    return std::string(home) + "/.local/state/quorvel";
}

// The folders above a path that are missing are made, closed to others (an
// XDG folder named but not made yet, a home without ~/.local).
void MakeParents(const std::string& path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0700);
}

std::string MakePrivateFolder(const std::string& preferred)
{
    if (preferred.empty())
        return preferred;
    MakeParents(preferred);
    ::mkdir(preferred.c_str(), 0700);
    if (IsPrivate(preferred))
        return preferred;
    std::string unique = preferred + "-XXXXXX";
    return ::mkdtemp(unique.data()) ? unique : std::string();
}

} // namespace

TStr PrivateTempFolder()
{
    gLastFolder = MakePrivateFolder(PreferredFolder());
    return MakeStr(gLastFolder.c_str());
}

TStr PrivateStateFolder()
{
    gLastStateFolder = MakePrivateFolder(PreferredStateFolder());
    return MakeStr(gLastStateFolder.c_str());
}

TStr PrivateStateFolderOfThisRun()
{
    if (gRunStateFolder.empty()) {
        const std::string state = PrivateStateFolder().Std();
        std::string unique = state + "/run-XXXXXX";
        if (!state.empty() && ::mkdtemp(unique.data()))
            gRunStateFolder = unique;
    }
    return MakeStr(gRunStateFolder.c_str());
}

void RemoveStateFolderOfThisRun()
{
    if (!gRunStateFolder.empty() && ::rmdir(gRunStateFolder.c_str()) == 0)
        gRunStateFolder.clear();
}

bool IsInPrivateTempFolder(const TStr& path)
{
    const std::string& p = path.Std();
    const size_t slash = p.rfind('/');
    auto directlyIn = [&p, slash](const std::string& folder) {
        return !folder.empty() && slash == folder.size() && p.compare(0, slash, folder) == 0;
    };
    return slash != std::string::npos &&
           (directlyIn(gLastFolder) || directlyIn(gLastStateFolder) || directlyIn(gRunStateFolder));
}

} // namespace qv
