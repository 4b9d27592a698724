// A benchmark times work that makes sound: each one checks that what it
// rendered is not silent, so that a patch left unwired cannot pass for fast.
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>

namespace qv {

inline bool IsSilent(const float* samples, int count)
{
    for (int i = 0; i < count; ++i)
        if (std::fabs(samples[i]) > 1e-6f)
            return false;
    return true;
}

// Marks the run as failed when it rendered silence.
inline void RefuseSilence(benchmark::State& state, bool silent)
{
    if (silent)
        state.SkipWithError("it renders silence");
}

} // namespace qv
