/*
 * Checks the parsing of a sampler CD, from the disc signature down to the tuning of one zone. The
 * helpers of akaiimage.h build the input in memory, and it goes to the parsers as plain vectors or
 * spans, so no drive is involved. Several tests then damage a byte or shorten the span to find
 * where a parser refuses. Loop choice, tuning and stereo names are also tested on values given
 * directly. Each test builds its own data, so their order does not matter.
 */
#include "akaiimage.h"
#include "sound/akaidisc.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(AkaiFormat, SignatureToleratesFourDifferencesButNotFive)
{
    TAkaiImage image(3);
    std::vector<uint8_t> sector(image.bytes.begin(), image.bytes.begin() + kAkaiSectorBytes);
    EXPECT_TRUE(AkaiHasSignature(sector));
    // Bytes 8, 38, 68 and 98 fall in four different 16-bit words of the signature, which fills
    // bytes 8 to 135. Byte 135 below belongs to the last word and makes the fifth difference.
    for (int i = 0; i < 4; ++i)
        sector[size_t(8 + 30 * i)] ^= 0xFF;
    EXPECT_TRUE(AkaiHasSignature(sector));
    sector[135] ^= 0x01;
    EXPECT_FALSE(AkaiHasSignature(sector));
}

TEST(AkaiFormat, NamesConvertTrimAndRefuseCodesBeyondTheTable)
{
    struct TCase {
        std::vector<uint8_t> codes;
        bool valid;
        std::string text;
    };
    // Code 10 is the blank: an inner one is kept, trailing ones are trimmed, and a name of blanks
    // alone is valid. Codes end at 40, so a single 41 refuses the name.
    const TCase cases[] = {
        {AkaiName("AB-1.#+ Z9"), true, "AB-1.#+ Z9"},
        {AkaiName(""), true, ""},
        {{11, 10, 12, 10, 10, 10, 10, 10, 10, 10, 10, 10}, true, "A B"},
        {{11, 41, 12, 10, 10, 10, 10, 10, 10, 10, 10, 10}, false, ""},
    };
    for (const TCase& c : cases) {
        char name[kAkaiNameChars + 1] = {};
        EXPECT_EQ(AkaiReadName(c.codes, 0, name), c.valid) << c.text;
        if (c.valid) {
            EXPECT_STREQ(name, c.text.c_str());
        }
    }
}

TEST(AkaiFormat, EntryTypesKeepTheirLetterAndReportTheExtendedForm)
{
    uint8_t letter = 's';
    // Set beforehand so that the plain 's' proves the call also clears the flag.
    bool extended = true;
    EXPECT_TRUE(AkaiClassifyEntryType(letter, extended));
    EXPECT_FALSE(extended);
    letter = 'p' | 0x80;
    EXPECT_TRUE(AkaiClassifyEntryType(letter, extended));
    EXPECT_EQ(letter, 'p');
    EXPECT_TRUE(extended);
    for (uint8_t bad : {uint8_t('z'), uint8_t(0), uint8_t(0x80), uint8_t('z' | 0x80)})
        EXPECT_FALSE(AkaiClassifyEntryType(bad, extended)) << int(bad);
}

TEST(AkaiFormat, PartitionTableStartsEachPartitionAfterTheLast)
{
    TAkaiImage image(3);
    // The span looks into image.bytes and sees the later edits, because SetPartitions writes in
    // place and never resizes.
    const std::span block2(image.bytes.data() + 2 * kAkaiBlockBytes, size_t(kAkaiBlockBytes));
    EXPECT_TRUE(AkaiParsePartitionTable(block2).empty());
    image.SetPartitions({40, 24, 7});
    const auto partitions = AkaiParsePartitionTable(block2);
    ASSERT_EQ(partitions.size(), 3u);
    // Starts are running sums of the sizes before: 0, 40, then 40 + 24 = 64. The 71 blocks exceed
    // the image's 3, so the parser goes by the table alone.
    EXPECT_EQ(partitions[1].start, 40);
    EXPECT_EQ(partitions[2].start, 64);
    EXPECT_EQ(partitions[2].size, 7);
    // Only 63 sizes fit the table, whatever the count says.
    image.bytes[2 * kAkaiBlockBytes + 1280] = 200;
    EXPECT_EQ(AkaiParsePartitionTable(block2).size(), 63u);
}

