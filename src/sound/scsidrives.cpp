/*
 * Lists CD-ROM drives and reads their sectors by sending SCSI commands to device nodes. Scan sends
 * INQUIRY to each candidate node and remembers the paths of the drives it reports; Open takes an
 * index into that list, so it needs a Scan first, and a new Scan can change what an index means.
 * An opened source owns its own TDeviceNode, and with it the file descriptor, independently of
 * later scans.
 */
#include "sound/scsidrives.h"

#include "base/file.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fcntl.h>
#include <optional>
#include <scsi/scsi.h>
#include <scsi/sg.h>
#include <set>
#include <span>
#include <sys/ioctl.h>
#include <unistd.h>

namespace qv {

namespace {

constexpr unsigned kCommandTimeoutMs = 60000;
constexpr int kInquiryBytes = 96;
constexpr int kSenseBytes = 14;
constexpr uint8_t kCdRomType = 5;

// Owns one file descriptor, closed on destruction; copying is deleted because two owners would
// close it twice.
class TDeviceNode {
public:
    explicit TDeviceNode(const std::string& path)
    {
        // Read-write access is tried first, with read-only as the fallback. O_NONBLOCK lets a
        // CD-ROM node open even with no disc in the drive.
        mFd = OpenUninterrupted(path.c_str(), O_RDWR | O_NONBLOCK);
        if (mFd < 0)
            mFd = OpenUninterrupted(path.c_str(), O_RDONLY | O_NONBLOCK);
    }
    ~TDeviceNode()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    TDeviceNode(const TDeviceNode&) = delete;
    TDeviceNode& operator=(const TDeviceNode&) = delete;

    bool IsOpen() const { return mFd >= 0; }

    // Sends a command that reads `bytes` into data; true when the device
    // completed it without error.
    bool Command(std::span<const uint8_t> cdb, uint8_t* data, unsigned bytes) const
    {
        std::array<uint8_t, kSenseBytes> sense {};
        sg_io_hdr_t request {};
        request.interface_id = 'S';
        request.dxfer_direction = SG_DXFER_FROM_DEV;
        request.cmd_len = uint8_t(cdb.size());
        request.cmdp = const_cast<uint8_t*>(cdb.data());
        request.dxferp = data;
        request.dxfer_len = bytes;
        request.mx_sb_len = uint8_t(sense.size());
        request.sbp = sense.data();
        request.timeout = kCommandTimeoutMs;
        // A zero result only says that the kernel carried out the request; whether the device
        // reported an error is in the info field, so both are checked.
        if (::ioctl(mFd, SG_IO, &request) != 0)
            return false;
        return (request.info & SG_INFO_OK_MASK) == SG_INFO_OK;
    }

    // (host, channel, target, lun), or nothing when the node does not say.
    std::optional<std::array<int, 4>> Address() const
    {
        struct {
            int devId;
            int hostUniqueId;
        } idLun {};
        if (::ioctl(mFd, SCSI_IOCTL_GET_IDLUN, &idLun) != 0)
            return std::nullopt;
        const auto id = uint32_t(idLun.devId);
        // The kernel packs the address as target, lun, channel and host from the lowest byte up:
        // 0x02000300 is host 2, channel 0, target 0, lun 3. The unsigned copy keeps a high host
        // number from turning negative in the shift.
        return std::array<int, 4> {int(id >> 24), int((id >> 16) & 0xFF), int(id & 0xFF), int((id >> 8) & 0xFF)};
    }

private:
    int mFd = -1;
};

// Fills the drive's names only when the node answers as a CD-ROM; otherwise drive stays untouched.
// The device type is in the low five bits of the first byte, hence the mask.
bool Inquire(const TDeviceNode& node, TDriveInfo& drive)
{
    const std::array<uint8_t, 6> cdb {INQUIRY, 0, 0, 0, kInquiryBytes, 0};
    std::array<uint8_t, kInquiryBytes> data {};
    if (!node.Command(cdb, data.data(), data.size()) || (data[0] & 0x1F) != kCdRomType)
        return false;
    // The fields have fixed widths and no terminating zero, so each string is built with an
    // explicit length.
    auto text = [&](int from, int to) { return std::string(reinterpret_cast<const char*>(&data[size_t(from)]), size_t(to - from)); };
    drive.vendor = text(8, 16);
    drive.product = text(16, 32);
    drive.revision = text(32, 36);
    return true;
}

class TScsiSource : public ISectorSource {
public:
    // The capacity is read once here, so constructing a source already sends a command and can
    // wait for the drive.
    explicit TScsiSource(std::unique_ptr<TDeviceNode> node) : mNode(std::move(node)) { mSectors = ReadCapacity(); }

