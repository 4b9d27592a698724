/*
 * Finds files on a sampler disc and decodes their bytes into sample and program records. A load
 * selects the partition and the volume, reading their directories only when they are not the
 * current ones, then finds the file by name, reads its blocks into mBlocks and parses them into
 * mSample or mProgram. Volume and file positions count blocks from the partition's start, so that
 * start is added before each read. mBlock holds only the last single block read, and mBlocks is
 * given back after each load.
 */
#include "sound/akaidisc.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace qv {

namespace {

constexpr uint32_t kPartitionTableBlock = 2;
// Six blocks: the most one read command carries.
constexpr uint32_t kBlocksPerRead = 6;
// The first byte a following record must have for ParseProgram to go on to it.
constexpr uint8_t kKeyGroupTag = 2;
constexpr int kLoopModesWithLoops = 1;
constexpr int kLastPlaybackMode = 3;

// Rounds up: no bytes need no block, one byte or a full block needs one, and a byte more needs
// two.
uint32_t BlocksFor(uint32_t bytes) { return (bytes + kAkaiBlockBytes - 1) / kAkaiBlockBytes; }

// Reads fixed offsets up to byte 148, so the caller has to pass a whole record.
AkaiKeyGroupInfo ParseKeyGroup(std::span<const uint8_t> group)
{
    AkaiKeyGroupInfo info;
    std::memcpy(info.params, group.data() + 3, sizeof info.params);
    for (int z = 0; z < kAkaiZones; ++z) {
        // Zone 1 starts at 34 + 24 = 58, which puts its low velocity at byte 70.
        const size_t at = size_t(34 + 24 * z);
        AkaiZoneInfo zone;
        // Zones without a usable name are left out and the others move up, while the extra values
        // still go by the place on disc. With only zones 0 and 2 named, the second entry stored
        // takes its extras from bytes 134 and 138 and the word at 144.
        if (!AkaiReadName(group, at, zone.name) || zone.name[0] == '\0')
            continue;
        zone.lowVelocity = group[at + 12];
        zone.highVelocity = group[at + 13];
        zone.fineTune = group[at + 14];
        zone.coarseTune = group[at + 15];
        zone.loudness = group[at + 16];
        zone.filter = group[at + 17];
        // The byte is signed: 206 means -50.
        zone.pan = int8_t(group[at + 18]);
        // A mode above the last known one falls back to 0.
        zone.playbackMode = group[at + 19] <= kLastPlaybackMode ? group[at + 19] : 0;
        zone.extra132 = group[size_t(132 + z)];
        zone.extra136 = group[size_t(136 + z)];
        zone.extra140 = AkaiLe16(group, size_t(140 + 2 * z));
        info.zones[info.zoneCount++] = zone;
    }
    info.extra130 = group[130];
    info.extra131 = group[131];
    info.extra148 = group[148];
    return info;
}

void ParseLoops(AkaiSampleHeader& header, std::span<const uint8_t> bytes)
{
    // Modes 0 and 1 have their loops read; for a higher one every slot keeps its default.
    if (bytes[19] > kLoopModesWithLoops)
        return;
    const int count = std::min<int>(bytes[16], kAkaiLoopSlots);
    const auto start = uint32_t(header.start);
    for (int i = 0; i < count; ++i) {
        const size_t at = size_t(38 + 12 * i);
        const uint32_t point = AkaiLe32(bytes, at);
        // A skipped loop leaves its slot at the default, and the later ones keep their own index.
        // For a start of 100 and a point of 1000, the point is rounded down to 960 and loop.at
        // becomes 960 + 1 - 100 = 861.
        if (point <= start)
            continue;
        AkaiLoop& loop = header.loops[i];
        loop.fineLength = AkaiLe16(bytes, at + 4);
        loop.length = int32_t(AkaiLe32(bytes, at + 6));
        loop.time = AkaiLe16(bytes, at + 10);
        // The sampler keeps loop points on 64-word boundaries.
        loop.at = int32_t((point - point % 64) + 1 - start);
    }
}

} // namespace

