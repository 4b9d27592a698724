/*
 * Fills the two envelope curves from one power formula, as straight lines at construction and anew
 * whenever a shape is set.
 */
#include "model/tables/curvetable.h"

#include <cmath>

namespace qv {

namespace {

constexpr int kLast = TCurveTable::kPoints - 1;

float CurvePoint(int shape, int i)
{
    if (i == kLast)
        return 1.0f;
    double t = double(i) / kLast;
    // Shape 0 would make x 1 and the quotient below 0/0.
    if (shape == 0)
        return float(t);
    // Shape 3 gives x of about 0.455 and a midpoint near 0.597.
    double x = std::pow(1.3, -double(shape)); // any int, the lowest included
    return float((std::pow(x, t) - 1.0) / (x - 1.0));
}

} // namespace

TCurveTable::TCurveTable() : mRising(kPoints), mFalling(kPoints)
{
    SetRising(0);
    SetFalling(0);
}

void TCurveTable::SetRising(int shape)
{
    mRiseShape = shape;
    for (int i = 0; i < kPoints; ++i)
        mRising[i] = CurvePoint(shape, i);
}

void TCurveTable::SetFalling(int shape)
{
    mFallShape = shape;
    for (int i = 0; i < kPoints; ++i)
        mFalling[kLast - i] = CurvePoint(shape, i);
}

} // namespace qv
