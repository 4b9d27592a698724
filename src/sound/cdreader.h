// CDReader, the drive side of the sampler CD reader: the list of drives
// (built once, on first use), the selected drive, and reading sectors from
// it. A command the drive fails asks the user "Device not responding. Try
// again?" (Retry repeats it, Cancel leaves error 3 pending) or, while the
// reader is quiet, leaves error 4 pending; the pending error is what the next
// entry point answers (akaireader.h). Drives that cannot be reached at all
// leave error 2 pending from the start. UI thread.
#pragma once

#include "sound/sectorsource.h"

#include <utility>

namespace qv {

// The entry points' result codes.
enum TAkaiError : int {
    kAkaiOk = 0,
    kAkaiNoScsi = 2,
    kAkaiCancelled = 3,
    kAkaiCommandFailed = 4,
    kAkaiBadIndex = 5,
    kAkaiNoSuchFile = 6,
    kAkaiNoDevice = 8,
    kAkaiNoPartitionTable = 9,
    kAkaiNoPartition = 10,
    kAkaiNoVolume = 11,
    kAkaiNoSample = 12,
    kAkaiNoProgram = 13,
    kAkaiNoMemory = 14,
};

class CDReader {
public:
    explicit CDReader(std::unique_ptr<IDiscDrives> drives);

    // The pending error, which is cleared; 0 when none.
    int TakePendingError();
    bool HasPendingError() const { return mPendingError != 0; }

    // Scans on first use, also when the scan finds nothing.
    const std::vector<TDriveInfo>& Devices();
    // kAkaiBadIndex for an index outside the list.
    int SelectDevice(int index);
    bool HasSelectedDevice() const { return mSelected; }

    // Answers the previous setting.
    bool SetQuiet(bool quiet) { return std::exchange(mQuiet, quiet); }
    // Reads count sectors (at most 24) from the first; false when the drive
    // failed and the user gave up, or a quiet reader recorded the failure.
    bool Read(uint32_t first, uint8_t* buffer, int count);
    // A read of sectors beyond the disc, which no retry could serve: false,
    // and while quiet error 4 pending, as for a command the drive failed.
    bool FailBeyondDisc();
    // Sectors on the selected disc (0 without one).
    uint32_t SectorCount() const { return mSource ? mSource->SectorCount() : 0; }
    // Sector 0 carries the sampler's signature.
    bool IsAkaiDisc();

private:
    // Asks the user; false after Cancel.
    bool AskRetry();

    std::unique_ptr<IDiscDrives> mDrives;
    bool mListed = false;
    std::vector<TDriveInfo> mDevices;
    bool mSelected = false;
    std::unique_ptr<ISectorSource> mSource;
    bool mQuiet = false;
    int mPendingError = 0;
};

} // namespace qv
