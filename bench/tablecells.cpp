// Reading a table at audio-rate positions: the per-sample work of the Audio
// Table kernels, for each edge rule and interpolation.
#include "audible.h"
#include "model/tables/tablecells.h"

#include <benchmark/benchmark.h>

namespace qv {
namespace {

template <bool kClip, bool kX, bool kY> void ReadTable(benchmark::State& state)
{
    auto cells = TTableCells::Make(512, 8, 0.0f);
    for (int i = 0; i < 512 * 8; ++i)
        cells->values[i] = float(i % 97);
    // Positions run a little beyond both edges, where clipping and wrapping
    // differ.
    float x = -0.25f;
    float sum = 0.0f;
    for (auto _ : state) {
        sum += ReadCells<kClip, kX, kY>(*cells, x, 1.0f - x);
        x += 0.00037f;
        if (x > 1.25f)
            x = -0.25f;
    }
    benchmark::DoNotOptimize(sum);
    RefuseSilence(state, IsSilent(&sum, 1));
}

BENCHMARK(ReadTable<false, false, false>);
BENCHMARK(ReadTable<false, true, false>);
BENCHMARK(ReadTable<false, true, true>);
BENCHMARK(ReadTable<true, false, false>);
BENCHMARK(ReadTable<true, true, true>);

} // namespace
} // namespace qv
