/*
 * Opens the process-wide reader, selects a drive, checks its disc and hands out partitions and
 * banks, which are built on first request. The constructor opens the reader, Open sizes the
 * partition slots, and GetPartition and GetBank then fill theirs through AkaiGetSlot. Until an
 * Open has succeeded there are no slots, so GetPartition gives null. Progress and failures go out
 * as text lines to one shared console stream.
 */
#include "sound/akaidevice.h"

#include "sound/akaibank.h"

#include <cstdarg>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace qv {

namespace {

// Not owned: the stream has to stay alive until SetAkaiConsole replaces it.
std::ostream* gConsole = nullptr;
// The device whose reader is open: a device made before another one was
// deleted leaves the newer one's reader alone.
const TAkaiDevice* gReaderOwner = nullptr;

} // namespace

std::ostream* SetAkaiConsole(std::ostream* console) { return std::exchange(gConsole, console); }

void AkaiPrint(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const TStr line = VFormatStr(format, args);
    va_end(args);
    if (gConsole)
        *gConsole << line.Std() << std::flush;
}

void AkaiFail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const TStr line = VFormatStr(format, args);
    va_end(args);
    // The finished line goes through "%s"; used as a format itself, a percent sign in it would be
    // read as a conversion.
    AkaiPrint("%s", line.CStr());
}

TAkaiPartition::TAkaiPartition(int index) : mIndex(index) {}

TAkaiPartition::~TAkaiPartition() = default;

int TAkaiPartition::Init()
{
    int count = 0;
    const int result = ALGetNumBanks(mIndex, count);
    // Makes empty slots only; each bank is read when GetBank first asks for it. After a failure
    // the partition has no banks.
    if (result == kAkaiOk)
        mBanks.resize(size_t(count));
    return result;
}

TAkaiBank* TAkaiPartition::GetBank(int index)
{
    return AkaiGetSlot(mBanks, index, [&](std::unique_ptr<TAkaiBank>& bank) { return LoadBank(bank, index); });
}

int TAkaiPartition::LoadBank(std::unique_ptr<TAkaiBank>& bank, int index)
{
    AkaiBankInfo info;
    if (const int result = ALGetBank(mIndex, index, info)) {
        AkaiFail("\nALGetBank error = %d", result);
        return result;
    }
    bank = std::make_unique<TAkaiBank>(info);
    AkaiPrint("\nBank #%d loaded in...", index);
    return kAkaiOk;
}

void TAkaiPartition::ListBankNames(TAkaiList& names)
{
    names.clear();
    for (int i = 0; i < GetBankCount(); ++i) {
        TAkaiBank* bank = GetBank(i);
        const TStr name = bank ? MakeStr(bank->GetInfo().name) : TStr();
        names.push_back(AkaiRow(bank ? &name : nullptr, i));
    }
}

TAkaiDevice::TAkaiDevice(std::unique_ptr<IDiscDrives> drives)
{
    AkaiOpenReader(std::move(drives));
    gReaderOwner = this;
}

TAkaiDevice::~TAkaiDevice()
{
    // The partitions and all they own go while the reader is still open.
    mPartitions.clear();
    if (gReaderOwner == this) {
        AkaiCloseReader();
        gReaderOwner = nullptr;
    }
}

int TAkaiDevice::Open(int drive)
{
    // Set back to true only at the very end, so every early return leaves the device not opened.
    mOpened = false;
    mSelected = drive;
    mImageNames.clear();
    if (const int result = ALGetNumDevices(mDeviceCount)) {
        AkaiFail("\nERROR: ALGetNumDevices = %d", result);
        return result;
    }
    for (int i = 0; i < mDeviceCount; ++i) {
        AkaiDeviceInfo info;
        if (const int result = ALGetDeviceInfo(i, info)) {
            AkaiFail("\nERROR: ALGetDeviceInfo = %d", result);
            return result;
        }
        AkaiPrint("\nDevice %d Info:", i);
        AkaiPrint("\n Vendor   = %s", info.vendor);
        AkaiPrint("\n Model    = %s", info.product);
        AkaiPrint("\n Revision = %s", info.revision);
        // One entry is pushed for every drive, empty for a real one, so that the list stays
        // aligned with the drive index. The string_view makes this a comparison of text, not of
        // pointers.
        mImageNames.push_back(std::string_view(info.vendor) == kDiscImageVendor ? MakeStr(info.product) : TStr());
    }
    // The disc checks below take no drive index, so the drive has to be selected before them.
    if (const int result = SelectDevice(mSelected)) {
        AkaiFail("\nERROR: ALSetDevice = %d", result);
        return result;
    }
    if (!ALIsAkaiCD()) {
        AkaiFail("\nNot AKAI CD!");
        return kAkaiNotAkaiDisc;
    }
    int count = 0;
    if (const int result = ALGetNumPartitions(count)) {
        AkaiFail("\nALGetNumPartitions error = %d", result);
        return result;
    }
    // A partition whose first block cannot be read is left out of the count;
    // the error it left would fail the first partition read.
    ALForgetPendingError();
    // Cleared first because resize alone would keep the former disc's partitions in the slots that
    // remain.
    mPartitions.clear();
    mPartitions.resize(size_t(count));
    mOpened = true;
    return kAkaiOk;
}

int TAkaiDevice::SelectDevice(int index)
{
    mSelected = index;
    return ALSetDevice(index);
}

TAkaiPartition* TAkaiDevice::GetPartition(int index)
{
    return AkaiGetSlot(mPartitions, index,
                       [&](std::unique_ptr<TAkaiPartition>& partition) { return LoadPartition(partition, index); });
}

int TAkaiDevice::LoadPartition(std::unique_ptr<TAkaiPartition>& partition, int index)
{
    partition = std::make_unique<TAkaiPartition>(index);
    if (const int result = partition->Init()) {
        AkaiFail("\nPartition init error = %d", result);
        return result;
    }
    AkaiPrint("\nPartition #%d loaded in...", index);
    return kAkaiOk;
}

TStr TAkaiDevice::GetDeviceLabel(int index) const
{
    if (index < 0 || index >= mDeviceCount)
        return MakeStr("-");
    // The size test matters because Open can fail part way through its drive list, when
    // mDeviceCount is already set but fewer names are stored. A real drive at index 2 is labelled
    // "3".
    if (size_t(index) < mImageNames.size() && !mImageNames[size_t(index)].IsEmpty())
        return mImageNames[size_t(index)];
    return MakeStr(std::to_string(index + 1).c_str());
}

} // namespace qv
