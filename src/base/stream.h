// TInOut, the binary stream under every file format of the system. It turns
// typed values (8-, 16- and 32-bit integers, 32-bit floats as their bit
// patterns, 8-byte doubles, arrays, length-prefixed strings, points and
// rectangles) into bytes and back, either in the machine's little-endian order
// (byte-order flag 0) or swapped (flag 1), and leaves the medium to a derived
// class; the file (TFile) is the one medium of the system.
//
// Besides the byte order a stream keeps the foreign-text flag (strings come
// from the other platform: Mac Roman text, "\n" line ends widened to "\r\n")
// and one user word that its owner sets and reads. Strings are stored as an
// int32 byte count and the bytes without a NUL, in Windows-1252 or UTF-8
// (textcodec.h). A stored count outside 0..9,999 or beyond the bytes that
// remain marks a damaged file and raises the medium's read failure; so that
// every file written can be read again, a string longer than that raises the
// medium's write failure before any of its bytes are written.
//
// A stream can encipher runs of its bytes ("sections"); no file format of the
// system opens one. A stream belongs to one thread at a time.
#pragma once

#include "base/geometry.h"
#include "base/str.h"

#include <cstdint>
#include <memory>

namespace qv {

class IFileName;
class TInOut;
class TMessage;

// The cipher of a stream's enciphered sections.
class IFileCrypt {
public:
    virtual ~IFileCrypt() = default;
    virtual void Encipher(const void* source, void* destination, int n) = 0;
    virtual void Decipher(const void* source, void* destination, int n) = 0;
    virtual void BeginWrite(int sectionId, TInOut& stream) = 0;
    virtual void BeginRead(int sectionId, int foreignText, TInOut& stream) = 0;
    virtual void EndSection(int sectionId) = 0;
    virtual int Status() = 0;
};

std::unique_ptr<IFileCrypt> NewFileCrypt();

class TInOut {
public:
    TInOut();
    virtual ~TInOut();
    TInOut(const TInOut&) = delete;
    TInOut& operator=(const TInOut&) = delete;

    virtual void SetByteOrder(int flag) { mByteOrder = flag; }
    int ByteOrder() const { return mByteOrder; }

    // The medium: raw bytes, at once or queued (the caller keeps queued data
    // alive and unchanged until IsWritePending answers 0).
    virtual void WriteBytes(const void* data, int n) = 0;
    // Answers 0 when the write was queued, non-zero when it could not be.
    virtual int WriteBytesLater(const void* data, int n) = 0;
    virtual int IsWritePending() = 0;
    // Up to n bytes; answers how many arrived (fewer at the end, which is no error).
    virtual int ReadBytes(void* data, int n) = 0;
    virtual int ReadBytesLater(void* data, int n) = 0;
    virtual int IsOpen() = 0;
    virtual int OpenRead(IFileName* name, int flag) = 0;
    virtual int Create(IFileName* name, int flag) = 0;
    // Bytes between the read position and the end of the medium.
    virtual int64_t Remaining() = 0;

    // Arrays: the caller's array is never changed by a swapped write; reads
    // answer the number of whole values that arrived.
    virtual void WriteDoubleArray(const double* values, int count);
    virtual void WriteFloatArray(const float* values, int count);
    virtual void WriteInt32Array(const int32_t* values, int count);
    virtual void WriteInt16Array(const int16_t* values, int count);
    virtual int WriteRaw(const void* data, int n);
    virtual int ReadDoubleArray(double* values, int count);
    virtual int ReadInt32Array(int32_t* values, int count);
    virtual int ReadFloatArray(float* values, int count);
    virtual int ReadInt16Array(int16_t* values, int count);
    virtual int ReadRaw(void* data, int n);

    // Enciphered sections: every byte between Begin and EndCryptSection(0)
    // passes through the cipher.
    virtual int BeginCryptWrite(int id);
    virtual int BeginCryptRead(int id);
    virtual int AlwaysTrue() { return 1; }
    virtual int EndCryptSection(int id);
    virtual int CryptStatus();

    virtual int IsForeignText() { return mForeignText; }
    virtual int GetUserWord() { return mUserWord; }
    virtual void SetForeignText(int flag) { mForeignText = flag; }
    virtual void SetUserWord(int value) { mUserWord = value; }

    // The byte paths of every typed operation.
    void Write(const void* data, int n);
    int Read(void* data, int n);

    // Single values, in the stream's byte order. A short read (end of the
    // medium) leaves what did not arrive as it was.
    TInOut& WriteInt8(int value);
    TInOut& ReadInt8(void* out);
    TInOut& WriteInt16(int value);
    TInOut& ReadInt16(int16_t* out);
    TInOut& WriteInt32(int32_t value);
    TInOut& WriteLong(int32_t value) { return WriteInt32(value); }
    // 32-bit integers and floats alike.
    TInOut& ReadInt32(void* out);
    TInOut& ReadDouble(double* out);
    TInOut& WriteString(TStr text);
    TInOut& ReadString(TStr& out);
    TInOut& WritePoint(TPoint point);
    TInOut& ReadPoint(TPoint& out);
    TInOut& ReadRect(TRect& out);

    // Raises the medium's read failure: for a damaged or truncated file.
    [[noreturn]] void FailRead();
    // Raises the medium's write failure: for a value no reader would accept.
    [[noreturn]] void FailWrite();
    // Readers call this with every size they take from a file before it sizes
    // anything: raises the read failure unless 0 <= bytes <= Remaining().
    void RequireRemaining(int64_t bytes);

    static constexpr int kMaxStringLength = 9999;

protected:
    // The name of the medium that failure messages show (a file's path).
    virtual TStr MediumName() { return TStr(); }

private:
    [[noreturn]] void FailWithMedium(int messageId);
    template <typename T> void WriteArray(const T* values, int count);
    template <typename T> int ReadArray(T* values, int count);
    template <typename T> TInOut& WriteValue(T value);
    template <typename T> TInOut& ReadValue(void* out);

    int mByteOrder = 0;
    int mForeignText = 0;
    int mUserWord = 0;
    std::unique_ptr<IFileCrypt> mCrypt;
    int mSectionId = 0;
};

// The base of error objects that describe themselves (the network layer's).
class TAbstractError {
public:
    explicit TAbstractError(TStr title) : mTitle(std::move(title)) {}
    virtual ~TAbstractError() = default;
    // Shows the title and the description in an OK box.
    virtual void Report();
    void Show(const TMessage& description);

private:
    TStr mTitle;
};

} // namespace qv
