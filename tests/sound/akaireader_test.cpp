/*
 * Drives the function-level Akai reader, which keeps its opened drives and its selected device as
 * state shared by the whole program. A drive source is handed to AkaiOpenReader, ALSetDevice
 * selects a disc, and the ALGet functions then go down from partition to bank, sample or program,
 * filling plain records that later calls take as input. Some failures are returned not by the call
 * that met them but by the next one, so the order of calls matters in several tests. The drives
 * come from memory, image files or a scratch device folder.
 */
#include "akaiimage.h"
#include "base/messagerecorder.h"
#include "base/scratchfolder.h"
#include "sound/akaireader.h"
#include "sound/cdreader.h"
#include "sound/discimage.h"
#include "sound/scsidrives.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

class AkaiReader : public ::testing::Test {
protected:
    // An unexpected prompt gives up at once instead of retrying for ever.
    AkaiReader() { messages.answers.assign(8, TButton::Cancel); }
    ~AkaiReader() override { AkaiCloseReader(); }

    // Opens the reader on the image and selects it.
    void Open(const TAkaiImage& image, std::set<uint32_t> failing = {})
    {
        // failing lists the addresses whose reads fail; the tests count four of them to one Akai
        // block.
        AkaiOpenReader(std::make_unique<TMemoryDrives>(std::vector<std::vector<uint8_t>> {image.bytes}, std::move(failing)));
        // ASSERT_EQ returns from the function it stands in, so this helper must return void; Bank
        // below returns a value and has to use EXPECT_EQ.
        ASSERT_EQ(ALSetDevice(0), kAkaiOk);
    }

    AkaiBankInfo Bank(int partition = 0, int volume = 0)
    {
        AkaiBankInfo bank;
        EXPECT_EQ(ALGetBank(partition, volume, bank), kAkaiOk);
        return bank;
    }

    TMessageRecorder messages;
};

TEST_F(AkaiReader, WithoutScsiTheFirstCallSaysSoAndTheNextFindsNoDrive)
{
    TScratchFolder emptyDev;
    AkaiOpenReader(std::make_unique<TScsiDrives>(emptyDev.path));
    // Starting from 7 shows that the zero is written by the call, even when it returns an error.
    int count = 7;
    EXPECT_EQ(ALGetNumDevices(count), kAkaiNoScsi);
    EXPECT_EQ(count, 0);
    // The missing SCSI support is reported once; the same call repeated succeeds with no drives.
    EXPECT_EQ(ALGetNumDevices(count), kAkaiOk);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ALSetDevice(0), kAkaiBadIndex);
    EXPECT_EQ(ALGetNumPartitions(count), kAkaiNoDevice);
    EXPECT_FALSE(ALIsAkaiCD());
}

TEST_F(AkaiReader, NodesThatAreNoCdRomDrivesAreNotListed)
{
    TScratchFolder dev;
    TScratchFolder::Put(dev / "sg0", "not a device");
    TScratchFolder::Put(dev / "sr1", "");
    AkaiOpenReader(std::make_unique<TScsiDrives>(dev.path));
    int count = 7;
    EXPECT_EQ(ALGetNumDevices(count), kAkaiOk);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ALSetDevice(0), kAkaiBadIndex);
}

