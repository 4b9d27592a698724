// Sampler CD images built byte by byte for the reader, and drives that serve
// an image from memory with chosen sectors failing.
#pragma once

#include "sound/akaiformat.h"
#include "sound/sectorsource.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace qv {

// The sampler's character code of a name, blank-padded to 12 characters.
inline std::vector<uint8_t> AkaiName(const std::string& text)
{
    // Codes are 0 to 9 for digits, 10 for the blank, 11 to 36 for A to Z and 37 to 40 for "#+-.",
    // so "C3-L" becomes 13, 3, 39, 22. Characters past the twelfth are dropped.
    std::vector<uint8_t> codes(kAkaiNameChars, 10);
    for (size_t i = 0; i < text.size() && i < codes.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            codes[i] = uint8_t(c - '0');
        else if (c >= 'A' && c <= 'Z')
            codes[i] = uint8_t(11 + c - 'A');
        else if (c != ' ')
            codes[i] = uint8_t(37 + std::string("#+-.").find(c));
    }
    return codes;
}

// Writes the lowest bytes, least significant first: 44100, or 0xAC44, goes in as 0x44, 0xAC. Like
// PutBytes it never grows the vector, so the room must be there already.
inline void PutLe(std::vector<uint8_t>& bytes, size_t at, uint32_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

inline void PutBytes(std::vector<uint8_t>& bytes, size_t at, const std::vector<uint8_t>& from)
{
    std::memcpy(bytes.data() + at, from.data(), from.size());
}

// The loop ends at the point in at and begins length words before it.
struct TAkaiLoopSpec {
    uint32_t at = 0;
    uint32_t length = 0;
    uint16_t time = 0;
};

// Here extended decides only the header's size; the type byte given to AddFile must agree with it.
struct TAkaiSampleSpec {
    std::string name;
    std::vector<int16_t> words;
    bool extended = false;
    uint8_t rateFlag = 1;
    uint16_t rate = 44100;
    uint8_t rootKey = 60;
    uint8_t fineTune = 0;
    uint8_t coarseTune = 0;
    uint8_t loopMode = 0;
    std::vector<TAkaiLoopSpec> loops;
    // Markers; by default the whole sample.
    int64_t start = -1;
    // Signed and 64 bits wide, so a negative value can mean the default while every 32-bit marker,
    // even 0xFFFFFFF0, can still be written.
    int64_t end = -1;
};

inline std::vector<uint8_t> AkaiSampleFile(const TAkaiSampleSpec& spec)
{
    const size_t header = spec.extended ? kAkaiExtendedSampleHeader : kAkaiPlainRecord;
    std::vector<uint8_t> bytes(header + 2 * spec.words.size());
    bytes[0] = 3;
    bytes[1] = spec.rateFlag;
    bytes[2] = spec.rootKey;
    PutBytes(bytes, 3, AkaiName(spec.name));
    bytes[16] = uint8_t(spec.loops.size());
    bytes[19] = spec.loopMode;
    bytes[20] = spec.fineTune;
    bytes[21] = spec.coarseTune;
    PutLe(bytes, 26, uint32_t(spec.words.size()), 4);
    PutLe(bytes, 30, uint32_t(spec.start >= 0 ? spec.start : 0), 4);
    // The end marker names the last word itself: 299 for 300 words.
    PutLe(bytes, 34, uint32_t(spec.end >= 0 ? spec.end : int64_t(spec.words.size()) - 1), 4);
    for (size_t i = 0; i < spec.loops.size() && i < size_t(kAkaiLoopSlots); ++i) {
        PutLe(bytes, 38 + 12 * i, spec.loops[i].at, 4);
        // A slot takes 12 bytes, with the end point at 0, the length at 6 and the time at 10;
        // bytes 4 and 5 stay zero.
        PutLe(bytes, 44 + 12 * i, spec.loops[i].length, 4);
        PutLe(bytes, 48 + 12 * i, spec.loops[i].time, 2);
    }
    PutLe(bytes, 138, spec.rate, 2);
    for (size_t i = 0; i < spec.words.size(); ++i)
        PutLe(bytes, header + 2 * i, uint16_t(spec.words[i]), 2);
    return bytes;
}

struct TAkaiZoneSpec {
    std::string sample;
    uint8_t lowVelocity = 0;
    uint8_t highVelocity = 127;
    uint8_t fineTune = 0;
    uint8_t coarseTune = 0;
    int8_t pan = 0;
    uint8_t playbackMode = 0;
};

struct TAkaiKeyGroupSpec {
    uint8_t lowKey = 0;
    uint8_t highKey = 127;
    uint8_t fineTune = 0;
    uint8_t coarseTune = 0;
    std::vector<TAkaiZoneSpec> zones;
    // 2 marks a key group; with another value the record is written all the same, but the parser
    // leaves it out.
    uint8_t tag = 2;
};

// Record 0 is the header and group k is record k + 1, so in the plain form the groups lie at 150,
// 300 and so on.
inline std::vector<uint8_t> AkaiProgramFile(const std::string& name, const std::vector<TAkaiKeyGroupSpec>& groups,
                                            bool extended = false)
{
    const size_t record = extended ? kAkaiExtendedProgramRecord : kAkaiPlainRecord;
    std::vector<uint8_t> bytes(record * (groups.size() + 1));
    bytes[0] = 1;
    PutBytes(bytes, 3, AkaiName(name));
    bytes[42] = uint8_t(groups.size());
    for (size_t k = 0; k < groups.size(); ++k) {
        const TAkaiKeyGroupSpec& group = groups[k];
        const size_t at = record * (k + 1);
        bytes[at] = group.tag;
        bytes[at + 3] = group.lowKey;
        bytes[at + 4] = group.highKey;
        bytes[at + 5] = group.fineTune;
        bytes[at + 6] = group.coarseTune;
        // Unused zones name no sample: twelve blanks.
        for (size_t z = 0; z < size_t(kAkaiZones); ++z)
            PutBytes(bytes, at + 34 + 24 * z, AkaiName(""));
        for (size_t z = 0; z < group.zones.size() && z < size_t(kAkaiZones); ++z) {
            const TAkaiZoneSpec& zone = group.zones[z];
            const size_t zoneAt = at + 34 + 24 * z;
            PutBytes(bytes, zoneAt, AkaiName(zone.sample));
            bytes[zoneAt + 12] = zone.lowVelocity;
            bytes[zoneAt + 13] = zone.highVelocity;
            bytes[zoneAt + 14] = zone.fineTune;
            bytes[zoneAt + 15] = zone.coarseTune;
            // The cast keeps the bits of a negative pan: -50 is stored as 206.
            bytes[zoneAt + 18] = uint8_t(zone.pan);
            bytes[zoneAt + 19] = zone.playbackMode;
        }
    }
    return bytes;
}

// A disc of whole blocks: signature, partition table, volume and file
// directories filled in by the calls below.
class TAkaiImage {
public:
    // All bytes start at zero, and the calls below rely on it, since a zero word marks a free
    // directory slot. SetPartitions needs at least three blocks, as its table lies in block 2.
    explicit TAkaiImage(int blocks) : bytes(size_t(blocks) * kAkaiBlockBytes)
    {
        // Each word is 3333 above the last, cut to 16 bits: word 16 is 63327, word 17 is 66660 -
        // 65536 = 1124.
        for (int i = 0; i < 64; ++i)
            PutLe(bytes, size_t(8 + 2 * i), uint16_t(9999 + 3333 * i), 2);
    }

    // The sizes are not compared with the image, so a table may describe more blocks than there
    // are.
    void SetPartitions(const std::vector<uint16_t>& sizes)
    {
        const size_t table = 2 * size_t(kAkaiBlockBytes);
        bytes[table + 1280] = uint8_t(sizes.size());
        for (size_t k = 0; k < sizes.size(); ++k)
            PutLe(bytes, table + 1282 + 2 * k, sizes[k], 2);
    }

    // A volume whose directory lies directoryBlock blocks into the partition.
    void AddVolume(uint32_t partitionStart, const std::string& name, uint16_t directoryBlock)
    {
        size_t at = size_t(partitionStart) * kAkaiBlockBytes + 202;
        // Stops at the first slot whose word at 12 is zero. The 1 written there below marks the
        // slot as taken; without it the next volume would overwrite this one. A free slot must be
        // left, as nothing else ends the search.
        while (bytes[at + 12] != 0 || bytes[at + 13] != 0)
            at += 16;
        PutBytes(bytes, at, AkaiName(name));
        PutLe(bytes, at + 12, 1, 2);
        PutLe(bytes, at + 14, directoryBlock, 2);
    }

    // An entry of the directory block (absolute) for a file at firstBlock
    // (relative to the partition).
    void AddEntry(uint32_t directory, const std::vector<uint8_t>& name, uint8_t type, uint32_t size,
                  uint16_t firstBlock)
    {
        size_t at = size_t(directory) * kAkaiBlockBytes;
        // Slots fill in the order of the calls, which tests rely on when they address an entry by
        // number.
        while (bytes[at + 22] != 0 || bytes[at + 23] != 0)
            at += 24;
        PutBytes(bytes, at, name);
        bytes[at + 16] = type;
        PutLe(bytes, at + 17, size, 3);
        PutLe(bytes, at + 20, firstBlock, 2);
        PutLe(bytes, at + 22, 1, 2);
    }

    // Places the file at the block (absolute) and lists it in the directory.
    void AddFile(uint32_t directory, uint32_t partitionStart, const std::string& name, uint8_t type,
                 const std::vector<uint8_t>& file, uint32_t block)
    {
        // The copy runs on into the following blocks if the file is longer than one, so those must
        // be free. Block 43 of a partition starting at 40 is listed as 3.
        PutBytes(bytes, size_t(block) * kAkaiBlockBytes, file);
        AddEntry(directory, AkaiName(name), type, uint32_t(file.size()), uint16_t(block - partitionStart));
    }

    std::string Text() const { return std::string(bytes.begin(), bytes.end()); }

    // The length is set once by the constructor, which keeps spans into the image valid while the
    // calls above write to it.
    std::vector<uint8_t> bytes;
};

// Drives serving images from memory; the sectors in `failing` fail every read.
class TMemoryDrives : public IDiscDrives {
public:
    explicit TMemoryDrives(std::vector<std::vector<uint8_t>> images, std::set<uint32_t> failing = {})
        : mImages(std::move(images)), mFailing(std::move(failing))
    {
    }

    bool Available() const override { return true; }
    // A drive's place in this list is the index that Open takes.
    std::vector<TDriveInfo> Scan() override
    {
        std::vector<TDriveInfo> drives(mImages.size());
        for (size_t i = 0; i < drives.size(); ++i) {
            drives[i].vendor = "MEMORY  ";
            drives[i].product = "DISC " + std::to_string(i);
            drives[i].target = int(i);
        }
        return drives;
    }
    std::unique_ptr<ISectorSource> Open(int index) override
    {
        // The source only refers to the image and the failing set, so this object must outlive it.
        // An unknown index makes at throw std::out_of_range.
        return std::make_unique<TSource>(mImages.at(size_t(index)), mFailing);
    }

private:
    class TSource : public ISectorSource {
    public:
        TSource(const std::vector<uint8_t>& image, const std::set<uint32_t>& failing) : mImage(image), mFailing(failing) {}
        bool Read(uint32_t first, uint8_t* buffer, int count) override
        {
            // Added in 64 bits, because a 32-bit sum could wrap to a small number and pass the
            // check.
            if (uint64_t(first) + uint64_t(count) > SectorCount())
                return false;
            // One failing sector fails the whole read, before the buffer is touched.
            for (uint32_t s = first; s < first + uint32_t(count); ++s)
                if (mFailing.count(s))
                    return false;
            std::memcpy(buffer, mImage.data() + size_t(first) * kAkaiSectorBytes, size_t(count) * kAkaiSectorBytes);
            return true;
        }
        uint32_t SectorCount() const override { return uint32_t(mImage.size() / kAkaiSectorBytes); }

    private:
        const std::vector<uint8_t>& mImage;
        const std::set<uint32_t>& mFailing;
    };

    std::vector<std::vector<uint8_t>> mImages;
    std::set<uint32_t> mFailing;
};

// Samples of the standard disc.
inline TAkaiSampleSpec PianoSample()
{
    TAkaiSampleSpec spec;
    spec.name = "PIANO C3";
    spec.extended = true;
    // A sawtooth of 12 periods running from -15000 to 14700, within 16 bits.
    for (int i = 0; i < 1200; ++i)
        spec.words.push_back(int16_t((i % 100) * 300 - 15000));
    spec.loops = {{1000, 500, 1}};
    return spec;
}

inline TAkaiSampleSpec StringsSample(char side)
{
    TAkaiSampleSpec spec;
    spec.name = std::string("STRINGS C3-") + side;
    spec.rateFlag = 0;
    spec.rate = 22050;
    spec.rootKey = 48;
    // Left rises from 1000 and right falls from -1000, so a word shows its side and position.
    // Right has 320 words against 300, so the halves differ in length.
    for (int i = 0; i < 300 + (side == 'R' ? 20 : 0); ++i)
        spec.words.push_back(int16_t(side == 'L' ? 1000 + i : -1000 - i));
    return spec;
}

// A disc of two partitions. Partition 0 holds the volume "TEST VOLUME" with
// the program "PIANO" (a mono key group and a stereo one), the samples
// "PIANO C3" (extended form, looped), "STRINGS C3-L" and "STRINGS C3-R" and a
// file of another type, and the empty volume "EMPTY"; partition 1 holds the
// empty volume "SECOND".
inline TAkaiImage StandardAkaiDisc()
{
    TAkaiImage image(64);
    image.SetPartitions({40, 24});
    image.AddVolume(0, "TEST VOLUME", 3);
    image.AddVolume(0, "EMPTY", 8);
    // The directory block counts from the partition, so 1 here is block 41 of the disc.
    image.AddVolume(40, "SECOND", 1);
    const std::vector<TAkaiKeyGroupSpec> groups = {
        {0, 59, 0, 0, {{"PIANO C3"}}},
        {60, 127, 0, 0, {{"STRINGS C3-L", 0, 127, 0, 0, -50}, {"STRINGS C3-R", 0, 127, 0, 0, 50}}},
    };
    image.AddFile(3, 0, "PIANO", 'p', AkaiProgramFile("PIANO", groups), 4);
    // The 0x80 bit marks the extended form and has to go with the longer header of PianoSample.
    image.AddFile(3, 0, "PIANO C3", 's' | 0x80, AkaiSampleFile(PianoSample()), 5);
    // Listed third, so that a skipped entry lies between kept ones. Block 8 is already the
    // directory of EMPTY and must stay zero for it to be empty.
    image.AddFile(3, 0, "NOTES", 'x', std::vector<uint8_t>(100, 0), 9);
    image.AddFile(3, 0, "STRINGS C3-L", 's', AkaiSampleFile(StringsSample('L')), 6);
    image.AddFile(3, 0, "STRINGS C3-R", 's', AkaiSampleFile(StringsSample('R')), 7);
    return image;
}

} // namespace qv
