#include "model/views/freespot.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace qv {

namespace {

// How many grid steps the search goes out from the wanted point.
constexpr int kReachSteps = 64;

bool IsFree(std::span<const TRect> occupied, TPoint at, TPoint size, int gap)
{
    const TRect candidate{at.x - gap, at.y - gap, at.x + size.x + gap, at.y + size.y + gap};
    return std::none_of(occupied.begin(), occupied.end(), [&](const TRect& r) {
        return !r.IsEmpty() && candidate.left < r.right && r.left < candidate.right && candidate.top < r.bottom &&
               r.top < candidate.bottom;
    });
}

// Nearer first; at equal distance right before left, then down before up.
bool Nearer(int dx, int dy, int bestDx, int bestDy)
{
    const int64_t d = int64_t(dx) * dx + int64_t(dy) * dy;
    const int64_t best = int64_t(bestDx) * bestDx + int64_t(bestDy) * bestDy;
    if (d != best)
        return d < best;
    if ((dx < 0) != (bestDx < 0))
        return dx >= 0;
    return dy >= 0 && bestDy < 0;
}

TPoint BelowEverything(std::span<const TRect> occupied, TPoint wanted, int gap)
{
    int bottom = wanted.y;
    for (const TRect& r : occupied)
        if (!r.IsEmpty())
            bottom = std::max(bottom, r.bottom + gap + 1);
    return {std::max(wanted.x, 0), bottom};
}

} // namespace

TPoint FindFreeSpot(std::span<const TRect> occupied, TPoint size, TPoint wanted, const TFreeSpotRule& rule)
{
    const int step = std::max(rule.step, 1);
    wanted = {std::max(wanted.x, 0), std::max(wanted.y, 0)};
    if (IsFree(occupied, wanted, size, rule.gap))
        return wanted;
    // Ring by ring; a place found on ring r may still lose to one on a later
    // ring up to r * sqrt(2) out, which lies nearer than the ring's corners.
    bool found = false;
    int bestDx = 0, bestDy = 0, lastRing = kReachSteps;
    for (int ring = 1; ring <= lastRing; ++ring) {
        for (int dy = -ring; dy <= ring; ++dy)
            for (int dx = -ring; dx <= ring; dx += (dy == -ring || dy == ring) ? 1 : 2 * ring) {
                const TPoint at{wanted.x + dx * step, wanted.y + dy * step};
                if (at.x < 0 || at.y < 0 || (found && !Nearer(dx, dy, bestDx, bestDy)))
                    continue;
                if (IsFree(occupied, at, size, rule.gap)) {
                    if (!found)
                        lastRing = std::min(kReachSteps, ring * 3 / 2 + 1);
                    found = true;
                    bestDx = dx;
                    bestDy = dy;
                }
            }
    }
    if (!found)
        return BelowEverything(occupied, wanted, rule.gap);
    return {wanted.x + bestDx * step, wanted.y + bestDy * step};
}

} // namespace qv
