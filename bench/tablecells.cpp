// Reading a table at audio-rate positions: the per-sample work of the Audio
// Table kernels, for each edge rule and interpolation.
#include "model/tablecells.h"

#include <benchmark/benchmark.h>

namespace qv {
namespace {

template <bool kClip, bool kX, bool kY> void ReadTable(benchmark::State& state)
{
    auto cells = TTableCells::Make(512, 8, 0.0f);
    for (int i = 0; i < 512 * 8; ++i)
        cells->values[i] = float(i % 97);
    float x = -3.25f;
    float sum = 0.0f;
    for (auto _ : state) {
        sum += ReadCells<kClip, kX, kY>(*cells, x, x * 0.01f);
        x += 0.37f;
        if (x > 1000.0f)
            x = -1000.0f;
    }
    benchmark::DoNotOptimize(sum);
}

BENCHMARK(ReadTable<false, false, false>);
BENCHMARK(ReadTable<false, true, false>);
BENCHMARK(ReadTable<false, true, true>);
BENCHMARK(ReadTable<true, false, false>);
BENCHMARK(ReadTable<true, true, true>);

} // namespace
} // namespace qv
