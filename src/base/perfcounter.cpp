/*
 * Turns the monotonic clock into a microsecond count kept in two 32-bit halves.
 */
#include "base/perfcounter.h"

#include <time.h>

namespace qv {

void PerfCounter(TPerfCounterValue& value)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Fractions of a microsecond are dropped: 2 s and 5,000,999 ns give 2,005,000 ticks.
    uint64_t ticks = uint64_t(now.tv_sec) * kPerfTicksPerSecond + uint64_t(now.tv_nsec) / 1000;
    value.low = uint32_t(ticks);
    value.high = uint32_t(ticks >> 32);
}

int32_t PerfFrequency() { return kPerfTicksPerSecond; }

int32_t PerfDiff(const TPerfCounterValue& earlier, const TPerfCounterValue& later)
{
    // Unsigned subtraction wraps, so from 0xFFFFFFFE to 3 is 5.
    return int32_t(later.low - earlier.low);
}

TPerfCounterValue* NewPerfCounterValue() { return new TPerfCounterValue; }

void DeletePerfCounterValue(TPerfCounterValue* value) { delete value; }

void CopyPerfCounterValue(TPerfCounterValue& to, const TPerfCounterValue& from) { to = from; }

} // namespace qv
