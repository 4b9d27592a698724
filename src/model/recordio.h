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

int32_t ReadFileInt(TInOut& stream);
float ReadFileFloat(TInOut& stream);
double ReadFileDouble(TInOut& stream);
TPoint ReadFilePoint(TInOut& stream);
TRect ReadFileRect(TInOut& stream);
TStr ReadFileString(TInOut& stream);
// A count of 0..limit items of itemBytes bytes each that must all still be
// in the file.
int32_t ReadFileCount(TInOut& stream, int32_t limit, int64_t itemBytes);

void WriteFileFloat(TInOut& stream, float value);
void WriteFileDouble(TInOut& stream, double value);
void WriteFileRect(TInOut& stream, TRect rect);

} // namespace qv
