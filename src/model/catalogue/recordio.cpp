/*
 * Reads values from a stream, with size checks meeting in RequireFileBytes and refusals in
 * RefuseFile, which does not return. Points, rectangles and floats are built on ReadFileInt and
 * inherit its check. The writers at the end check nothing.
 */
#include "model/catalogue/recordio.h"

#include "base/message.h"
#include "base/stream.h"

#include <algorithm>
#include <bit>

namespace qv {

void RefuseFile() { RaiseError(kMsgNotValidFile); }

void RequireFileBytes(TInOut& stream, int64_t bytes)
{
    // A negative size would pass the comparison with Remaining(), so it needs its own test.
    if (bytes < 0 || bytes > stream.Remaining())
        RefuseFile();
}

TOrderMarkedRecord::TOrderMarkedRecord(TInOut& s) : mStream(s), mOrder(s.ByteOrder())
{
    const int32_t first = ReadFileInt(s);
    const int32_t swapped = int32_t(__builtin_bswap32(uint32_t(first)));
    // A marker of 1 flips the stream's order before the version is read; 0 keeps it. A first word
    // of 0x01000000 swaps to 1, so the order flips and the next word is the version; a first word
    // of 5 is itself the version.
    if (first == 1 || swapped == 1)
        s.SetByteOrder(mOrder == 1 ? 0 : 1);
    const bool marked = first == 0 || first == 1 || swapped == 0 || swapped == 1;
    mVersion = marked ? ReadFileInt(s) : first;
}

TOrderMarkedRecord::~TOrderMarkedRecord() { mStream.SetByteOrder(mOrder); }

void SkipFileBytes(TInOut& stream, int64_t bytes)
{
    // Checked whole before the first read, so a refused skip consumes nothing; 10000 bytes then go
    // as 4096, 4096 and 1808.
    RequireFileBytes(stream, bytes);
    char buffer[4096];
    while (bytes > 0) {
        const int piece = int(std::min<int64_t>(bytes, int64_t(sizeof buffer)));
        stream.ReadRaw(buffer, piece);
        bytes -= piece;
    }
}

int32_t ReadFileInt(TInOut& stream)
{
    RequireFileBytes(stream, 4);
    int32_t value = 0;
    stream.ReadInt32(&value);
    return value;
}

float ReadFileFloat(TInOut& stream) { return std::bit_cast<float>(ReadFileInt(stream)); }

double ReadFileDouble(TInOut& stream)
{
    RequireFileBytes(stream, 8);
    double value = 0.0;
    stream.ReadDouble(&value);
    return value;
}

TPoint ReadFilePoint(TInOut& stream)
{
    TPoint p;
    p.x = ReadFileInt(stream);
    p.y = ReadFileInt(stream);
    return p;
}

TRect ReadFileRect(TInOut& stream)
{
    TRect r;
    r.left = ReadFileInt(stream);
    r.top = ReadFileInt(stream);
    r.right = ReadFileInt(stream);
    r.bottom = ReadFileInt(stream);
    return r;
}

// The stream refuses a damaged string with its own read failure; a record
// reader reports every damaged file the same way.
TStr ReadFileString(TInOut& stream)
{
    RequireFileBytes(stream, 4);
    TStr text;
    try {
        stream.ReadString(text);
    } catch (const TAbortError&) {
        RefuseFile();
    }
    return text;
}

int32_t ReadFileCount(TInOut& stream, int32_t limit, int64_t itemBytes)
{
    int32_t count = ReadFileInt(stream);
    if (count < 0 || count > limit)
        RefuseFile();
    // Widened before multiplying: 100000 items of 65536 bytes exceed 32 bits.
    RequireFileBytes(stream, int64_t(count) * itemBytes);
    return count;
}

void WriteFileFloat(TInOut& stream, float value) { stream.WriteInt32(std::bit_cast<int32_t>(value)); }

void WriteFileDouble(TInOut& stream, double value) { stream.WriteDoubleArray(&value, 1); }

void WriteFileRect(TInOut& stream, TRect rect)
{
    stream.WriteInt32(rect.left).WriteInt32(rect.top).WriteInt32(rect.right).WriteInt32(rect.bottom);
}

} // namespace qv
