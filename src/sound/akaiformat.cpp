/*
 * Decodes the byte buffers of a sampler disc into partitions, volumes, files and names, and works
 * out a sample's loop, tuning and stereo partner. The functions keep no state between calls, and
 * the table and directory parsers test their offsets against the buffer before they read. Both
 * directory parsers go through AkaiReadName, so one undecodable name among the entries they keep
 * empties the list and fails the block. Positions come out in blocks, and turning them into reads
 * is left to the caller.
 */
#include "sound/akaiformat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qv {

namespace {

constexpr char kTypeLetters[] = "aobcydpsqtx";
constexpr int kSignatureOffset = 8;
constexpr int kSignatureWords = 64;
constexpr int kSignatureTolerance = 4;
constexpr int kPartitionCountOffset = 1280;
constexpr int kPartitionSizesOffset = 1282;
constexpr int kPartitionTableEntries = 63;
constexpr int kVolumeDirectoryOffset = 202;
// Name in bytes 0..11, a word at 12 whose zero ends the list, and the directory block in the word
// at 14.
constexpr int kVolumeEntryBytes = 16;
constexpr int kVolumeEntries = 128;
// Name in bytes 0..11, type letter at 16, size in bytes 17..19, first block at 20, and a word at
// 22 whose zero ends the list.
constexpr int kFileEntryBytes = 24;
constexpr uint8_t kBit7 = 0x80;

char AkaiChar(uint8_t code)
{
    if (code <= 9)
        return char('0' + code);
    if (code == 10)
        return ' ';
    if (code <= 36)
        return char('A' + code - 11);
    // Codes 37..40 land here; a larger code would index past the signs, so callers test against
    // kLastAkaiCode first.
    constexpr char kSigns[] = "#+-.";
    return kSigns[code - 37];
}

constexpr uint8_t kLastAkaiCode = 40;

int SignedFine(AkaiTunePair pair)
{
    // With coarse 0 the fine byte carries the sign: 0xC0 is -64. With coarse 1 the same byte
    // counts as 192, which AddPair turns into 75 cents.
    return int8_t(pair.coarse) != 0 ? int(pair.fine) : int(int8_t(pair.fine));
}

void AddPair(AkaiTunePair pair, int& semitones, int& cents)
{
    cents += SignedFine(pair) * 50 / 127;
    semitones += int8_t(pair.coarse);
}

} // namespace

bool AkaiCharsToAscii(char* bytes, int length, bool trim)
{
    bool valid = true;
    for (int i = 0; i < length; ++i) {
        const uint8_t code = uint8_t(bytes[i]);
        if (code > kLastAkaiCode)
            valid = false;
        else
            bytes[i] = AkaiChar(code);
    }
    if (trim) {
        int end = length;
        while (end > 0 && bytes[end - 1] == ' ')
            --end;
        // A name without trailing blanks puts the NUL at bytes[length], so the buffer needs that
        // extra byte.
        bytes[end] = '\0';
    }
    return valid;
}

bool AkaiReadName(std::span<const uint8_t> bytes, size_t offset, char (&name)[kAkaiNameChars + 1])
{
    std::memcpy(name, bytes.data() + offset, kAkaiNameChars);
    name[kAkaiNameChars] = '\0';
    return AkaiCharsToAscii(name, kAkaiNameChars, true);
}

bool AkaiClassifyEntryType(uint8_t& letter, bool& extended)
{
    // strchr also finds the terminating NUL, so a zero byte must be ruled out first.
    auto isTypeLetter = [](uint8_t c) { return c != 0 && std::strchr(kTypeLetters, c) != nullptr; };
    extended = false;
    if (isTypeLetter(letter))
        return true;
    if (!(letter & kBit7) || !isTypeLetter(uint8_t(letter & ~kBit7)))
        return false;
    letter = uint8_t(letter & ~kBit7);
    extended = true;
    return true;
}

bool AkaiHasSignature(std::span<const uint8_t> sector0)
{
    if (sector0.size() < size_t(kSignatureOffset + 2 * kSignatureWords))
        return false;
    int differences = 0;
    for (int i = 0; i < kSignatureWords; ++i) {
        // The sum is cut to 16 bits: entry 16 is 63327, entry 17 is 66660 - 65536 = 1124.
        const uint16_t word = uint16_t(9999 + 3333 * i);
        const size_t at = size_t(kSignatureOffset + 2 * i);
        differences += (sector0[at] != (word & 0xFF)) + (sector0[at + 1] != (word >> 8));
    }
    return differences <= kSignatureTolerance;
}

std::vector<AkaiPartitionEntry> AkaiParsePartitionTable(std::span<const uint8_t> block2)
{
    std::vector<AkaiPartitionEntry> partitions;
    if (block2.size() < size_t(kPartitionSizesOffset + 2 * kPartitionTableEntries))
        return partitions;
    const int count = std::min<int>(block2[kPartitionCountOffset], kPartitionTableEntries);
    uint16_t start = 0;
    for (int k = 0; k < count; ++k) {
        const uint16_t size = AkaiLe16(block2, size_t(kPartitionSizesOffset + 2 * k));
        partitions.push_back({start, size});
        start = uint16_t(start + size);
    }
    return partitions;
}

