#include "syncfaults.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <dlfcn.h>
#include <unistd.h>
#include <utility>

namespace qv {
namespace {

std::atomic<const TSyncFault*> gArmedSyncFault{nullptr};

// The path the descriptor was opened by; empty when it cannot be told.
std::string DescriptorPath(int fd)
{
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t n = ::readlink(link, path, sizeof path);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

} // namespace

TSyncFault::TSyncFault(std::function<bool(const std::string& path)> hits, int error)
    : mHits(std::move(hits)), mError(error)
{
    gArmedSyncFault.store(this);
}

TSyncFault::~TSyncFault() { gArmedSyncFault.store(nullptr); }

std::function<bool(const std::string& path)> PartFileOf(const std::string& leaf)
{
    const std::string start = "/." + leaf + ".";
    const std::string end = ".qv-part";
    constexpr size_t kDigits = 12;
    return [=](const std::string& path) {
        const size_t at = path.rfind('/');
        return at != std::string::npos && path.size() == at + start.size() + kDigits + end.size()
               && path.compare(at, start.size(), start) == 0 && path.ends_with(end);
    };
}

} // namespace qv

// Takes the place of the C library's fsync in the test program; the library's
// own answers whenever no fault is armed.
extern "C" int fsync(int fd)
{
    using TSync = int (*)(int);
    static const auto sync = reinterpret_cast<TSync>(::dlsym(RTLD_NEXT, "fsync"));
    const qv::TSyncFault* fault = qv::gArmedSyncFault.load();
    if (fault && fault->Hits(qv::DescriptorPath(fd))) {
        if (fault->Error() == 0)
            ::_exit(qv::TSyncFault::kEndedStatus);
        errno = fault->Error();
        return -1;
    }
    return sync(fd);
}
