// Where something new goes on a structure or a panel: the free place nearest
// to the point the user chose, so that an inserted or pasted box, or a new
// control, never covers one that is there. Plain arithmetic on rectangles,
// tested without a window.
#pragma once

#include "base/geometry.h"

#include <span>

namespace qv {

struct TFreeSpotRule {
    // Candidate places lie on this grid around the wanted point.
    int step = 8;
    // The least room kept free between the new rectangle and any other.
    int gap = 4;
};

// The top-left corner for a rectangle of `size`: `wanted` itself when the
// rectangle lies there clear of every occupied one (by the rule's gap),
// otherwise the free grid place nearest to it (ties go right and down
// first). Never left of or above (0, 0); past the search's reach, the place
// below everything occupied.
TPoint FindFreeSpot(std::span<const TRect> occupied, TPoint size, TPoint wanted, const TFreeSpotRule& rule = {});

} // namespace qv
