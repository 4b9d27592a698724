// The sampler CD import's object model: a tree over the reader's entry points
// (akaireader.h) that the import dialog browses. One TAkaiDevice (the drive
// with its disc) holds its partitions, each partition its volumes
// (TAkaiBank, akaibank.h), each bank its programs (TAkaiProgram with its
// TAkaiKeyGroups, akaiprogram.h) and samples (TAkaiSample and the stereo
// pairs TAkaiStereoSample, akaisample.h). Children are made on first use and
// kept until their parent goes, so nothing is read from the disc twice; every
// level reports what it loaded, or why it could not, as a line on the import
// console. A program converts into a sample map whose entries play sound
// files written from its samples.
//
// The reader is process-wide, so only one device exists at a time. UI thread.
#pragma once

#include "base/object.h"
#include "base/str.h"
#include "sound/akailisted.h"
#include "sound/akaireader.h"

#include <iosfwd>
#include <memory>
#include <vector>

namespace qv {

class TAkaiBank;

// Where the import's progress and failure lines go: nowhere unless a stream
// is set (null: nowhere again). Answers the previous stream.
std::ostream* SetAkaiConsole(std::ostream* console);
// Writes one progress line of the import console (the formats begin with
// "\n").
void AkaiPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A failure line of the reader, for the console: a conversion names what it
// left out in its own words.
void AkaiFail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The one way every level makes its children: an index outside the slots
// gives 1, a filled slot is kept, else make(object) reads and builds the
// child and answers 0 (the slot takes it) or its failure code. A drive error
// that failed the child is the child's alone: left pending, the reader would
// answer it to the next call and fail the next child too.
template <typename T, typename Make> int AkaiLoadSlot(std::vector<std::unique_ptr<T>>& slots, int index, Make&& make)
{
    if (index < 0 || size_t(index) >= slots.size())
        return 1;
    if (slots[size_t(index)])
        return 0;
    std::unique_ptr<T> object;
    if (const int result = make(object)) {
        ALForgetPendingError();
        return result;
    }
    slots[size_t(index)] = std::move(object);
    return 0;
}

// The slot's child, loaded on first use; null when it cannot be.
template <typename T, typename Make> T* AkaiGetSlot(std::vector<std::unique_ptr<T>>& slots, int index, Make&& make)
{
    return AkaiLoadSlot(slots, index, std::forward<Make>(make)) == 0 ? slots[size_t(index)].get() : nullptr;
}

class TAkaiPartition : public virtual TBase {
public:
    explicit TAkaiPartition(int index);
    ~TAkaiPartition() override;

    // Counts the partition's banks; an entry point's code.
    int Init();
    int GetIndex() const { return mIndex; }
    int GetBankCount() const { return int(mBanks.size()); }
    // Null outside the banks or when the bank cannot be read.
    TAkaiBank* GetBank(int index);
    // A row per bank with its index, loading the banks; one that cannot be
    // read says so.
    void ListBankNames(TAkaiList& names);

private:
    int LoadBank(std::unique_ptr<TAkaiBank>& bank, int index);

    int mIndex;
    std::vector<std::unique_ptr<TAkaiBank>> mBanks;
};

class TAkaiDevice : public virtual TBase {
public:
    // Opens the reader on the drives (null: the SCSI drives).
    explicit TAkaiDevice(std::unique_ptr<IDiscDrives> drives = nullptr);
    ~TAkaiDevice() override;
    TAkaiDevice(const TAkaiDevice&) = delete;
    TAkaiDevice& operator=(const TAkaiDevice&) = delete;

    // Lists the drives, selects the drive of that index and checks that it
    // holds a sampler disc: 0, -2 for another disc, or an entry point's code.
    int Open(int drive = 0);
    int SelectDevice(int index);
    bool IsOpened() const { return mOpened; }
    int GetDeviceCount() const { return mDeviceCount; }
    int GetSelectedDevice() const { return mSelected; }
    int GetPartitionCount() const { return int(mPartitions.size()); }
    // Null outside the partitions or when the partition cannot be read.
    TAkaiPartition* GetPartition(int index);
    // "1" for the first drive and so on, a disc image by its file's name,
    // "-" for none.
    TStr GetDeviceLabel(int index) const;

private:
    int LoadPartition(std::unique_ptr<TAkaiPartition>& partition, int index);

    int mDeviceCount = 0;
    std::vector<TStr> mImageNames; // per drive; empty for a real drive
    int mSelected = 0;
    bool mOpened = false;
    std::vector<std::unique_ptr<TAkaiPartition>> mPartitions;
};

// The disc's answer that it is not a sampler disc.
constexpr int kAkaiNotAkaiDisc = -2;

} // namespace qv
