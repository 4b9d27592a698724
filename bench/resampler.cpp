// The fixed-ratio resampler over one stereo port block of 256 frames, for the
// ratios the block routine uses.
#include "audible.h"
#include "sound/resampler.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace qv;

namespace {

void Convert(benchmark::State& state)
{
    const int a = int(state.range(0)), b = int(state.range(1)), frames = 256;
    std::vector<float> in[2], out[2];
    // A constant nonzero level, so the silence check after the loop can tell converted output from
    // the zeros the output buffers start with.
    for (auto& channel : in)
        channel.assign(frames, 0.5f);
    // Room for the largest ratio whichever way it is read: 3 to 1 makes about 768 frames of 256,
    // and the buffer holds 1028.
    for (auto& channel : out)
        channel.assign(frames * 4 + 4, 0.0f);
    const float* src[2] = {in[0].data(), in[1].data()};
    float* dst[2] = {out[0].data(), out[1].data()};
    TResampler resampler;
    for (auto _ : state) {
        benchmark::DoNotOptimize(resampler.Process(src, dst, frames, 2, a, b));
        benchmark::ClobberMemory();
    }
    // Counts input samples, 512 per iteration over both channels, so rates compare across ratios
    // whatever the output length.
    state.SetItemsProcessed(state.iterations() * frames * 2);
    RefuseSilence(state, IsSilent(dst[0], frames) || IsSilent(dst[1], frames));
}

} // namespace

BENCHMARK(Convert)->Args({1, 1})->Args({3, 4})->Args({4, 3})->Args({3, 2})->Args({2, 3})->Args({1, 3})->Args({3, 1});
