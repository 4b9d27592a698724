// Checked reading of the records of ensemble, instrument and macro files.
//
// Every value a record reader takes from a file goes through these helpers:
// each one first makes sure that the bytes are there, and a count or size is
// compared with its limit and with the bytes that remain before it sizes or
// indexes anything. A file that fails a check is refused with error 20003
// ("Not a valid $1 file !"), raised through RaiseError, so that the reader's
// caller can drop what was read and keep the model it had. UI thread.
#pragma once

#include "base/geometry.h"
#include "base/str.h"

#include <cstdint>

namespace qv {

class TInOut;

inline constexpr int kMsgNotValidFile = 20003;
inline constexpr int kMsgNewerVersion = 20004;

// Raises error 20003.
[[noreturn]] void RefuseFile();
// Refuses the file unless 0 <= bytes <= the bytes that remain.
void RequireFileBytes(TInOut& stream, int64_t bytes);
// Passes over bytes that must all still be in the file.
void SkipFileBytes(TInOut& stream, int64_t bytes);

int32_t ReadFileInt(TInOut& stream);
float ReadFileFloat(TInOut& stream);
double ReadFileDouble(TInOut& stream);
TPoint ReadFilePoint(TInOut& stream);
TRect ReadFileRect(TInOut& stream);
TStr ReadFileString(TInOut& stream);
// A count of 0..limit items of itemBytes bytes each that must all still be
// in the file.
int32_t ReadFileCount(TInOut& stream, int32_t limit, int64_t itemBytes);

// A record that may open with a byte-order marker (0 or 1, written in either
// byte order) before its version; without one its first word is the version.
// Reads both, then holds the stream in the record's byte order until it is
// destroyed.
class TOrderMarkedRecord {
public:
    explicit TOrderMarkedRecord(TInOut& stream);
    ~TOrderMarkedRecord();
    TOrderMarkedRecord(const TOrderMarkedRecord&) = delete;
    TOrderMarkedRecord& operator=(const TOrderMarkedRecord&) = delete;
    int32_t Version() const { return mVersion; }

private:
    TInOut& mStream;
    int mOrder;
    int32_t mVersion = 0;
};

void WriteFileFloat(TInOut& stream, float value);
void WriteFileDouble(TInOut& stream, double value);
void WriteFileRect(TInOut& stream, TRect rect);

} // namespace qv
