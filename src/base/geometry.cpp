/*
 * Compares edges to test, clip and merge rectangles. Intersect and Union work in place and first
 * let SettledByEmpty deal with empty operands; Intersection and United run them on a copy.
 */
#include "base/geometry.h"

#include <algorithm>

namespace qv {

int32_t TRect::Extent(int32_t low, int32_t high)
{
    // From 10 to 4 the difference is -6 and becomes 0; from -2000000000 to 2000000000 it is
    // 4000000000, which fits only the wider type and is cut to INT32_MAX.
    int64_t extent = int64_t(high) - low;
    return int32_t(std::clamp<int64_t>(extent, 0, INT32_MAX));
}

bool TRect::Intersects(const TRect& other) const
{
    // Strict comparisons keep rectangles that merely touch apart: for 0..10 and 10..20 the test 10
    // < 10 fails.
    return !IsEmpty() && !other.IsEmpty() && left < other.right && other.left < right && top < other.bottom &&
           other.top < bottom;
}

bool TRect::SettledByEmpty(const TRect& other)
{
    if (other.IsEmpty())
        return true;
    if (IsEmpty()) {
        *this = other;
        return true;
    }
    return false;
}

void TRect::Intersect(const TRect& other)
{
    if (SettledByEmpty(other))
        return;
    // Rectangles that do not overlap come out inverted, hence empty.
    Set(std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
        std::min(bottom, other.bottom));
}

TRect TRect::Intersection(const TRect& other) const
{
    TRect result = *this;
    result.Intersect(other);
    return result;
}

void TRect::Union(const TRect& other)
{
    if (SettledByEmpty(other))
        return;
    Set(std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
        std::max(bottom, other.bottom));
}

TRect TRect::United(const TRect& other) const
{
    TRect result = *this;
    result.Union(other);
    return result;
}

} // namespace qv
