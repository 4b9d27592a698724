/*
 * Presents disc image files as CD drives and joins them with the SCSI drives under one run of
 * indexes. ImportDrives builds the chain; a caller scans it, then opens an index of that scan and
 * gets a source that reads sectors. The chain finds the right list through the counts its last
 * Scan stored, so Scan has to come before Open, and an index is good only until the next Scan.
 */
#include "sound/discimage.h"

#include "base/file.h"
#include "sound/scsidrives.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

namespace qv {

namespace {

// Owns the descriptor from construction on and closes it when destroyed; copying is barred because
// a second owner would close it twice.
class TImageSource : public ISectorSource {
public:
    TImageSource(int fd, uint32_t sectors) : mFd(fd), mSectors(sectors) {}
    ~TImageSource() override { ::close(mFd); }
    TImageSource(const TImageSource&) = delete;
    TImageSource& operator=(const TImageSource&) = delete;

    bool Read(uint32_t first, uint8_t* buffer, int count) override
    {
        // The sum is taken in 64 bits, since in 32 bits a first sector near the top would wrap
        // round and pass the test. A count of zero fails too.
        if (count <= 0 || uint64_t(first) + uint64_t(count) > mSectors)
            return false;
        size_t done = 0;
        const size_t wanted = size_t(count) * kSectorBytes;
        const off_t offset = off_t(first) * kSectorBytes;
        // pread may deliver less than was asked, so the loop goes on from what is done. An
        // interrupted call is tried again; an error or an early end of the file fails the whole
        // read, with the buffer perhaps partly filled.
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

bool IsImageExtension(std::string extension)
{
    // The cast matters: tolower is undefined for the negative values a plain char can hold.
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".iso" || extension == ".img" || extension == ".bin";
}

// Several drive lists as one: indexes run through the lists in order.
class TDriveChain : public IDiscDrives {
public:
    explicit TDriveChain(std::vector<std::unique_ptr<IDiscDrives>> lists) : mLists(std::move(lists)) {}

    bool Available() const override
    {
        return std::any_of(mLists.begin(), mLists.end(), [](const auto& list) { return list->Available(); });
    }
    std::vector<TDriveInfo> Scan() override
    {
        std::vector<TDriveInfo> drives;
        mCounts.clear();
        for (const auto& list : mLists) {
            // A list that is not available still stores a count of 0, which keeps mCounts in step
            // with mLists.
            std::vector<TDriveInfo> found = list->Available() ? list->Scan() : std::vector<TDriveInfo>();
            mCounts.push_back(int(found.size()));
            drives.insert(drives.end(), found.begin(), found.end());
        }
        return drives;
    }
    std::unique_ptr<ISectorSource> Open(int index) override
    {
        if (index < 0)
            return nullptr;
        // With counts 1, 0 and 3, index 2 becomes 1 after the first list, stays 1 after the empty
        // one, and opens entry 1 of the third. Before any Scan there are no counts and the answer
        // is null.
        for (size_t k = 0; k < mCounts.size(); ++k) {
            if (index < mCounts[k])
                return mLists[k]->Open(index);
            index -= mCounts[k];
        }
        return nullptr;
    }

private:
    std::vector<std::unique_ptr<IDiscDrives>> mLists;
    std::vector<int> mCounts;
};

} // namespace

std::unique_ptr<ISectorSource> OpenDiscImage(const std::string& path)
{
    int64_t size = 0;
    const int fd = OpenRegularFile(path.c_str(), O_RDONLY, 0, &size);
    if (fd < 0)
        return nullptr;
    // The division drops a partial sector: 5000 bytes give 2. The count is capped, not wrapped, at
    // the 32-bit limit.
    const uint64_t sectors = uint64_t(size) / kSectorBytes;
    return std::make_unique<TImageSource>(fd, uint32_t(std::min<uint64_t>(sectors, UINT32_MAX)));
}

std::vector<TDriveInfo> TDiscImages::Scan()
{
    std::vector<TDriveInfo> drives;
    for (size_t i = 0; i < mPaths.size(); ++i) {
        TDriveInfo drive;
        drive.vendor = kDiscImageVendor;
        drive.product = LeafName(mPaths[i]).substr(0, 31);
        // The target is the position in mPaths, the same number Open takes.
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

std::vector<std::string> DiscImagesIn(const std::string& folder)
{
    std::vector<std::string> images;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file(error) && IsImageExtension(entry.path().extension().string()))
            images.push_back(entry.path().string());
    // Directory iteration has no fixed order; sorting keeps the drive indexes the same from run to
    // run.
    std::sort(images.begin(), images.end());
    return images;
}

std::unique_ptr<IDiscDrives> ImportDrives(const std::string& imageFolder, const std::string& pickedImage)
{
    std::vector<std::string> images = imageFolder.empty() ? std::vector<std::string>() : DiscImagesIn(imageFolder);
    // The picked image gets a list of its own, so its path is taken out here lest it show twice.
    // The match is on the exact string.
    std::erase(images, pickedImage);
    std::vector<std::unique_ptr<IDiscDrives>> lists;
    if (!pickedImage.empty())
        lists.push_back(std::make_unique<TDiscImages>(std::vector<std::string>{pickedImage}));
    lists.push_back(std::make_unique<TScsiDrives>());
    lists.push_back(std::make_unique<TDiscImages>(std::move(images)));
    return std::make_unique<TDriveChain>(std::move(lists));
}

} // namespace qv