bool AkaiParseVolumeDirectory(std::span<const uint8_t> block, std::vector<AkaiVolumeEntry>& volumes)
{
    volumes.clear();
    for (int i = 0; i < kVolumeEntries; ++i) {
        const size_t at = size_t(kVolumeDirectoryOffset + kVolumeEntryBytes * i);
        if (at + kVolumeEntryBytes > block.size() || AkaiLe16(block, at + 12) == 0)
            break;
        AkaiVolumeEntry volume;
        if (!AkaiReadName(block, at, volume.name)) {
            volumes.clear();
            return false;
        }
        volume.start = AkaiLe16(block, at + 14);
        volumes.push_back(volume);
    }
    return true;
}

bool AkaiParseFileDirectory(std::span<const uint8_t> block, std::vector<AkaiFileEntry>& files)
{
    files.clear();
    // A block without an end marker is taken with all the entries it holds.
    for (size_t at = 0; at + kFileEntryBytes <= block.size(); at += kFileEntryBytes) {
        if (AkaiLe16(block, at + 22) == 0)
            break;
        uint8_t letter = block[at + 16];
        bool extended = false;
        // Other types are skipped before their name is decoded, so a bad name there does not fail
        // the directory.
        if (!AkaiClassifyEntryType(letter, extended) || (letter != 'p' && letter != 's'))
            continue;
        AkaiFileEntry file;
        if (!AkaiReadName(block, at, file.name)) {
            files.clear();
            return false;
        }
        if (letter == 'p')
            file.kind = extended ? kAkaiProgramExtended : kAkaiProgram;
        else
            file.kind = extended ? kAkaiSampleExtended : kAkaiSample;
        file.size = AkaiLe24(block, at + 17);
        file.firstBlock = AkaiLe16(block, at + 20);
        files.push_back(file);
    }
    return true;
}

AkaiLoopChoice AkaiChooseLoop(const AkaiSampleHeader& header)
{
    int scanned = 0;
    bool found = false;
    uint32_t earliest = 0;
    for (; scanned < kAkaiLoopSlots; ++scanned) {
        const AkaiLoop& loop = header.loops[scanned];
        if (loop.at == 0 && loop.length == 0)
            break;
        // A loop longer than its loop point wraps to a huge begin, at 100 with length 300 to
        // 4294967096, which loses to every ordinary candidate.
        const uint32_t begin = uint32_t(loop.at) - uint32_t(loop.length);
        if (loop.time != 0 && (!found || begin < earliest)) {
            earliest = begin;
            found = true;
        }
    }
    if (!found || earliest >= uint32_t(header.length) + 1)
        return {};
    for (int i = 0; i < scanned; ++i) {
        const AkaiLoop& loop = header.loops[i];
        if (uint32_t(loop.at) - uint32_t(loop.length) == earliest)
            return {int32_t(earliest), loop.length};
    }
    return {};
}

AkaiTuning AkaiComputeTuning(const AkaiTuningInputs& inputs)
{
    int semitones = 0;
    int cents = 0;
    AddPair(inputs.zone, semitones, cents);
    AddPair(inputs.keyGroup, semitones, cents);
    if (inputs.nominalRate != 0 && inputs.headerRate != 0) {
        // A header rate above the nominal one lowers the tuning: 48000 against 44100 is 1.467
        // semitones, so 1 semitone and 46 cents come off. A zero rate skips this step, since the
        // ratio or its logarithm would have no finite value.
        const double shift = 12.0 * std::log2(double(inputs.headerRate) / double(inputs.nominalRate));
        const double whole = std::trunc(shift);
        semitones -= int(whole);
        cents -= int(std::trunc((shift - whole) * 100.0));
    }
    AddPair(inputs.sample, semitones, cents);
    // Cents are not carried into semitones, so the sum of several pairs can exceed 100.
    return {int16_t(semitones), int16_t(cents)};
}

int AkaiStereoSide(const char* name)
{
    if (std::strlen(name) < size_t(kAkaiNameChars) || name[10] != '-')
        return 0;
    if (name[11] == 'L')
        return 1;
    return name[11] == 'R' ? 2 : 0;
}

bool AkaiIsStereoPair(const char* first, const char* second)
{
    return AkaiStereoSide(first) != 0 && AkaiStereoSide(second) != 0
        && std::strncmp(first, second, kAkaiStereoNameChars) == 0;
}

void AkaiPartnerName(const char* name, char (&partner)[kAkaiNameChars + 1])
{
    const size_t length = strnlen(name, kAkaiNameChars);
    std::memcpy(partner, name, length);
    std::fill(partner + length, partner + kAkaiNameChars + 1, '\0');
    // A trimmed name shorter than 12 characters has no side letter and is copied unchanged.
    if (length == size_t(kAkaiNameChars))
        partner[11] = partner[11] == 'L' ? 'R' : 'L';
}

} // namespace qv
