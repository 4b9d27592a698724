/*
 * Turns typed values into bytes and back on top of the WriteBytes and ReadBytes of a derived
 * class. Typed operations go through Write and Read, which pass bytes straight on while mSectionId
 * is 0 and through the cipher otherwise. Byte swapping happens outside that layer, before Write
 * and after Read, and only when the byte-order flag is 1. Failures meet in FailWithMedium, which
 * raises an error and does not return, so the code after a failed check can rely on the condition.
 */
#include "base/stream.h"

#include "base/byteorder.h"
#include "base/filemessages.h"
#include "base/message.h"
#include "base/textcodec.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace qv {
namespace {

// A keystream cipher that keeps enciphered sections unreadable to the eye; it
// is no protection against anyone who wants the bytes.
class TEnigma final : public IFileCrypt {
public:
    void Encipher(const void* source, void* destination, int n) override { Apply(source, destination, n); }
    void Decipher(const void* source, void* destination, int n) override { Apply(source, destination, n); }
    void BeginWrite(int sectionId, TInOut&) override { Start(sectionId); }
    void BeginRead(int sectionId, int, TInOut&) override { Start(sectionId); }
    void EndSection(int sectionId) override { Start(sectionId); }
    int Status() override { return mSection; }

private:
    // Both directions start here from the section id alone, so a section must be read with the id
    // it was written with. Setting the lowest bit keeps the state from being zero, a value the
    // shifts in Apply could never leave.
    void Start(int sectionId)
    {
        mSection = sectionId;
        mState = uint32_t(sectionId) * 2654435761u | 1u;
    }

    // XOR undoes itself, so one routine serves both directions. The state moves one step per byte,
    // so a section may be read in pieces of other sizes than it was written in, as long as no byte
    // is skipped.
    void Apply(const void* source, void* destination, int n)
    {
        const auto* in = static_cast<const unsigned char*>(source);
        auto* out = static_cast<unsigned char*>(destination);
        for (int i = 0; i < n; ++i) {
            mState ^= mState << 13;
            mState ^= mState >> 17;
            mState ^= mState << 5;
            out[i] = in[i] ^ static_cast<unsigned char>(mState >> 24);
        }
    }

