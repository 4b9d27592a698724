/*
 * Passes sector reads on to the selected drive and turns a failure into a question to the user or
 * a pending error code. The constructor drops unusable drives, so later code tests only for a null
 * pointer. A read succeeds only after SelectDevice has opened a source.
 */
#include "sound/cdreader.h"

#include "base/message.h"
#include "sound/akaiformat.h"

namespace qv {

CDReader::CDReader(std::unique_ptr<IDiscDrives> drives) : mDrives(std::move(drives))
{
    if (!mDrives || !mDrives->Available()) {
        mDrives.reset();
        mPendingError = kAkaiNoScsi;
    }
}

int CDReader::TakePendingError() { return std::exchange(mPendingError, 0); }

const std::vector<TDriveInfo>& CDReader::Devices()
{
    if (!mListed) {
        mListed = true;
        if (mDrives)
            mDevices = mDrives->Scan();
    }
    return mDevices;
}

int CDReader::SelectDevice(int index)
{
    // Devices() may run the scan here. Without drives its list stays empty, so this check also
    // keeps a null mDrives from being used below.
    if (index < 0 || size_t(index) >= Devices().size())
        return kAkaiBadIndex;
    // A drive that cannot be opened stays selected: its reads fail and say so.
    mSource = mDrives->Open(index);
    mSelected = true;
    return kAkaiOk;
}

bool CDReader::Read(uint32_t first, uint8_t* buffer, int count)
{
    if (!mDrives)
        return false;
    // A source that is not open counts as a failed read too.
    while (!mSource || !mSource->Read(first, buffer, count)) {
        if (mQuiet) {
            mPendingError = kAkaiCommandFailed;
            return false;
        }
        if (!AskRetry()) {
            mPendingError = kAkaiCancelled;
            return false;
        }
    }
    return true;
}

bool CDReader::FailBeyondDisc()
{
    if (mQuiet)
        mPendingError = kAkaiCommandFailed;
    return false;
}

bool CDReader::AskRetry()
{
    return ShowMessageBox(MakeStr("Device not responding. Try again?"), MakeStr("AKAI import"), kBoxRetryCancel)
        != kAnswerCancel;
}

bool CDReader::IsAkaiDisc()
{
    std::vector<uint8_t> sector(kAkaiSectorBytes);
    return SectorCount() > 0 && Read(0, sector.data(), 1) && AkaiHasSignature(sector);
}

} // namespace qv
