// The random numbers of the Grain Cloud: the pitch, position, length, pan and
// interval jitters drawn at every grain start.
//
// One process-wide multiplicative congruential sequence (multiplier 16807,
// modulus 2^31 - 1) serves every Grain Cloud and every voice, so what one
// module draws depends on every draw before it. The seed starts at 1, which
// counts as not seeded (as does 0, which would give 0 for ever); the first
// initialisation of a Grain Cloud seeds it from the calendar clock. Nothing
// needs to repeat across runs. The seed is one relaxed atomic word: a draw
// on the audio thread and a seeding on the UI thread may interleave, which
// only changes which values come. Draws allocate nothing. Any thread.
#pragma once

#include <cstdint>

namespace qv::sampling {

// The next value of the sequence after s (in 0 .. 2^31 - 2).
uint32_t NextRandom(uint32_t s);

// Seeds from a calendar time in seconds; a time of 0 seeds 1.
void SeedRandom(uint32_t seconds);
void SeedRandomFromTime();
// Seeds from the clock while the seed is 0 or 1.
void EnsureRandomSeeded();
uint32_t RandomSeed();

// Uniform in [0, 1).
double RandomUnit();
// The mean of two uniform draws in [0, 1): triangular, mean 0.5.
double RandomUnit2();
// Uniform in [-x, x) (0 for x = 0, the seed still advancing).
double RandomBipolar(float x);
// One of the 2n - 1 values -x, -x + x / (n - 1), ... 0 ... x, the middle
// ones likelier; 0 without a draw when n <= 1.
double RandomStep(float x, int32_t n);

} // namespace qv::sampling