    bool Read(uint32_t first, uint8_t* buffer, int count) override
    {
        // READ(10) as the drive expects it from us: a 24-bit address, at
        // most 255 sectors.
        if (count <= 0 || count > 255 || first > 0xFFFFFF)
            return false;
        // The address goes in high byte first, with its top byte left at 0: sector 0x012345
        // becomes 0x01, 0x23, 0x45.
        const std::array<uint8_t, 10> cdb {READ_10, 0, 0, uint8_t(first >> 16), uint8_t(first >> 8), uint8_t(first),
                                           0, 0, uint8_t(count), 0};
        return mNode->Command(cdb, buffer, unsigned(count) * kSectorBytes);
    }
    uint32_t SectorCount() const override { return mSectors; }

private:
    // Sectors on the disc; when the drive does not tell, as many as READ(10)
    // can address, and the drive refuses what lies beyond.
    uint32_t ReadCapacity() const
    {
        const std::array<uint8_t, 10> cdb {READ_CAPACITY, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        std::array<uint8_t, 8> data {};
        if (!mNode->Command(cdb, data.data(), data.size()))
            return 0x1000000;
        // The drive answers with the last sector's address, high byte first, so the count is one
        // more: 0x4FF means 1280 sectors. The cap is applied before the addition, which therefore
        // cannot wrap to 0.
        const uint32_t last = (uint32_t(data[0]) << 24) | (uint32_t(data[1]) << 16) | (uint32_t(data[2]) << 8) | data[3];
        return std::min<uint32_t>(last, 0xFFFFFE) + 1;
    }

    std::unique_ptr<TDeviceNode> mNode;
    uint32_t mSectors = 0;
};

// Accepts names such as sg0 or sr12. The length test is needed because all_of is true for an empty
// range, which would let a bare "sg" through.
bool IsScsiNodeName(const std::string& name)
{
    return name.size() > 2 && (name.starts_with("sg") || name.starts_with("sr"))
        && std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::vector<std::string> TScsiDrives::DeviceNodes() const
{
    std::vector<std::string> nodes;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty range instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(mFolder, error)) {
        const std::string name = entry.path().filename().string();
        if (IsScsiNodeName(name))
            nodes.push_back(entry.path().string());
    }
    // sr nodes first: their drives are the CD-ROMs users know by name.
    auto isSr = [](const std::string& path) { return std::filesystem::path(path).filename().string().starts_with("sr"); };
    // Within one kind the paths compare as text, so sg10 comes before sg2.
    std::sort(nodes.begin(), nodes.end(), [&](const std::string& a, const std::string& b) {
        return isSr(a) != isSr(b) ? isSr(a) : a < b;
    });
    return nodes;
}

bool TScsiDrives::Available() const { return !DeviceNodes().empty(); }

std::vector<TDriveInfo> TScsiDrives::Scan()
{
    std::vector<TDriveInfo> drives;
    mScannedNodes.clear();
    std::set<std::array<int, 4>> seen;
    for (const std::string& path : DeviceNodes()) {
        TDeviceNode node(path);
        TDriveInfo drive;
        if (!node.IsOpen() || !Inquire(node, drive))
            continue;
        if (const auto address = node.Address()) {
            // A second node at the same address is the same drive. As sr nodes are visited first,
            // the sr path is the one kept. A node without an address cannot be compared and is
            // listed with zeros.
            if (!seen.insert(*address).second)
                continue;
            drive.hostAdapter = (*address)[0];
            drive.target = (*address)[2];
            drive.lun = (*address)[3];
        }
        drives.push_back(std::move(drive));
        // Added together with the drive, so an index into the returned list also fits
        // mScannedNodes.
        mScannedNodes.push_back(path);
    }
    return drives;
}

std::unique_ptr<ISectorSource> TScsiDrives::Open(int index)
{
    if (index < 0 || size_t(index) >= mScannedNodes.size())
        return nullptr;
    // The node is opened afresh by its path, since Scan closed its own descriptor; a node that has
    // gone since then gives null.
    auto node = std::make_unique<TDeviceNode>(mScannedNodes[size_t(index)]);
    if (!node->IsOpen())
        return nullptr;
    return std::make_unique<TScsiSource>(std::move(node));
}

} // namespace qv
