// The layout of sampler CD-ROMs in the S1000 family's format, and the pure
// decoding rules the import builds on.
//
// A disc is read in 2048-byte sectors but organised in 8192-byte blocks
// (block b is sectors 4b..4b+3). Sector 0 carries a signature table; block 2
// holds the partition table (partition k starts where k - 1 ends); the first
// block of a partition lists its volumes; each volume has one directory block
// of 24-byte file entries; programs and samples are 150-byte records (180 and
// 192 bytes in their extended forms) followed by key groups or sample words.
// Names use the sampler's own 41-character code. All numbers are
// little-endian.
//
// Everything here works on byte buffers the caller has read and checks every
// offset against the buffer's size, so a damaged disc gives an error, never a
// read outside the buffer. Reading sectors, walking the directories and
// decoding programs and sample headers is akaidisc.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qv {

constexpr int kAkaiSectorBytes = 2048;
constexpr int kAkaiBlockBytes = 8192;
constexpr int kAkaiSectorsPerBlock = kAkaiBlockBytes / kAkaiSectorBytes;
constexpr int kAkaiNameChars = 12;
constexpr int kAkaiPlainRecord = 150;
constexpr int kAkaiExtendedSampleHeader = 180;
constexpr int kAkaiExtendedProgramRecord = 192;
constexpr int kAkaiLoopSlots = 8;
constexpr int kAkaiZones = 4;

// Directory entry kinds kept by the reader.
enum TAkaiKind : int32_t {
    kAkaiProgram = 0,
    kAkaiProgramExtended = 1,
    kAkaiSample = 2,
    kAkaiSampleExtended = 3,
};

inline bool IsAkaiProgramKind(int kind) { return kind == kAkaiProgram || kind == kAkaiProgramExtended; }
inline bool IsAkaiSampleKind(int kind) { return kind == kAkaiSample || kind == kAkaiSampleExtended; }

struct AkaiPartitionEntry {
    uint16_t start = 0; // in blocks from the disc's start
    uint16_t size = 0;  // in blocks
};

struct AkaiVolumeEntry {
    char name[kAkaiNameChars + 1] = {};
    uint16_t start = 0; // directory block, relative to the partition
};

struct AkaiFileEntry {
    char name[kAkaiNameChars + 1] = {};
    int32_t kind = kAkaiProgram;
    uint32_t size = 0;       // bytes
    uint16_t firstBlock = 0; // relative to the partition
};

struct AkaiLoop {
    int32_t at = 0; // loop point, in words from the start marker
    uint16_t fineLength = 0;
    int32_t length = 0;
    uint16_t time = 0; // nonzero: a candidate for the sound's loop
};

// A sample file's header as decoded; `words` holds the sample words from the
// start to the end marker when they were asked for.
struct AkaiSampleHeader {
    int32_t rateFlag = 0;
    uint8_t rootKey = 0;
    char name[kAkaiNameChars + 1] = {};
    int32_t length = 0;
    int32_t start = 0;
    int32_t end = 0;
    AkaiLoop loops[kAkaiLoopSlots] = {};
    uint16_t rate = 0;
    uint8_t fineTune = 0;
    uint8_t coarseTune = 0;
    std::vector<int16_t> words;
};

// A program header's fields that travel with the program: the name and three
// runs of parameters passed through unread (the key-group count is the last
// byte of the first run).
struct AkaiProgramHeader {
    char name[kAkaiNameChars + 1] = {};
    uint8_t params15to42[28] = {};
    uint8_t reserved = 0;
    uint8_t params44to55[12] = {};
    uint8_t params56to71[16] = {};

    int KeyGroupCount() const { return params15to42[27]; }
    void SetKeyGroupCount(int count) { params15to42[27] = uint8_t(count); }
};

// One zone of a key group: the sample it plays and its parameters.
struct AkaiZoneInfo {
    char name[kAkaiNameChars + 1] = {};
    uint8_t lowVelocity = 0;
    uint8_t highVelocity = 0;
    uint8_t fineTune = 0;
    uint8_t coarseTune = 0;
    uint8_t loudness = 0;
    uint8_t filter = 0;
    int8_t pan = 0;
    int32_t playbackMode = 0; // 0..3
    uint8_t extra132 = 0;
    uint8_t extra136 = 0;
    uint16_t extra140 = 0;
};
static_assert(sizeof(AkaiZoneInfo) == 28);

