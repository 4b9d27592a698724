// The performance counter: a monotonic tick count for timer catch-up and
// measured waits. A tick is one microsecond of CLOCK_MONOTONIC, so the 32-bit
// differences that callers take (PerfDiff) stay right for intervals of up to
// about 35 minutes; the full count never wraps in practice. Any thread,
// including the audio thread: reading the counter neither allocates nor locks.
#pragma once

#include <cstdint>

namespace qv {

// An 8-byte counter value kept as its two 32-bit halves.
struct TPerfCounterValue {
    uint32_t low = 0;
    uint32_t high = 0;
};

inline constexpr int32_t kPerfTicksPerSecond = 1000000;

void PerfCounter(TPerfCounterValue& value);
// Counts per second.
int32_t PerfFrequency();
// later − earlier of the low halves, modulo 2^32: right across a carry into
// the high half as long as fewer than 2^31 counts elapsed.
int32_t PerfDiff(const TPerfCounterValue& earlier, const TPerfCounterValue& later);

TPerfCounterValue* NewPerfCounterValue();
void DeletePerfCounterValue(TPerfCounterValue* value);
void CopyPerfCounterValue(TPerfCounterValue& to, const TPerfCounterValue& from);

} // namespace qv