int AkaiDisc::ParseSampleHeader(AkaiSampleHeader& header, std::span<const uint8_t> bytes, int headerSize,
                                bool withData)
{
    header = AkaiSampleHeader {};
    // The fixed offsets read below rely on this size check.
    if (headerSize < kAkaiPlainRecord || bytes.size() < size_t(headerSize))
        return kAkaiSampleUnreadable;
    header.rateFlag = bytes[1];
    header.rootKey = bytes[2];
    if (!AkaiReadName(bytes, 3, header.name))
        return kAkaiSampleUnreadable;
    header.fineTune = bytes[20];
    header.coarseTune = bytes[21];
    const uint32_t start = AkaiLe32(bytes, 30);
    const uint32_t end = AkaiLe32(bytes, 34);
    // A file of at most 2^24 bytes never holds more words than this.
    constexpr uint32_t kMostWords = 1u << 23;
    // The order matters: with end below start, the unsigned difference would wrap. The end word is
    // part of the sample, so a start of 0 and an end of 99 give a length of 100.
    if (end < start || end - start >= kMostWords)
        return kAkaiSampleUnreadable;
    header.start = int32_t(start);
    header.end = int32_t(end);
    header.length = int32_t(end - start + 1);
    // Needs header.start, which is set just above.
    ParseLoops(header, bytes);
    header.rate = AkaiLe16(bytes, 138);
    if (!withData)
        return kAkaiSampleLoaded;
    // Worked out in 64 bits, since twice a 32-bit start may not fit in 32. Words take two bytes
    // each: a start of 10 lies 20 bytes behind the header.
    const uint64_t first = uint64_t(headerSize) + 2 * uint64_t(start);
    if (first + 2 * uint64_t(header.length) > bytes.size())
        return kAkaiSampleUnreadable;
    // Caught here so that a lack of memory gets its own code instead of passing for an unreadable
    // sample.
    try {
        header.words.resize(size_t(header.length));
    } catch (const std::bad_alloc&) {
        return kAkaiSampleNoMemory;
    }
    for (size_t i = 0; i < header.words.size(); ++i)
        header.words[i] = int16_t(AkaiLe16(bytes, size_t(first) + 2 * i));
    return kAkaiSampleLoaded;
}

bool AkaiDisc::ParseProgram(AkaiProgramRecord& program, std::span<const uint8_t> bytes, int recordSize)
{
    program = AkaiProgramRecord {};
    if (recordSize < kAkaiPlainRecord || bytes.size() < size_t(recordSize))
        return false;
    AkaiProgramHeader& header = program.header;
    if (!AkaiReadName(bytes, 3, header.name))
        return false;
    std::memcpy(header.params15to42, bytes.data() + 15, sizeof header.params15to42);
    std::memcpy(header.params44to55, bytes.data() + 44, sizeof header.params44to55);
    std::memcpy(header.params56to71, bytes.data() + 56, sizeof header.params56to71);
    const int count = header.KeyGroupCount();
    const auto record = size_t(recordSize);
    for (int k = 0; k < count; ++k) {
        // Record 0 is the program's own header, so key group k lies k + 1 records into the file.
        const size_t at = record * size_t(k + 1);
        // A key group cut off by the end of the file is dropped, and the program still counts as
        // read.
        if (at + record > bytes.size())
            break;
        program.keyGroups.push_back(ParseKeyGroup(bytes.subspan(at, record)));
        const size_t next = at + record;
        // A wrong tag on the next record ends the list, and the header's count is lowered to
        // match: if 5 are announced and the third has another tag, the count becomes 2.
        if (k + 1 < count && next < bytes.size() && bytes[next] != kKeyGroupTag) {
            header.SetKeyGroupCount(k + 1);
            break;
        }
    }
    return true;
}

// Emptying mPartitions is what makes SelectPartition read the partition table again.
void AkaiDisc::ForgetCurrent()
{
    mPartition = -1;
    mVolume = -1;
    mPartitions.clear();
    mVolumes.clear();
    mFiles.clear();
}

bool AkaiDisc::OnDisc(uint32_t block, uint32_t count) const
{
    // The sum is made in 64 bits, so a block number near the 32-bit limit cannot wrap and pass.
    return (uint64_t(block) + count) * kAkaiSectorsPerBlock <= mReader.SectorCount();
}

