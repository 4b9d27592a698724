// CD-ROM drives reached through the kernel's SCSI generic interface: the
// device nodes sg* and sr* of a folder (/dev) are asked for their INQUIRY
// data, CD-ROM units (peripheral type 5) are listed once each (a drive has a
// node of both kinds), and sectors are read with READ(10) through the SG_IO
// ioctl, waiting at most 60 s per command. Without any such node, SCSI counts
// as not available. UI thread.
#pragma once

#include "sound/sectorsource.h"

namespace qv {

class TScsiDrives : public IDiscDrives {
public:
    explicit TScsiDrives(std::string deviceFolder = "/dev") : mFolder(std::move(deviceFolder)) {}

    bool Available() const override;
    std::vector<TDriveInfo> Scan() override;
    std::unique_ptr<ISectorSource> Open(int index) override;

private:
    std::vector<std::string> DeviceNodes() const;

    std::string mFolder;
    std::vector<std::string> mScannedNodes;
};

} // namespace qv
