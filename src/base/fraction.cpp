#include "base/fraction.h"

#include <cstdlib>

namespace qv {

int32_t GreatestCommonDivisor(int32_t a, int32_t b)
{
    // Euclid by remainders: the same answer as repeated subtraction, without
    // its run time of up to 2^31 steps when one term is small.
    int64_t x = std::llabs(a);
    int64_t y = std::llabs(b);
    while (y != 0) {
        int64_t r = x % y;
        x = y;
        y = r;
    }
    return int32_t(x);
}

void TFraction::Reduce()
{
    if (denominator == 1)
        return;
    int32_t divisor = GreatestCommonDivisor(numerator, denominator);
    if (divisor <= 1) // 0 only for 0/0, which has nothing to reduce
        return;
    numerator /= divisor;
    denominator /= divisor;
}

TFraction TFraction::Multiply(const TFraction& a, const TFraction& b)
{
    // Widened so that an overflowing product wraps instead of being undefined.
    TFraction product;
    product.numerator = int32_t(int64_t(a.numerator) * b.numerator);
    product.denominator = int32_t(int64_t(a.denominator) * b.denominator);
    return product;
}

} // namespace qv