    int mSection = 0;
    uint32_t mState = 1;
};

template <typename T> void SwapIfFlag(T* value, int flag)
{
    if (flag == 1)
        SwapBytesInPlace(value);
}

// The foreign platform ends its lines with a bare "\n".
std::string WidenLineEnds(std::string text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

} // namespace

std::unique_ptr<IFileCrypt> NewFileCrypt() { return std::make_unique<TEnigma>(); }

TInOut::TInOut() : mCrypt(NewFileCrypt()) {}

TInOut::~TInOut() = default;

void TInOut::Write(const void* data, int n)
{
    if (mSectionId == 0) {
        WriteBytes(data, n);
        return;
    }
    // Enciphers into a buffer of its own, because the caller's data must stay unchanged.
    std::vector<unsigned char> section(size_t(n > 0 ? n : 0));
    mCrypt->Encipher(data, section.data(), n);
    WriteBytes(section.data(), n);
}

int TInOut::Read(void* data, int n)
{
    if (mSectionId == 0)
        return ReadBytes(data, n);
    std::vector<unsigned char> section(size_t(n > 0 ? n : 0));
    const int got = ReadBytes(section.data(), n);
    // Only the bytes that arrived are deciphered, which keeps the keystream in step with the read
    // position after a short read.
    mCrypt->Decipher(section.data(), data, got);
    return got;
}

template <typename T> TInOut& TInOut::WriteValue(T value)
{
    SwapIfFlag(&value, mByteOrder);
    Write(&value, sizeof value);
    return *this;
}

template <typename T> TInOut& TInOut::ReadValue(void* out)
{
    T value;
    std::memcpy(&value, out, sizeof value);
    Read(&value, sizeof value);
    SwapIfFlag(&value, mByteOrder);
    // Copied as bytes, because out may point to a float or a double: the bits travel through an
    // unsigned integer of the same size without being converted.
    std::memcpy(out, &value, sizeof value);
    return *this;
}

TInOut& TInOut::WriteInt8(int value)
{
    // Keeps the low eight bits, so -1 is stored as 255. A single byte needs no swapping.
    const auto byte = static_cast<unsigned char>(value);
    Write(&byte, 1);
    return *this;
}

TInOut& TInOut::ReadInt8(void* out)
{
    // Fills exactly one byte at out; the other bytes of a wider variable keep what they held.
    Read(out, 1);
    return *this;
}

TInOut& TInOut::WriteInt16(int value) { return WriteValue(static_cast<uint16_t>(value)); }
TInOut& TInOut::ReadInt16(int16_t* out) { return ReadValue<uint16_t>(out); }
TInOut& TInOut::WriteInt32(int32_t value) { return WriteValue(static_cast<uint32_t>(value)); }
TInOut& TInOut::ReadInt32(void* out) { return ReadValue<uint32_t>(out); }
TInOut& TInOut::ReadDouble(double* out) { return ReadValue<uint64_t>(out); }

namespace {
// Whether count values of T fit the int byte counts of the medium.
template <typename T> bool FitsByteCount(int count) { return count <= INT_MAX / int(sizeof(T)); }
} // namespace

template <typename T> void TInOut::WriteArray(const T* values, int count)
{
    if (count <= 0)
        return;
    // Compares by division, because the product itself could overflow an int. For 8-byte doubles
    // the largest accepted count is 268435455.
    if (!FitsByteCount<T>(count))
        FailWrite();
    if (mByteOrder != 1) {
        Write(values, count * int(sizeof(T)));
        return;
    }
    // The swap works in place, so it is done on a copy; the unswapped path above needs none.
    std::vector<T> copy(values, values + count);
    SwapIfArray(copy.data(), copy.size(), mByteOrder);
    Write(copy.data(), count * int(sizeof(T)));
}

template <typename T> int TInOut::ReadArray(T* values, int count)
{
    if (count <= 0)
        return 0;
    if (!FitsByteCount<T>(count))
        FailRead();
    // Division drops a value that arrived in part: 20 bytes of doubles count as 2, and only those
    // 2 are swapped.
    const int got = Read(values, count * int(sizeof(T))) / int(sizeof(T));
    SwapIfArray(values, size_t(got), mByteOrder);
    return got;
}

void TInOut::WriteDoubleArray(const double* values, int count) { WriteArray(values, count); }
void TInOut::WriteFloatArray(const float* values, int count) { WriteArray(values, count); }
void TInOut::WriteInt32Array(const int32_t* values, int count) { WriteArray(values, count); }
void TInOut::WriteInt16Array(const int16_t* values, int count) { WriteArray(values, count); }
int TInOut::ReadDoubleArray(double* values, int count) { return ReadArray(values, count); }
int TInOut::ReadInt32Array(int32_t* values, int count) { return ReadArray(values, count); }
int TInOut::ReadFloatArray(float* values, int count) { return ReadArray(values, count); }
int TInOut::ReadInt16Array(int16_t* values, int count) { return ReadArray(values, count); }

int TInOut::WriteRaw(const void* data, int n)
{
    Write(data, n);
    return n;
}

int TInOut::ReadRaw(void* data, int n) { return Read(data, n); }

int TInOut::BeginCryptWrite(int id)
{
    // From here on Write enciphers, unless id is 0, which leaves the stream plain.
    mSectionId = id;
    mCrypt->BeginWrite(id, *this);
    return 1;
}

int TInOut::BeginCryptRead(int id)
{
    mSectionId = id;
    mCrypt->BeginRead(id, mForeignText, *this);
    return 1;
}

int TInOut::EndCryptSection(int id)
{
    // The id given here becomes the current one. Only 0 returns the stream to plain bytes; another
    // id restarts the keystream and keeps enciphering.
    mSectionId = id;
    mCrypt->EndSection(id);
    return 1;
}

int TInOut::CryptStatus() { return mCrypt->Status(); }

TInOut& TInOut::WriteString(TStr text)
{
    // The limit applies to the encoded bytes, since that is the count stored and later checked by
    // ReadString.
    const std::string bytes = EncodeFileText(text.Std());
    if (bytes.size() > size_t(kMaxStringLength))
        FailWrite(); // ReadString would refuse it, and with it the whole file
    WriteInt32(int32_t(bytes.size()));
    Write(bytes.data(), int(bytes.size()));
    return *this;
}

TInOut& TInOut::ReadString(TStr& out)
{
    int32_t length = 0;
    // Uses Read directly, not ReadInt32, because only the byte count it answers shows that the
    // length itself was cut off.
    if (Read(&length, 4) != 4)
        FailRead();
    SwapIfFlag(&length, mByteOrder);
    if (length > kMaxStringLength)
        FailRead();
    // Also catches a negative length, which passes the upper limit above. Both checks must come
    // before the buffer is sized from the stored number.
    RequireRemaining(length);
    std::string bytes(size_t(length), '\0');
    if (Read(bytes.data(), length) != length)
        FailRead();
    bytes.resize(std::strlen(bytes.c_str())); // the text ends at a stored NUL
    // The failures above leave before this point, so out keeps its old text when a read fails.
    if (IsForeignText())
        out = DecodeFileText(WidenLineEnds(bytes), TByteCharset::MacRoman).c_str();
    else
        out = DecodeFileText(bytes, TByteCharset::Windows1252).c_str();
    return *this;
}

TInOut& TInOut::WritePoint(TPoint point)
{
    // x before y is the stored order, which ReadPoint repeats; changing one side alone would
    // exchange the coordinates.
    WriteInt32(point.x);
    return WriteInt32(point.y);
}

TInOut& TInOut::ReadPoint(TPoint& out)
{
    ReadInt32(&out.x);
    return ReadInt32(&out.y);
}

TInOut& TInOut::ReadRect(TRect& out)
{
    ReadInt32(&out.left);
    ReadInt32(&out.top);
    ReadInt32(&out.right);
    return ReadInt32(&out.bottom);
}

void TInOut::FailRead() { FailWithMedium(kMsgCannotRead); }

void TInOut::FailWrite() { FailWithMedium(kMsgCannotWrite); }

void TInOut::FailWithMedium(int messageId)
{
    // The braces matter: with parentheses this line would declare a function. The id selects the
    // string-table text, whose argument 1 then receives the medium's name.
    TMessage message{TStr(messageId)};
    message.SetArg(1, MediumName());
    ThrowAbort(message);
}

void TInOut::RequireRemaining(int64_t bytes)
{
    // Zero bytes are accepted even at the end of the medium. The parameter has 64 bits, so a
    // caller can pass a count times a size computed in that width.
    if (bytes < 0 || bytes > Remaining())
        FailRead();
}

// Fallback for derived errors that do not override it; one with a text of its own can hand that to
// Show.
void TAbstractError::Report()
{
    Show(TMessage(MakeStr("no description available")));
}

void TAbstractError::Show(const TMessage& description)
{
    ShowMessageOk(TMessage(mTitle + MakeStr(": ") + description.Text()));
}

} // namespace qv
