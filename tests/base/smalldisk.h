// A small disk of its own for one test: a tmpfs of a few pages mounted on a
// fresh folder, in a mount namespace private to the test's process, so that
// nobody else sees it and it goes with the process however the test ends
// (the destructor unmounts it as well). It can be made read-only (root
// writes into a folder whatever its permissions, but not into a read-only
// mount) and filled up. Where mounting is not allowed the disk stays
// unmounted and the test skips: QV_NEED_SMALL_DISK.
#pragma once

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <stdlib.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace qv {

class TSmallDisk {
public:
    explicit TSmallDisk(size_t bytes)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvdisk-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return;
        path = pattern;
        mOptions = "size=" + std::to_string(bytes) + ",mode=0755";
        mMounted = PrivateMounts() && ::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, mOptions.c_str()) == 0;
    }
    ~TSmallDisk()
    {
        if (mMounted)
            ::umount2(path.c_str(), MNT_DETACH);
        if (!path.empty())
            ::rmdir(path.c_str());
    }
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;

    bool Mounted() const { return mMounted; }
    std::string operator/(const std::string& leaf) const { return path + "/" + leaf; }

    // Files in it stay as they are, and no file can be made or written.
    bool SetReadOnly(bool readOnly)
    {
        const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
        return ::mount("tmpfs", path.c_str(), "tmpfs", flags, mOptions.c_str()) == 0;
    }

    // Takes every free byte into a file of the given name; answers its size.
    size_t Fill(const std::string& leaf = "filler")
    {
        const int fd = ::open((*this / leaf).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        std::vector<char> page(4096, 0);
        size_t taken = 0;
        for (ssize_t n; fd >= 0 && (n = ::write(fd, page.data(), page.size())) > 0;)
            taken += size_t(n);
        if (fd >= 0)
            ::close(fd);
        return taken;
    }

    std::string path;

private:
    // The process leaves the machine's mount namespace once, and mounts made
    // from then on are seen by nobody else.
    static bool PrivateMounts()
    {
        static const bool made = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        return made;
    }

    std::string mOptions;
    bool mMounted = false;
};

} // namespace qv

#define QV_NEED_SMALL_DISK(disk)                                                                      \
    do {                                                                                              \
        if (!(disk).Mounted())                                                                        \
            GTEST_SKIP() << "mounting a small disk is not allowed here";                             \
    } while (0)
