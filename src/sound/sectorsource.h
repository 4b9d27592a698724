// Where the sampler CD reader gets its sectors: a list of drives (IDiscDrives)
// that opens one as a source of 2048-byte sectors (ISectorSource). Two kinds
// exist: disc-image files (discimage.h) and SCSI CD-ROM drives reached through
// the kernel's SCSI generic interface (scsidrives.h). UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// Bytes in one sector of a data disc.
inline constexpr int kSectorBytes = 2048;

// The vendor a disc image names itself by.
constexpr const char* kDiscImageVendor = "IMAGE";

struct TDriveInfo {
    // As the drive names itself; trailing blanks kept.
    std::string vendor;
    std::string product;
    std::string revision;
    int hostAdapter = 0;
    int target = 0;
    int lun = 0;
};

class ISectorSource {
public:
    virtual ~ISectorSource() = default;
    // Reads count sectors from the first into the buffer (count x
    // kSectorBytes bytes); false when the drive fails the command.
    virtual bool Read(uint32_t first, uint8_t* buffer, int count) = 0;
    // Sectors on the disc; reads beyond them are never asked for.
    virtual uint32_t SectorCount() const = 0;
};

class IDiscDrives {
public:
    virtual ~IDiscDrives() = default;
    // False when the drives cannot be reached at all (no access to SCSI).
    virtual bool Available() const = 0;
    virtual std::vector<TDriveInfo> Scan() = 0;
    // The index-th drive of the last scan; null when it cannot be opened.
    virtual std::unique_ptr<ISectorSource> Open(int index) = 0;
};

} // namespace qv
