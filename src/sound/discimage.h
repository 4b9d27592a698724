// Disc images as drives: each file holds a disc's sectors one after another,
// 2048 bytes each. A drive names itself "IMAGE" with the file's name as its
// product, so the import lists an image as it lists a real drive. UI thread.
#pragma once

#include "sound/sectorsource.h"

namespace qv {

class TDiscImages : public IDiscDrives {
public:
    explicit TDiscImages(std::vector<std::string> paths) : mPaths(std::move(paths)) {}

    bool Available() const override { return true; }
    std::vector<TDriveInfo> Scan() override;
    std::unique_ptr<ISectorSource> Open(int index) override;

private:
    std::vector<std::string> mPaths;
};

// One image file; a trailing part of a sector is not part of the disc.
std::unique_ptr<ISectorSource> OpenDiscImage(const std::string& path);

// The disc images of a folder (.iso, .img and .bin files, in name order);
// none when the folder cannot be read.
std::vector<std::string> DiscImagesIn(const std::string& folder);

// The drives the sampler CD import offers: the image the user picked (none
// when empty) as the first drive, then the SCSI CD-ROM drives where SCSI can
// be reached, then the other disc images of the import folder.
std::unique_ptr<IDiscDrives> ImportDrives(const std::string& imageFolder, const std::string& pickedImage);

} // namespace qv