bool AkaiDisc::ReadBlock(uint32_t block)
{
    mBlock.resize(kAkaiBlockBytes);
    if (!OnDisc(block, 1))
        return mReader.FailBeyondDisc();
    return mReader.Read(block * kAkaiSectorsPerBlock, mBlock.data(), kAkaiSectorsPerBlock);
}

bool AkaiDisc::ReadBlocks(uint32_t block, uint32_t count)
{
    // Checked before the buffer is sized, which keeps a bad count from asking for more memory than
    // the disc could fill.
    if (!OnDisc(block, count))
        return mReader.FailBeyondDisc();
    mBlocks.assign(size_t(count) * kAkaiBlockBytes, 0);
    for (uint32_t done = 0; done < count;) {
        // A count of 14 is read as runs of 6, 6 and 2.
        const uint32_t run = std::min(count - done, kBlocksPerRead);
        if (!mReader.Read((block + done) * kAkaiSectorsPerBlock, mBlocks.data() + size_t(done) * kAkaiBlockBytes,
                          int(run * kAkaiSectorsPerBlock)))
            return false;
        done += run;
    }
    return true;
}

bool AkaiDisc::StartsFile(uint16_t block) const
{
    return std::any_of(mFiles.begin(), mFiles.end(), [&](const AkaiFileEntry& file) { return file.firstBlock == block; });
}

// With files at block 10 (three blocks) and 13 (two blocks), block 10 moves to 13 and then to 15.
// The outer loop repeats the pass because the file covering the new block may stand earlier in the
// list.
uint32_t AkaiDisc::FirstUncoveredBlock(uint32_t block) const
{
    // Each step moves past the end of a file that covers the block, so the
    // walk ends within the volume's files.
    for (bool moved = true; moved;) {
        moved = false;
        for (const AkaiFileEntry& file : mFiles) {
            const uint32_t end = uint32_t(file.firstBlock) + BlocksFor(file.size);
            if (block >= file.firstBlock && block < end) {
                block = end;
                moved = true;
            }
        }
    }
    return block;
}

// Follows a file that may be interrupted by others: it reads on block by block until it meets
// another file's first block, then jumps past everything covered there. Four blocks from 20, with
// a three-block file at 22, are read from 20, 21, 25 and 26. The first block is absolute, while
// the directory's numbers are relative, hence partitionStart.
bool AkaiDisc::ReadFileBlocks(uint32_t first, uint32_t count, uint32_t partitionStart)
{
    // No file is larger than the disc; its blocks are checked one by one below.
    if (!OnDisc(0, count))
        return false;
    mBlocks.assign(size_t(count) * kAkaiBlockBytes, 0);
    uint32_t block = first;
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0) {
            ++block;
            const uint32_t relative = block - partitionStart;
            if (StartsFile(uint16_t(relative)))
                block = partitionStart + FirstUncoveredBlock(uint16_t(relative));
        }
        if (!OnDisc(block, 1)
            || !mReader.Read(block * kAkaiSectorsPerBlock, mBlocks.data() + size_t(i) * kAkaiBlockBytes,
                             kAkaiSectorsPerBlock))
            return false;
    }
    return true;
}

bool AkaiDisc::ReadPartitionTable()
{
    mPartitions.clear();
    if (!ReadBlock(kPartitionTableBlock))
        return false;
    // A partition whose start cannot be read is expected here, so the reader is kept quiet for the
    // probes and then put back as it was. The table is parsed once, before the probes overwrite
    // mBlock. Dropped partitions close the gap: if the second of three fails, the third gets index
    // 1.
    const bool wasQuiet = mReader.SetQuiet(true);
    for (const AkaiPartitionEntry& partition : AkaiParsePartitionTable(mBlock))
        if (ReadBlock(partition.start))
            mPartitions.push_back(partition);
    mReader.SetQuiet(wasQuiet);
    return true;
}

