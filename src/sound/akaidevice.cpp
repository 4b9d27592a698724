#include "sound/akaidevice.h"

#include "sound/akaibank.h"

#include <cstdarg>
#include <iostream>
#include <string>
#include <string_view>

namespace qv {

namespace {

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
    std::ostream& console = gConsole ? *gConsole : std::cout;
    console << line.Std() << std::flush;
}

TAkaiPartition::TAkaiPartition(int index) : mIndex(index) {}

TAkaiPartition::~TAkaiPartition() = default;

int TAkaiPartition::Init()
{
    int count = 0;
    const int result = ALGetNumBanks(mIndex, count);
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
        AkaiPrint("\nALGetBank error = %d", result);
        return result;
    }
    bank = std::make_unique<TAkaiBank>(info);
    AkaiPrint("\nBank #%d loaded in...", index);
    return kAkaiOk;
}

void TAkaiPartition::ListBankNames(TAkaiList& names)
{
    names.clear();
    for (int i = 0; i < GetBankCount(); ++i)
        if (TAkaiBank* bank = GetBank(i))
            names.push_back({MakeStr(bank->GetInfo().name), i});
}

TAkaiDevice::TAkaiDevice(std::unique_ptr<IDiscDrives> drives)
{
    AkaiOpenReader(std::move(drives));
    gReaderOwner = this;
}

TAkaiDevice::~TAkaiDevice()
{
    mPartitions.clear();
    if (gReaderOwner == this) {
        AkaiCloseReader();
        gReaderOwner = nullptr;
    }
}

int TAkaiDevice::Open(int drive)
{
    mOpened = false;
    mSelected = drive;
    mImageNames.clear();
    if (const int result = ALGetNumDevices(mDeviceCount)) {
        AkaiPrint("\nERROR: ALGetNumDevices = %d", result);
        return result;
    }
    for (int i = 0; i < mDeviceCount; ++i) {
        AkaiDeviceInfo info;
        if (const int result = ALGetDeviceInfo(i, info)) {
            AkaiPrint("\nERROR: ALGetDeviceInfo = %d", result);
            return result;
        }
        AkaiPrint("\nDevice %d Info:", i);
        AkaiPrint("\n Vendor   = %s", info.vendor);
        AkaiPrint("\n Model    = %s", info.product);
        AkaiPrint("\n Revision = %s", info.revision);
        mImageNames.push_back(std::string_view(info.vendor) == kDiscImageVendor ? MakeStr(info.product) : TStr());
    }
    if (const int result = SelectDevice(mSelected)) {
        AkaiPrint("\nERROR: ALSetDevice = %d", result);
        return result;
    }
    if (!ALIsAkaiCD()) {
        AkaiPrint("\nNot AKAI CD!");
        return kAkaiNotAkaiDisc;
    }
    int count = 0;
    if (const int result = ALGetNumPartitions(count)) {
        AkaiPrint("\nALGetNumPartitions error = %d", result);
        return result;
    }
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
        AkaiPrint("\nPartition init error = %d", result);
        return result;
    }
    AkaiPrint("\nPartition #%d loaded in...", index);
    return kAkaiOk;
}

TStr TAkaiDevice::GetDeviceLabel(int index) const
{
    if (index < 0 || index >= mDeviceCount)
        return MakeStr("-");
    if (size_t(index) < mImageNames.size() && !mImageNames[size_t(index)].IsEmpty())
        return mImageNames[size_t(index)];
    return MakeStr(std::to_string(index + 1).c_str());
}

} // namespace qv