TEST(AkaiFormat, DirectoriesKeepProgramsAndSamplesAndRefuseInvalidNames)
{
    TAkaiImage image = StandardAkaiDisc();
    std::vector<AkaiVolumeEntry> volumes;
    ASSERT_TRUE(AkaiParseVolumeDirectory(std::span(image.bytes).first(kAkaiBlockBytes), volumes));
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_STREQ(volumes[0].name, "TEST VOLUME");
    EXPECT_EQ(volumes[1].start, 8);

    const auto directory = std::span(image.bytes).subspan(3 * kAkaiBlockBytes, kAkaiBlockBytes);
    std::vector<AkaiFileEntry> files;
    ASSERT_TRUE(AkaiParseFileDirectory(directory, files));
    ASSERT_EQ(files.size(), 4u); // the 'x' file is skipped
    EXPECT_EQ(files[0].kind, kAkaiProgram);
    EXPECT_EQ(files[1].kind, kAkaiSampleExtended);
    EXPECT_STREQ(files[2].name, "STRINGS C3-L");
    EXPECT_EQ(files[2].firstBlock, 6);
    EXPECT_EQ(files[1].size, 150u + 30 + 2400);

    // Slot 3 is STRINGS C3-L, since the skipped file still takes slot 2 on the disc. One bad name
    // fails the whole directory and clears the entries of the call before.
    image.bytes[3 * kAkaiBlockBytes + 24 * 3 + 5] = 41;
    EXPECT_FALSE(AkaiParseFileDirectory(directory, files));
    EXPECT_TRUE(files.empty());
    image.bytes[202 + 16 + 2] = 99;
    EXPECT_FALSE(AkaiParseVolumeDirectory(std::span(image.bytes).first(kAkaiBlockBytes), volumes));
    EXPECT_TRUE(volumes.empty());
}

TEST(AkaiFormat, FullFileDirectoryStaysWithinItsBlock)
{
    std::vector<uint8_t> block(kAkaiBlockBytes);
    // Fills every whole slot, so no empty entry ends the list and the parser must stop by the
    // block's size: 341 entries take 8184 bytes.
    for (size_t at = 0; at + 24 <= block.size(); at += 24) {
        PutBytes(block, at, AkaiName("S"));
        block[at + 16] = 's';
        block[at + 22] = 1;
    }
    std::vector<AkaiFileEntry> files;
    ASSERT_TRUE(AkaiParseFileDirectory(block, files));
    EXPECT_EQ(files.size(), 341u);
}

// Parses with the header size that goes with the sample's form. A wrong result is reported, but
// the test carries on with the header.
AkaiSampleHeader Parse(const TAkaiSampleSpec& spec, bool withData, int expected = kAkaiSampleLoaded)
{
    const std::vector<uint8_t> file = AkaiSampleFile(spec);
    AkaiSampleHeader header;
    EXPECT_EQ(AkaiDisc::ParseSampleHeader(header, file, spec.extended ? 180 : 150, withData), expected);
    return header;
}

TEST(AkaiFormat, SampleLoopsSnapToTheirBoundaryAndRespectTheLoopMode)
{
    TAkaiSampleSpec spec = PianoSample();
    spec.loops = {{1000, 500, 1}, {0, 0, 0}};
    AkaiSampleHeader header = Parse(spec, false);
    EXPECT_STREQ(header.name, "PIANO C3");
    EXPECT_EQ(header.length, 1200);
    // The point drops to a multiple of 64, plus one: 1000 gives 15 * 64 + 1 = 961, and 1100 below
    // gives 17 * 64 + 1 = 1089, then counted from the start marker.
    EXPECT_EQ(header.loops[0].at, 961);
    EXPECT_EQ(header.loops[0].length, 500);
    EXPECT_TRUE(header.words.empty());

    spec.start = 1000; // loop points at or before the start are ignored
    spec.loops = {{1000, 500, 1}, {1100, 50, 1}};
    header = Parse(spec, false);
    EXPECT_EQ(header.loops[0].at, 0);
    EXPECT_EQ(header.loops[1].at, 1089 - 1000);

    spec.start = 0;
    spec.loopMode = 2;
    header = Parse(spec, false);
    EXPECT_EQ(header.loops[0].at, 0);
    EXPECT_EQ(AkaiChooseLoop(header).length, 0);
}

