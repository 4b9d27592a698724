#pragma once
// The time conversion shared by the envelope families. Times arrive in a logarithmic scale
// (0 = 1 ms, 20 = 10 ms, 40 = 100 ms, 60 = 1 s, 80 = 10 s) and are converted once, when the event
// arrives. Any thread.
namespace qv {

struct TMem;

// The rate per sample of a time: 1000 × 10^(-time / 20) per second times the block's rate factor
// (1 / sample rate).
float EnvRatePerSample(const TMem* mem, float time);

}  // namespace qv