bool AkaiDisc::SelectPartition(int partition)
{
    if (partition == mPartition)
        return partition < PartitionCount();
    // Emptied before anything can fail, so that no volumes of the former partition remain.
    mVolumes.clear();
    if (mPartitions.empty() && !ReadPartitionTable())
        return false;
    if (partition < 0 || partition >= PartitionCount())
        return false;
    mPartition = partition;
    // Volume numbers count within a partition, so the former choice no longer means anything.
    mVolume = -1;
    if (ReadBlock(mPartitions[size_t(partition)].start) && AkaiParseVolumeDirectory(mBlock, mVolumes))
        return true;
    // Read again on the next call.
    mPartition = -1;
    return false;
}

bool AkaiDisc::SelectVolume(int partition, int volume)
{
    if (partition == mPartition && volume == mVolume)
        return volume < int(mVolumes.size());
    mFiles.clear();
    if ((mVolumes.empty() || partition != mPartition) && !SelectPartition(partition))
        return false;
    mVolume = volume;
    if (volume < 0 || volume >= int(mVolumes.size()))
        return false;
    const uint32_t block = uint32_t(mPartitions[size_t(partition)].start) + mVolumes[size_t(volume)].start;
    if (ReadBlock(block) && AkaiParseFileDirectory(mBlock, mFiles))
        return true;
    // Forgetting the number makes the next call read the directory again instead of taking the
    // early return.
    mVolume = -1;
    return false;
}

bool AkaiDisc::EnsureVolume(int partition, int volume)
{
    if (partition == mPartition && volume == mVolume && !mFiles.empty())
        return true;
    return SelectVolume(partition, volume);
}

// The kind is compared too, so a sample and a program may share a name; among equals the first
// wins. The pointer leads into mFiles and holds only until that list changes.
const AkaiFileEntry* AkaiDisc::FindFile(const char* name, bool sample) const
{
    for (const AkaiFileEntry& file : mFiles)
        if ((sample ? IsAkaiSampleKind(file.kind) : IsAkaiProgramKind(file.kind)) && std::strcmp(file.name, name) == 0)
            return &file;
    return nullptr;
}

int AkaiDisc::LoadSample(int partition, int volume, const char* name, bool withData)
{
    if (!EnsureVolume(partition, volume))
        return kAkaiSampleUnreadable;
    const AkaiFileEntry* file = FindFile(name, true);
    if (!file)
        return kAkaiSampleNotFound;
    // Each file's own form decides its header size.
    const int headerSize = file->kind == kAkaiSampleExtended ? kAkaiExtendedSampleHeader : kAkaiPlainRecord;
    // Without the data, only the blocks that hold the header are read.
    const uint32_t bytes = withData ? file->size : uint32_t(headerSize);
    const uint32_t start = uint32_t(mPartitions[size_t(partition)].start) + file->firstBlock;
    int result = kAkaiSampleUnreadable;
    try {
        // At least one block is read even for an empty file; the parser then gets an empty span
        // and answers unreadable.
        if (ReadBlocks(start, std::max<uint32_t>(1, BlocksFor(bytes))))
            result = ParseSampleHeader(mSample, std::span(mBlocks).first(bytes), headerSize, withData);
    } catch (const std::bad_alloc&) {
        result = kAkaiSampleNoMemory;
    }
    // Swapping with a temporary frees the memory, where clear() would keep the capacity of a whole
    // sound file.
    std::vector<uint8_t>().swap(mBlocks);
    return result;
}

bool AkaiDisc::LoadProgram(int partition, int volume, const char* name)
{
    if (!EnsureVolume(partition, volume))
        return false;
    const AkaiFileEntry* file = FindFile(name, false);
    if (!file)
        return false;
    const int recordSize = file->kind == kAkaiProgramExtended ? kAkaiExtendedProgramRecord : kAkaiPlainRecord;
    const uint32_t partitionStart = mPartitions[size_t(partition)].start;
    bool loaded = false;
    try {
        // Parsing runs only when every block was read, so a read error leaves mProgram as it was.
        // An empty file reads no blocks and is turned down by ParseProgram's size check.
        loaded = ReadFileBlocks(partitionStart + file->firstBlock, BlocksFor(file->size), partitionStart)
            && ParseProgram(mProgram, std::span(mBlocks).first(file->size), recordSize);
    } catch (const std::bad_alloc&) {
        loaded = false;
    }
    std::vector<uint8_t>().swap(mBlocks);
    return loaded;
}

} // namespace qv