TEST(AkaiFormat, TheEarliestTimedLoopIsChosen)
{
    AkaiSampleHeader header;
    header.length = 2000;
    header.loops[0] = {1000, 0, 100, 0}; // untimed, but the first to begin at 900
    header.loops[1] = {1500, 0, 300, 5};
    header.loops[2] = {1100, 0, 200, 5};
    // A loop begins at its end point minus its length. The timed ones begin at 1200 and 900, so
    // 900 wins; the length comes from the first slot beginning there, hence 100 and not 200.
    AkaiLoopChoice loop = AkaiChooseLoop(header);
    EXPECT_EQ(loop.start, 900);
    EXPECT_EQ(loop.length, 100);
    header.loops[2].length = 20; // begins at 1080 now
    loop = AkaiChooseLoop(header);
    // The untimed loop at 900 is passed over now that no timed one begins there with it.
    EXPECT_EQ(loop.start, 1080);
    EXPECT_EQ(loop.length, 20);
    header.length = 1000; // beyond the sample
    EXPECT_EQ(AkaiChooseLoop(header).length, 0);
}

TEST(AkaiFormat, SampleMarkersAreCheckedBeforeTheWordsAreCopied)
{
    TAkaiSampleSpec spec = StringsSample('L');
    spec.start = 10;
    spec.end = 19;
    AkaiSampleHeader header = Parse(spec, true);
    ASSERT_EQ(header.words.size(), 10u);
    EXPECT_EQ(header.words[0], 1010);
    EXPECT_EQ(header.words[9], 1019);

    spec.end = 9; // reversed
    // Reversed markers fail even when no words are wanted, while markers past the data matter only
    // when the words are read.
    Parse(spec, false, kAkaiSampleUnreadable);
    spec.end = 300; // one word past the file
    Parse(spec, false);
    Parse(spec, true, kAkaiSampleUnreadable);
    spec.start = 0xFFFFFFF0; // far beyond, and wrapping when doubled
    spec.end = 0xFFFFFFF8;
    Parse(spec, true, kAkaiSampleUnreadable);
    std::vector<uint8_t> file = AkaiSampleFile(StringsSample('L'));
    file[5] = 200;
    EXPECT_EQ(AkaiDisc::ParseSampleHeader(header, file, 150, true), kAkaiSampleUnreadable);
    EXPECT_EQ(AkaiDisc::ParseSampleHeader(header, std::span(file).first(149), 150, false), kAkaiSampleUnreadable);
}

TEST(AkaiFormat, TuningSumsZoneKeyGroupRateAndSample)
{
    struct TCase {
        AkaiTunePair zone;
        AkaiTunePair keyGroup;
        AkaiTunePair sample;
        uint32_t nominal, header;
        int semitones, cents;
    };
    // A pair holds whole semitones, then 256ths of one. With 0 semitones, 200 reads as -56, or
    // -21.9 cents; after 0xFF, which is -1, it counts as 200, or 78.1 cents, so the first two rows
    // give the same pitch. The rates add 12 log2(nominal / header), and a header rate of 0 adds
    // nothing.
    const TCase cases[] = {
        {{0, 200}, {}, {}, 44100, 44100, 0, -22},
        {{0xFF, 200}, {}, {}, 44100, 44100, -1, 78},
        {{}, {}, {}, 44100, 22050, 12, 0},
        {{}, {}, {}, 22050, 44100, -12, 0},
        {{}, {2, 127}, {0xFE, 0}, 44100, 44100, 0, 50},
        {{}, {}, {}, 44100, 0, 0, 0},
        {{}, {}, {}, 44100, 32000, 5, 55}, // 12 log2(44100/32000) = 5.553
    };
    for (const TCase& c : cases) {
        const AkaiTuning tuning = AkaiComputeTuning({c.zone, c.keyGroup, c.sample, c.nominal, c.header});
        EXPECT_EQ(tuning.semitones, c.semitones) << c.header;
        EXPECT_EQ(tuning.cents, c.cents) << c.header;
    }
}

