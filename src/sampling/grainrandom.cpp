/*
 * Every draw steps one shared seed word and scales the result, so RandomUnit and RandomBipolar
 * advance the sequence once, RandomUnit2 and RandomStep (n above 1) twice.
 */
#include "sampling/grainrandom.h"

#include <atomic>
#include <ctime>

namespace qv::sampling {
namespace {

constexpr uint64_t kMultiplier = 16807;
constexpr uint64_t kModulus = 2147483647;  // 2^31 - 1

std::atomic<uint32_t> gSeed{1};

uint32_t Step()
{
    const uint32_t next = NextRandom(gSeed.load(std::memory_order_relaxed));
    gSeed.store(next, std::memory_order_relaxed);
    return next;
}

} // namespace

// The product needs 64 bits: a state just below 2^31 times 16807 takes up about 46.
uint32_t NextRandom(uint32_t s) { return uint32_t(uint64_t(s) * kMultiplier % kModulus); }

void SeedRandom(uint32_t seconds) { gSeed.store(seconds == 0 ? 1 : seconds, std::memory_order_relaxed); }

void SeedRandomFromTime() { SeedRandom(uint32_t(std::time(nullptr))); }

void EnsureRandomSeeded()
{
    if (RandomSeed() <= 1)
        SeedRandomFromTime();
}

uint32_t RandomSeed() { return gSeed.load(std::memory_order_relaxed); }

double RandomUnit() { return double(Step()) * 0x1p-31; }

double RandomUnit2()
{
    const uint32_t a = Step();
    const uint32_t c = Step();
    // Each draw is at most 2^31 - 2, so the 32-bit sum cannot wrap.
    return double(uint32_t(a + c)) * 0x1p-32;
}

double RandomBipolar(float x) { return RandomUnit() * (2.0 * double(x)) - double(x); }

double RandomStep(float x, int32_t n)
{
    if (n <= 1)
        return 0.0;
    // With n = 3, d runs from 0 to 4; d = 1 gives x * (1 - 2) / 2 = -x / 2.
    const auto d = int64_t(RandomUnit2() * double(2 * int64_t(n) - 1));
    return double(x) * double(d - (int64_t(n) - 1)) / double(int64_t(n) - 1);
}

} // namespace qv::sampling