struct AkaiKeyGroupInfo {
    // Key-group bytes 3..31: low key, high key, fine tune, coarse tune, then
    // parameters passed through.
    uint8_t params[29] = {};
    AkaiZoneInfo zones[kAkaiZones] = {};
    int32_t zoneCount = 0;
    uint8_t extra130 = 0;
    uint8_t extra131 = 0;
    uint8_t extra148 = 0;

    int LowKey() const { return params[0]; }
    int HighKey() const { return params[1]; }
    uint8_t FineTune() const { return params[2]; }
    uint8_t CoarseTune() const { return params[3]; }
};

struct AkaiProgramRecord {
    AkaiProgramHeader header;
    std::vector<AkaiKeyGroupInfo> keyGroups;
};

// Little-endian numbers at offset; the caller has checked that they fit.
inline uint16_t AkaiLe16(std::span<const uint8_t> bytes, size_t offset)
{
    return uint16_t(bytes[offset] | (bytes[offset + 1] << 8));
}
inline uint32_t AkaiLe24(std::span<const uint8_t> bytes, size_t offset)
{
    return AkaiLe16(bytes, offset) | (uint32_t(bytes[offset + 2]) << 16);
}
inline uint32_t AkaiLe32(std::span<const uint8_t> bytes, size_t offset)
{
    return AkaiLe16(bytes, offset) | (uint32_t(AkaiLe16(bytes, offset + 2)) << 16);
}

// Converts a name in place by the character table. Answers false when a byte
// is not a character (that byte stays as it was). With trim, writes a NUL
// behind the last non-blank character, so the buffer holds length + 1 bytes.
bool AkaiCharsToAscii(char* bytes, int length, bool trim);
// The 12-character name at offset, converted and trimmed; false when invalid.
bool AkaiReadName(std::span<const uint8_t> bytes, size_t offset, char (&name)[kAkaiNameChars + 1]);
// True when the letter, or the letter without bit 7, is a directory type
// letter; the latter clears bit 7 and reports extended.
bool AkaiClassifyEntryType(uint8_t& letter, bool& extended);

// At most 4 of the 128 signature bytes of sector 0 differ from the table.
bool AkaiHasSignature(std::span<const uint8_t> sector0);
// The partitions listed in block 2; at most 63 sizes fit the table.
std::vector<AkaiPartitionEntry> AkaiParsePartitionTable(std::span<const uint8_t> block2);
// The volumes of a partition's first block; false (and an empty list) when a
// name is invalid.
bool AkaiParseVolumeDirectory(std::span<const uint8_t> block, std::vector<AkaiVolumeEntry>& volumes);
// The programs and samples of a volume's directory block; false (and an empty
// list) when a kept entry's name is invalid.
bool AkaiParseFileDirectory(std::span<const uint8_t> block, std::vector<AkaiFileEntry>& files);

struct AkaiLoopChoice {
    int32_t start = 0; // in words from the start marker
    int32_t length = 0;
};
// The loop the sound takes: the candidate loop that begins earliest.
AkaiLoopChoice AkaiChooseLoop(const AkaiSampleHeader& header);

// A (coarse, fine) tuning pair as stored: coarse in signed semitones, fine in
// 1/127 of half a semitone (read unsigned when coarse is nonzero).
struct AkaiTunePair {
    uint8_t coarse = 0;
    uint8_t fine = 0;
};
struct AkaiTuningInputs {
    AkaiTunePair zone;
    AkaiTunePair keyGroup;
    AkaiTunePair sample;
    uint32_t nominalRate = 0; // 44100 or 22050
    uint32_t headerRate = 0;  // the rate in the sample's header
};
struct AkaiTuning {
    int16_t semitones = 0;
    int16_t cents = 0;
};
AkaiTuning AkaiComputeTuning(const AkaiTuningInputs& inputs);

// 1 for a name ending in "-L" at index 10..11, 2 for "-R", else 0.
int AkaiStereoSide(const char* name);
// Both names have a side and share their first 10 characters.
bool AkaiIsStereoPair(const char* first, const char* second);
// The partner's name of a stereo half: "L" becomes "R", anything else "L".
void AkaiPartnerName(const char* name, char (&partner)[kAkaiNameChars + 1]);
// Samples of a stereo pair share a file named by their first 10 characters.
constexpr int kAkaiStereoNameChars = 10;

} // namespace qv
