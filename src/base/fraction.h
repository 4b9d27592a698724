// Exact integer fractions, used for ratios of sample rates (the engine rate
// against the audio port's rate, the resampler's fixed ratio).
#pragma once

#include <cstdint>

namespace qv {

struct TFraction {
    int32_t denominator = 1;
    int32_t numerator = 0;

    void Set(int32_t newNumerator, int32_t newDenominator)
    {
        numerator = newNumerator;
        denominator = newDenominator;
    }
    // Divides both terms by their greatest common divisor; a whole number
    // (denominator 1) is left as it is.
    void Reduce();
    // The product of two fractions, not reduced.
    static TFraction Multiply(const TFraction& a, const TFraction& b);
};

// The greatest common divisor of two positive integers.
int32_t GreatestCommonDivisor(int32_t a, int32_t b);

} // namespace qv
