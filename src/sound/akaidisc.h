// AkaiDisc, the disc side of the sampler CD reader: it walks a disc's
// partition table, the volume directory of one partition and the file
// directory of one volume, and decodes the programs and sample headers it is
// asked for by name. The current partition and volume are kept, so repeated
// calls on one volume read its directory once. Every block a directory names
// is checked against the disc's size before it is read, and every record
// against the bytes read, so a damaged disc fails the call that meets the
// damage and nothing else. UI thread.
#pragma once

#include "sound/akaiformat.h"
#include "sound/cdreader.h"

namespace qv {

// Results of AkaiDisc::ParseSampleHeader and AkaiDisc::LoadSample.
enum TAkaiSampleResult : int {
    kAkaiSampleLoaded = 0,
    kAkaiSampleUnreadable = 1,
    kAkaiSampleNoMemory = 2,
    kAkaiSampleNotFound = 3,
};

class AkaiDisc {
public:
    explicit AkaiDisc(std::unique_ptr<IDiscDrives> drives) : mReader(std::move(drives)) {}

    CDReader& Reader() { return mReader; }
    // After another drive was selected.
    void ForgetCurrent();

    // Reads block 2 and keeps the partitions whose first block can be read
    // (quietly: a failure leaves error 4 pending). False when block 2 cannot
    // be read.
    bool ReadPartitionTable();
    int PartitionCount() const { return int(mPartitions.size()); }
    bool SelectPartition(int partition);
    const std::vector<AkaiVolumeEntry>& Volumes() const { return mVolumes; }
    bool SelectVolume(int partition, int volume);
    const std::vector<AkaiFileEntry>& Files() const { return mFiles; }

    // A sample of the volume by its exact name: its header, and its words
    // with withData.
    int LoadSample(int partition, int volume, const char* name, bool withData);
    const AkaiSampleHeader& Sample() const { return mSample; }
    // Hands the words of the last sample loaded with its data over.
    std::vector<int16_t> TakeSampleWords() { return std::move(mSample.words); }
    // A program of the volume by its exact name, with its key groups.
    bool LoadProgram(int partition, int volume, const char* name);
    const AkaiProgramRecord& Program() const { return mProgram; }

    // Decodes a sample file of `bytes`: its header of headerSize bytes and,
    // with data, the words from the start to the end marker. Reversed markers
    // and words beyond the bytes are unreadable.
    static int ParseSampleHeader(AkaiSampleHeader& header, std::span<const uint8_t> bytes, int headerSize,
                                 bool withData);
    // Decodes a program file of records of recordSize bytes; false when the
    // name is invalid or the header does not fit. Key groups that do not fit
    // are left out.
    static bool ParseProgram(AkaiProgramRecord& program, std::span<const uint8_t> bytes, int recordSize);

private:
    bool OnDisc(uint32_t block, uint32_t count) const;
    bool ReadBlock(uint32_t block);
    // Count blocks from the block into mBlocks, read six at a time.
    bool ReadBlocks(uint32_t block, uint32_t count);
    // A file's blocks: where another file of the volume starts in the way,
    // the file goes on at the next block no file covers.
    bool ReadFileBlocks(uint32_t first, uint32_t count, uint32_t partitionStart);
    uint32_t FirstUncoveredBlock(uint32_t block) const;
    bool StartsFile(uint16_t block) const;
    // The current volume's entry of the kind's name; null when none.
    const AkaiFileEntry* FindFile(const char* name, bool sample) const;
    bool EnsureVolume(int partition, int volume);

    CDReader mReader;
    int mPartition = -1;
    int mVolume = -1;
    std::vector<AkaiPartitionEntry> mPartitions;
    std::vector<AkaiVolumeEntry> mVolumes;
    std::vector<AkaiFileEntry> mFiles;
    std::vector<uint8_t> mBlock;
    std::vector<uint8_t> mBlocks;
    AkaiSampleHeader mSample;
    AkaiProgramRecord mProgram;
};

} // namespace qv