TEST(AkaiFormat, StereoHalvesAreNamedByTheirLastTwoCharacters)
{
    EXPECT_EQ(AkaiStereoSide("STRINGS C3-L"), 1);
    EXPECT_EQ(AkaiStereoSide("STRINGS C3-R"), 2);
    // Only eleven characters long: the ending must sit in the last two of twelve places.
    EXPECT_EQ(AkaiStereoSide("STRINGSC3-L"), 0);
    EXPECT_EQ(AkaiStereoSide("STRINGS C3-X"), 0);
    EXPECT_TRUE(AkaiIsStereoPair("STRINGS C3-L", "STRINGS C3-R"));
    // The sides may be equal; what counts is that the first ten characters match and both names
    // have an ending.
    EXPECT_TRUE(AkaiIsStereoPair("STRINGS C3-L", "STRINGS C3-L"));
    EXPECT_FALSE(AkaiIsStereoPair("STRINGS C3-L", "STRINGS C4-R"));
    EXPECT_FALSE(AkaiIsStereoPair("STRINGS C3-L", "STRINGS C3 R"));
    char partner[kAkaiNameChars + 1];
    AkaiPartnerName("STRINGS C3-L", partner);
    EXPECT_STREQ(partner, "STRINGS C3-R");
    AkaiPartnerName("STRINGS C3-R", partner);
    EXPECT_STREQ(partner, "STRINGS C3-L");
}

TEST(AkaiFormat, ProgramKeepsItsKeyGroupsAndPacksTheirZones)
{
    std::vector<TAkaiKeyGroupSpec> groups = {
        {10, 20, 3, 0xFF, {{""}, {"A", 1, 2, 3, 4, -7, 2}, {"B", 0, 127, 0, 0, 0, 9}}},
        {21, 40, 0, 0, {{"C"}}},
        {41, 60, 0, 0, {{"D"}}, 7},
    };
    std::vector<uint8_t> file = AkaiProgramFile("PROG", groups);
    AkaiProgramRecord program;
    ASSERT_TRUE(AkaiDisc::ParseProgram(program, file, 150));
    EXPECT_STREQ(program.header.name, "PROG");
    EXPECT_EQ(program.header.KeyGroupCount(), 2); // the third record is not a key group
    ASSERT_EQ(program.keyGroups.size(), 2u);
    const AkaiKeyGroupInfo& first = program.keyGroups[0];
    EXPECT_EQ(first.LowKey(), 10);
    EXPECT_EQ(first.HighKey(), 20);
    EXPECT_EQ(first.CoarseTune(), 0xFF);
    ASSERT_EQ(first.zoneCount, 2);
    // A was written to the second slot and moves up, because the empty zone before it is left out.
    EXPECT_STREQ(first.zones[0].name, "A");
    EXPECT_EQ(first.zones[0].highVelocity, 2);
    EXPECT_EQ(first.zones[0].pan, -7);
    EXPECT_EQ(first.zones[0].playbackMode, 2);
    EXPECT_EQ(first.zones[1].playbackMode, 0); // 9 is no mode
    EXPECT_EQ(first.zones[2].name[0], '\0');

    // A file cut inside the second key group keeps the first.
    ASSERT_TRUE(AkaiDisc::ParseProgram(program, std::span(file).first(150 * 3 - 1), 150));
    EXPECT_EQ(program.keyGroups.size(), 1u);
    // After a cut the header still holds the file's count of 3, whereas the foreign tag above
    // lowered it to 2. The vector's size tells how many key groups were kept.
    EXPECT_EQ(program.header.KeyGroupCount(), 3);
    EXPECT_FALSE(AkaiDisc::ParseProgram(program, std::span(file).first(149), 150));
    file[3] = 99;
    EXPECT_FALSE(AkaiDisc::ParseProgram(program, file, 150));
}

} // namespace
} // namespace qv
