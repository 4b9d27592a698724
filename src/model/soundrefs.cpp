/*
 * Reads and writes the references by which a module names its sounds: file names, whole sample
 * maps and the older single-sample record. Reading accepts several map versions and both byte
 * orders, and passes over embedded sound data; writing produces one fixed version that holds names
 * only.
 */
#include "model/soundrefs.h"

#include "base/message.h"
#include "base/stream.h"
#include "model/recordio.h"

#include <bit>

namespace qv {

namespace {

constexpr int kMsgNewerData = 20175;
constexpr int kMapVersion = 304;
constexpr int kPanVersion = 191;
constexpr int kLoopFlagsVersion = 162;
constexpr int kMapNameVersion = 191;
// The first field of the four loop flags.
constexpr int kLoopBackward = 8;

// Sound data embedded in a reference is passed over in pieces.
void SkipBytes(TInOut& s, int64_t n)
{
    // Refuses a negative or overlong size before the loop, which would silently skip nothing for a
    // negative one.
    RequireFileBytes(s, n);
    char buffer[4096];
    while (n > 0) {
        int piece = int(n < int64_t(sizeof buffer) ? n : int64_t(sizeof buffer));
        s.ReadRaw(buffer, piece);
        n -= piece;
    }
}

void ReadEntry(TInOut& s, TSampleMapEntryRef& entry, int version)
{
    entry.sound.Read(s);
    SkipBytes(s, ReadFileInt(s));
    for (int i = 0; i < TSampleMapEntryRef::kFields; ++i) {
        bool present = true;
        if (i == TSampleMapEntryRef::kPan)
            present = version >= kPanVersion;
        else if (i >= kLoopBackward && i < kLoopBackward + 4)
            present = version >= kLoopFlagsVersion;
        // A field the version lacks takes no bytes and keeps its default: version 170 has the loop
        // flags, 8 to 11, but no pan.
        if (present)
            entry.fields[size_t(i)] = ReadFileInt(s);
    }
}

// The stream's byte order flipped for the rest of a map record whose marker
// says so; the order comes back when the record ends.
class TFlippedOrder {
public:
    TFlippedOrder(TInOut& s, bool flip) : mStream(s), mOrder(s.ByteOrder())
    {
        if (flip)
            s.SetByteOrder(mOrder == 1 ? 0 : 1);
    }
    ~TFlippedOrder() { mStream.SetByteOrder(mOrder); }
    TFlippedOrder(const TFlippedOrder&) = delete;
    TFlippedOrder& operator=(const TFlippedOrder&) = delete;

private:
    TInOut& mStream;
    int mOrder;
};

} // namespace

void TFileNameRef::Read(TInOut& s)
{
    folder = ReadFileString(s);
    name = ReadFileString(s);
    type = ReadFileInt(s);
}

void TFileNameRef::Write(TInOut& s) const
{
    s.WriteString(folder);
    s.WriteString(name);
    s.WriteInt32(type);
}

void TSampleMapRef::Read(TInOut& s)
{
    // A first value of 0 keeps the byte order; 1, or 16777216, which is 1 with its bytes swapped,
    // flips it, and the version follows. Any other value, such as 150, is itself the version.
    int32_t first = ReadFileInt(s);
    int32_t swapped = int32_t(__builtin_bswap32(uint32_t(first)));
    bool marked = first == 0 || first == 1 || swapped == 0 || swapped == 1;
    TFlippedOrder order(s, first == 1 || swapped == 1);
    int32_t version = marked ? ReadFileInt(s) : first;
    if (version > kMapVersion)
        RaiseError(kMsgNewerData);
    // Four bytes is less than an entry takes, so this bounds the allocation below, while the reads
    // in ReadEntry check the rest.
    int count = ReadFileCount(s, kMaxEntries, 4);
    ReadFileInt(s); // reserved
    option = ReadFileInt(s);
    noStereo = ReadFileInt(s);
    if (version >= kMapNameVersion)
        mapFile.Read(s);
    entries.assign(size_t(count), TSampleMapEntryRef{});
    for (TSampleMapEntryRef& entry : entries)
        ReadEntry(s, entry, version);
}

void TSampleMapRef::Write(TInOut& s) const
{
    // The leading 0 is the marker Read takes as unflipped order; the closing 1 fills the reserved
    // place.
    s.WriteInt32(0).WriteInt32(kMapVersion).WriteInt32(int32_t(entries.size())).WriteInt32(1);
    s.WriteInt32(option).WriteInt32(noStereo);
    mapFile.Write(s);
    for (const TSampleMapEntryRef& entry : entries) {
        entry.sound.Write(s);
        s.WriteInt32(0); // the sound is named, its data stays in its file
        for (int32_t field : entry.fields)
            s.WriteInt32(field);
    }
}

void TSampleMapRef::ReadLegacySample(TInOut& s, bool keepsSound)
{
    int32_t rootKey = ReadFileInt(s);
    float length = ReadFileFloat(s);
    // The negated comparisons also refuse NaN, which fails both. A length of 1000 needs 2000 bytes
    // left.
    if (!(length >= 0.0f) || !(double(length) * 2.0 <= double(s.Remaining())))
        RefuseFile();
    if (keepsSound) {
        ReadFileInt(s); // sample rate
        SkipBytes(s, int64_t(length) * 2);
        return;
    }
    // Only a zero length is followed by a name; otherwise entries stays as it was.
    if (length != 0.0f)
        return;
    TSampleMapEntryRef entry;
    entry.sound.name = ReadFileString(s);
    entry.fields[TSampleMapEntryRef::kRootKey] = rootKey;
    entries.assign(1, entry);
}

} // namespace qv