TEST_F(AkaiReader, WalksTheDiscFromDrivesToSampleWords)
{
    Open(StandardAkaiDisc());
    int count = 0;
    ASSERT_EQ(ALGetNumDevices(count), kAkaiOk);
    EXPECT_EQ(count, 1);
    AkaiDeviceInfo device;
    ASSERT_EQ(ALGetDeviceInfo(0, device), kAkaiOk);
    EXPECT_STREQ(device.vendor, "MEMORY  ");
    EXPECT_EQ(ALGetDeviceInfo(1, device), kAkaiBadIndex);
    EXPECT_TRUE(ALIsAkaiCD());

    ASSERT_EQ(ALGetNumPartitions(count), kAkaiOk);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(ALGetNumBanks(0, count), kAkaiOk);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(ALGetNumBanks(2, count), kAkaiBadIndex);
    ASSERT_EQ(ALGetNumBanks(1, count), kAkaiOk);
    EXPECT_EQ(count, 1);

    const AkaiBankInfo bank = Bank();
    EXPECT_STREQ(bank.name, "TEST VOLUME");
    EXPECT_EQ(bank.sampleCount, 3);
    EXPECT_EQ(bank.programCount, 1);
    char name[kAkaiNameChars + 1];
    ASSERT_EQ(ALGetSampleName(bank, 2, name), kAkaiOk);
    EXPECT_STREQ(name, "STRINGS C3-R");
    EXPECT_EQ(ALGetSampleName(bank, 3, name), kAkaiBadIndex);
    int index = -1;
    ASSERT_EQ(ALGetSampleIndex(bank, "STRINGS C3-L", index), kAkaiOk);
    EXPECT_EQ(index, 1);
    // Name lookups distinguish upper and lower case.
    EXPECT_EQ(ALGetSampleIndex(bank, "strings c3-l", index), kAkaiNoSuchFile);
    ASSERT_EQ(ALGetProgramName(bank, 0, name), kAkaiOk);
    EXPECT_STREQ(name, "PIANO");
    int size = 0;
    ASSERT_EQ(ALGetProgramSize(bank, 0, size), kAkaiOk);
    EXPECT_EQ(size, 450);

    AkaiSampleInfo piano;
    ASSERT_EQ(ALGetSample(bank, "PIANO C3", piano), kAkaiOk);
    EXPECT_EQ(piano.length, 1200);
    EXPECT_EQ(piano.loopStart, 461);
    EXPECT_EQ(piano.loopLength, 500);
    EXPECT_EQ(piano.nominalRate, 44100);
    // The failed lookup must leave the record as it was, because the next read takes its words
    // through it.
    EXPECT_EQ(ALGetSample(bank, "piano c3", piano), kAkaiNoSuchFile);
    std::vector<int16_t> words;
    ASSERT_EQ(ALGetSampleData(piano, words), kAkaiOk);
    EXPECT_EQ(words, PianoSample().words); // the extended header is skipped whole

    AkaiProgramInfo program;
    ASSERT_EQ(ALGetProgram(bank, "PIANO", program), kAkaiOk);
    EXPECT_EQ(program.header.KeyGroupCount(), 2);
    AkaiKeyGroupInfo group;
    ASSERT_EQ(ALGetKeyGroup(program, 1, group), kAkaiOk);
    EXPECT_EQ(group.LowKey(), 60);
    EXPECT_EQ(group.zoneCount, 2);
    EXPECT_EQ(ALGetKeyGroup(program, 2, group), kAkaiBadIndex);

    AkaiSampleInfo strings;
    ASSERT_EQ(ALGetSample(bank, group.zones[0].name, strings), kAkaiOk);
    int16_t semitones = 0;
    int16_t cents = 0;
    ALGetTuning(group, strings, group.zones[0], semitones, cents);
    EXPECT_EQ(semitones, 0); // 22050 Hz recorded as 22050 Hz
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(AkaiReader, AnImageFileServesAsADrive)
{
    TScratchFolder folder;
    TScratchFolder::Put(folder / "disc.img", StandardAkaiDisc().Text());
    AkaiOpenReader(std::make_unique<TDiscImages>(std::vector {folder / "disc.img", folder / "missing.img"}));
    AkaiDeviceInfo device;
    ASSERT_EQ(ALGetDeviceInfo(0, device), kAkaiOk);
    EXPECT_STREQ(device.product, "disc.img");
    ASSERT_EQ(ALSetDevice(0), kAkaiOk);
    AkaiSampleInfo sample;
    ASSERT_EQ(ALGetSample(Bank(), "STRINGS C3-R", sample), kAkaiOk);
    std::vector<int16_t> words;
    ASSERT_EQ(ALGetSampleData(sample, words), kAkaiOk);
    EXPECT_EQ(words, StringsSample('R').words);

    // An image that cannot be opened is a drive without a disc.
    ASSERT_EQ(ALSetDevice(1), kAkaiOk);
    EXPECT_FALSE(ALIsAkaiCD());
    int count = 0;
    EXPECT_EQ(ALGetNumPartitions(count), kAkaiNoPartitionTable);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(AkaiReader, AnUnreadablePartitionIsLeftOutAndTheNextCallSaysWhy)
{
    Open(StandardAkaiDisc(), {0});
    int count = 0;
    ASSERT_EQ(ALGetNumPartitions(count), kAkaiOk);
    EXPECT_EQ(count, 1);
    // The error kept while the partitions were counted comes back once, in place of this call's
    // own result; the repeated call then succeeds.
    EXPECT_EQ(ALGetNumBanks(0, count), kAkaiCommandFailed);
    ASSERT_EQ(ALGetNumBanks(0, count), kAkaiOk);
    EXPECT_EQ(count, 1); // partition 1 still starts after partition 0's blocks
    EXPECT_TRUE(messages.shown.empty());
}

// An image cut short before a partition's first block: that partition is
// left out as an unreadable one is, and the next call says why.
TEST_F(AkaiReader, APartitionBeyondAnImageCutShortIsLeftOutAndTheNextCallSaysWhy)
{
    // Partition 1 begins at block 40, so 40 blocks keep partition 0 whole and lose the first block
    // of partition 1. Three blocks still hold block 0, so the count is one in both rounds.
    for (int blocks : {3, 40}) {
        TAkaiImage image = StandardAkaiDisc();
        image.bytes.resize(size_t(blocks) * kAkaiBlockBytes);
        Open(image);
        int count = 0;
        ASSERT_EQ(ALGetNumPartitions(count), kAkaiOk) << blocks;
        EXPECT_EQ(count, 1) << blocks;
        EXPECT_EQ(ALGetNumBanks(0, count), kAkaiCommandFailed) << blocks;
        EXPECT_EQ(ALGetNumBanks(1, count), kAkaiBadIndex) << blocks;
        EXPECT_TRUE(messages.shown.empty());
        // Closes before the next round opens its image. The destructor closes once more after the
        // last round, so closing a closed reader has to work.
        AkaiCloseReader();
    }
}

TEST_F(AkaiReader, CancelAtTheRetryPromptFailsTheCallAndIsAnsweredNext)
{
    // Address 3 * 4 lies at block 3, the directory of the first volume, so counting partitions
    // works and selecting the volume fails.
    Open(StandardAkaiDisc(), {3 * 4});
    // The read fails again after Retry, so the second answer is needed: two boxes in all.
    messages.answers = {TButton::Retry, TButton::Cancel};
    AkaiBankInfo bank;
    EXPECT_EQ(ALGetBank(0, 0, bank), kAkaiNoVolume);
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0].text.Std(), "Device not responding. Try again?");
    EXPECT_EQ(messages.shown[0].caption.Std(), "AKAI import");
    EXPECT_EQ(messages.shown[0].kind, kBoxRetryCancel);
    int count = 0;
    // The cancellation is kept for the next call, although that call reads something else, and is
    // gone after being reported once.
    EXPECT_EQ(ALGetNumPartitions(count), kAkaiCancelled);
    EXPECT_EQ(ALGetNumPartitions(count), kAkaiOk);
}

