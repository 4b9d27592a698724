// Faults a user's machine meets while saving, made in the test's own
// process for as long as the object lives: a file-size limit (as "ulimit -f"
// sets it, with SIGXFSZ ignored so that a write past it fails instead of
// ending the process), and a folder nobody may write into, which holds even
// for root because the override of file permissions is dropped meanwhile.
#pragma once

#include <csignal>
#include <linux/capability.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qv {

class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &mOld);
        mOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, mOld.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &mOld);
        std::signal(SIGXFSZ, mOldHandler);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit mOld{};
    void (*mOldHandler)(int);
};

class TReadOnlyFolder {
public:
    explicit TReadOnlyFolder(std::string folder) : mFolder(std::move(folder))
    {
        ::chmod(mFolder.c_str(), 0555);
        SetOverride(false);
    }
    ~TReadOnlyFolder()
    {
        SetOverride(true);
        ::chmod(mFolder.c_str(), 0755);
    }
    TReadOnlyFolder(const TReadOnlyFolder&) = delete;
    TReadOnlyFolder& operator=(const TReadOnlyFolder&) = delete;

private:
    // Takes CAP_DAC_OVERRIDE out of the effective set or puts it back; it
    // stays permitted, so it can come back. Nothing to do without it.
    static void SetOverride(bool on)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0)
            return;
        const unsigned bit = 1u << CAP_DAC_OVERRIDE;
        data[0].effective = on ? data[0].effective | (data[0].permitted & bit) : data[0].effective & ~bit;
        ::syscall(SYS_capset, &header, data);
    }

    std::string mFolder;
};

} // namespace qv
