/*
 * Reads and writes the records that name a module's sounds, field by field in an order both
 * directions must share. Map reading uses the record's version to pass over fields that older
 * layouts lack, while writing uses the newest layout whatever version was read. The older
 * single-sample record is only read, and ends up as a map with one entry.
 */
#include "model/modules/soundrefs.h"

#include "base/message.h"
#include "base/stream.h"
#include "model/catalogue/recordio.h"


namespace qv {

namespace {

constexpr int kMsgNewerData = 20175;
constexpr int kMapVersion = 304;
constexpr int kPanVersion = 191;
constexpr int kLoopFlagsVersion = 162;
constexpr int kMapNameVersion = 191;
// The first field of the four loop flags.
constexpr int kLoopBackward = 8;

// A field the version lacks takes no bytes from the stream and keeps its default: version 170 has
// the four loop flags, fields 8 to 11, but not pan, so 15 values are read.
void ReadEntry(TInOut& s, TSampleMapEntryRef& entry, int version)
{
    entry.sound.Read(s);
    SkipFileBytes(s, ReadFileInt(s));
    for (int i = 0; i < TSampleMapEntryRef::kFields; ++i) {
        bool present = true;
        if (i == TSampleMapEntryRef::kPan)
            present = version >= kPanVersion;
        else if (i >= kLoopBackward && i < kLoopBackward + 4)
            present = version >= kLoopFlagsVersion;
        if (present)
            entry.fields[size_t(i)] = ReadFileInt(s);
    }
}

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
    TOrderMarkedRecord record(s);
    const int32_t version = record.Version();
    if (version > kMapVersion)
        RaiseError(kMsgNewerData);
    int count = ReadFileCount(s, kMaxEntries, 4);
    ReadFileInt(s); // reserved
    option = ReadFileInt(s);
    noStereo = ReadFileInt(s);
    if (version >= kMapNameVersion)
        mapFile.Read(s);
    // Fresh entries put the defaults in place that ReadEntry leaves for absent fields.
    entries.assign(size_t(count), TSampleMapEntryRef{});
    for (TSampleMapEntryRef& entry : entries)
        ReadEntry(s, entry, version);
}

void TSampleMapRef::Write(TInOut& s) const
{
    // The 1 fills the slot that Read discards as reserved.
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
    // The negated comparisons also refuse NaN. Samples take two bytes, so a length of 1000 needs
    // 2000 bytes left.
    if (!(length >= 0.0f) || !(double(length) * 2.0 <= double(s.Remaining())))
        RefuseFile();
    if (keepsSound) {
        ReadFileInt(s); // sample rate
        SkipFileBytes(s, int64_t(length) * 2);
        return;
    }
    // Only a zero length is followed by a file name here; otherwise the entries stay as they were.
    if (length != 0.0f)
        return;
    TSampleMapEntryRef entry;
    entry.sound.name = ReadFileString(s);
    entry.fields[TSampleMapEntryRef::kRootKey] = rootKey;
    entries.assign(1, entry);
}

} // namespace qv