TEST_F(AkaiReader, DamagedDirectoriesAndFilesGiveErrorCodes)
{
    TAkaiImage image = StandardAkaiDisc();
    // The string samples' blocks lie beyond the disc; the piano's end marker
    // beyond its file.
    PutLe(image.bytes, 3 * kAkaiBlockBytes + 24 * 3 + 20, 64, 2);
    // Byte 34 of the piano's file starts the end marker, and 5000 lies past its 1200 words. The
    // header can still be read, so ALGetSample succeeds and the error appears when the words are
    // fetched.
    PutLe(image.bytes, 5 * kAkaiBlockBytes + 34, 5000, 4);
    image.bytes[4 * kAkaiBlockBytes + 3] = 77; // the program's name
    Open(image);
    const AkaiBankInfo bank = Bank();
    AkaiSampleInfo sample;
    EXPECT_EQ(ALGetSample(bank, "STRINGS C3-L", sample), kAkaiNoSample);
    ASSERT_EQ(ALGetSample(bank, "PIANO C3", sample), kAkaiOk);
    std::vector<int16_t> words;
    EXPECT_EQ(ALGetSampleData(sample, words), kAkaiNoSample);
    AkaiProgramInfo program;
    EXPECT_EQ(ALGetProgram(bank, "PIANO", program), kAkaiNoProgram);
    // A record naming a program that the volume lacks is refused, so no key group can be read
    // through it.
    std::strcpy(program.header.name, "ORGAN");
    AkaiKeyGroupInfo group;
    EXPECT_EQ(ALGetKeyGroup(program, 0, group), kAkaiNoProgram);

    // A bank record that claims more samples than the directory lists.
    AkaiBankInfo claimed = bank;
    // Index 4 passes the claimed count of 5 but not the directory's three samples, hence a list
    // failure, where index 3 with the true count gives a bad index.
    claimed.sampleCount = 5;
    char name[kAkaiNameChars + 1];
    EXPECT_EQ(ALGetSampleName(claimed, 4, name), kAkaiListFailure);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(AkaiReader, AVolumeBeyondTheDiscCannotBeSelected)
{
    TAkaiImage image = StandardAkaiDisc();
    // Volume entries of 16 bytes start at byte 202 of a partition; entry 1 is EMPTY, and its bytes
    // 14 and 15 give the block of its directory.
    PutLe(image.bytes, 202 + 16 + 14, 60000, 2); // "EMPTY" lists its files far away
    image.bytes[40 * kAkaiBlockBytes + 202 + 3] = 41; // partition 1's volume name is invalid
    Open(image);
    AkaiBankInfo bank;
    EXPECT_EQ(ALGetBank(0, 1, bank), kAkaiNoVolume);
    EXPECT_EQ(ALGetBank(0, 2, bank), kAkaiNoVolume);
    int count = 0;
    EXPECT_EQ(ALGetNumBanks(1, count), kAkaiNoPartition);
    EXPECT_EQ(ALGetBank(0, 0, bank), kAkaiOk);
    EXPECT_TRUE(messages.shown.empty());
}

} // namespace
} // namespace qv
