/*
 * Pins down where FindFreeSpot puts a new box among occupied rectangles. Exact points are compared
 * for small layouts, then many boxes are inserted at one spot and tested for overlap, and last a
 * wall too large to search around forces the place below everything.
 */
#include "model/views/freespot.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qv;

namespace {

TRect At(TPoint p, TPoint size) { return {p.x, p.y, p.x + size.x, p.y + size.y}; }

// Strict comparisons let boxes share an edge: spans 0 to 10 and 10 to 20 do not overlap.
bool Overlaps(const TRect& a, const TRect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

} // namespace

TEST(FreeSpot, TheWantedPlaceWhenItIsFreeElseTheNearestFreeOne)
{
    const TPoint box{60, 40};
    // Places lie 8 apart and keep a gap of 4. Below a box ending at 80 the first y is 84, taken up
    // to 88; to the left or above, the third case would go negative.
    const TFreeSpotRule rule{8, 4};
    struct TCase {
        const char* what;
        std::vector<TRect> occupied;
        TPoint wanted;
        TPoint expected;
    };
    const TCase cases[] = {
        {"an empty structure", {}, {40, 40}, {40, 40}},
        {"room beside a box", {{200, 40, 260, 80}}, {40, 40}, {40, 40}},
        {"a box on the very spot: the nearest side", {{40, 40, 100, 80}}, {40, 40}, {40, 88}},
        {"a box on the spot, nearer to the right", {{0, 0, 44, 200}}, {40, 40}, {48, 40}},
        {"never above or left of the origin", {{0, 0, 100, 30}}, {0, 0}, {0, 40}},
        {"an empty rectangle takes no room", {{40, 40, 40, 80}}, {40, 40}, {40, 40}},
        {"the gap counts: a box that touches moves it", {{100, 40, 160, 80}}, {40, 40}, {32, 40}},
    };
    for (const TCase& c : cases)
        EXPECT_TRUE(FindFreeSpot(c.occupied, box, c.wanted, rule).Equal(c.expected))
            << c.what << ": " << FindFreeSpot(c.occupied, box, c.wanted, rule).x << ","
            << FindFreeSpot(c.occupied, box, c.wanted, rule).y;
}

// Boxes inserted one after another at the same click never cover each other
// nor the ones that were there.
TEST(FreeSpot, RepeatedInsertsAtOneSpotFillTheRoomAroundIt)
{
    std::vector<TRect> occupied{{100, 100, 180, 140}, {120, 150, 200, 230}};
    const TPoint size{70, 50};
    for (int i = 0; i < 30; ++i) {
        // The default rule applies here; only overlap is tested, not its gap.
        const TPoint at = FindFreeSpot(occupied, size, {110, 110});
        const TRect placed = At(at, size);
        EXPECT_GE(at.x, 0);
        EXPECT_GE(at.y, 0);
        for (const TRect& other : occupied)
            ASSERT_FALSE(Overlaps(placed, other)) << "insert " << i;
        occupied.push_back(placed);
    }
}

TEST(FreeSpot, PastTheSearchReachItGoesBelowEverything)
{
    const std::vector<TRect> wall{{0, 0, 5000, 3000}};
    // The wanted x stays, and y is at least 3000 plus the gap of 4.
    const TPoint at = FindFreeSpot(wall, {50, 50}, {100, 100}, {8, 4});
    EXPECT_EQ(at.x, 100);
    EXPECT_GE(at.y, 3004);
}
