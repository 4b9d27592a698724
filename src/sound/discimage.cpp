#include "sound/discimage.h"

#include "base/file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

constexpr int kSectorBytes = 2048;

class TImageSource : public ISectorSource {
public:
    TImageSource(int fd, uint32_t sectors) : mFd(fd), mSectors(sectors) {}
    ~TImageSource() override { ::close(mFd); }
    TImageSource(const TImageSource&) = delete;
    TImageSource& operator=(const TImageSource&) = delete;

    bool Read(uint32_t first, uint8_t* buffer, int count) override
    {
        if (count <= 0 || uint64_t(first) + uint64_t(count) > mSectors)
            return false;
        size_t done = 0;
        const size_t wanted = size_t(count) * kSectorBytes;
        const off_t offset = off_t(first) * kSectorBytes;
        while (done < wanted) {
            const ssize_t got = ::pread(mFd, buffer + done, wanted - done, offset + off_t(done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            done += size_t(got);
        }
        return true;
    }
    uint32_t SectorCount() const override { return mSectors; }

private:
    int mFd;
    uint32_t mSectors;
};

std::string LeafName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::unique_ptr<ISectorSource> OpenDiscImage(const std::string& path)
{
    const int fd = OpenUninterrupted(path.c_str(), O_RDONLY);
    if (fd < 0)
        return nullptr;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    const uint64_t sectors = uint64_t(status.st_size) / kSectorBytes;
    return std::make_unique<TImageSource>(fd, uint32_t(std::min<uint64_t>(sectors, UINT32_MAX)));
}

std::vector<TDriveInfo> TDiscImages::Scan()
{
    std::vector<TDriveInfo> drives;
    for (size_t i = 0; i < mPaths.size(); ++i) {
        TDriveInfo drive;
        drive.vendor = "IMAGE";
        drive.product = LeafName(mPaths[i]).substr(0, 16);
        drive.target = int(i);
        drives.push_back(std::move(drive));
    }
    return drives;
}

std::unique_ptr<ISectorSource> TDiscImages::Open(int index)
{
    if (index < 0 || size_t(index) >= mPaths.size())
        return nullptr;
    return OpenDiscImage(mPaths[size_t(index)]);
}

} // namespace qv
