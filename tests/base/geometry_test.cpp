#include "base/fraction.h"
#include "base/geometry.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

void ExpectRect(const TRect& r, int32_t l, int32_t t, int32_t rt, int32_t b)
{
    EXPECT_EQ(r.left, l);
    EXPECT_EQ(r.top, t);
    EXPECT_EQ(r.right, rt);
    EXPECT_EQ(r.bottom, b);
}

const TRect kTen{0, 0, 10, 10};

} // namespace

TEST(Rect, ContainsExcludesRightAndBottomEdges)
{
    EXPECT_TRUE(kTen.Contains({0, 0}));
    EXPECT_TRUE(kTen.Contains({9, 9}));
    EXPECT_FALSE(kTen.Contains({10, 5}));
    EXPECT_FALSE(kTen.Contains({5, 10}));
}

TEST(Rect, InvertedRectangleHasZeroWidthAndIsEmpty)
{
    TRect inverted{5, 5, 2, 8};
    EXPECT_EQ(inverted.Width(), 0);
    EXPECT_EQ(inverted.Height(), 3);
    EXPECT_TRUE(inverted.IsEmpty());
    EXPECT_TRUE(InvalidRect.IsEmpty());
    EXPECT_EQ(MaxRect.Width(), 0x7FFFFFFF);
}

TEST(Rect, IntersectionTreatsAnEmptyRectangleAsNoConstraint)
{
    ExpectRect(kTen.Intersection({5, 5, 20, 20}), 5, 5, 10, 10);

    TRect apart = kTen.Intersection({20, 20, 30, 30});
    ExpectRect(apart, 20, 20, 10, 10);
    EXPECT_TRUE(apart.IsEmpty());

    ExpectRect(kTen.Intersection(EmptyRect), 0, 0, 10, 10);
    ExpectRect(EmptyRect.Intersection(kTen), 0, 0, 10, 10);
}

TEST(Rect, TouchingRectanglesDoNotIntersect)
{
    EXPECT_FALSE(kTen.Intersects({10, 0, 20, 10}));
    EXPECT_TRUE(kTen.Intersects({9, 0, 20, 10}));
    EXPECT_FALSE(kTen.Intersects(EmptyRect));
}

TEST(Rect, UnionSpansBothAndIgnoresEmpty)
{
    ExpectRect(kTen.United({20, 20, 30, 30}), 0, 0, 30, 30);
    ExpectRect(kTen.United(EmptyRect), 0, 0, 10, 10);
    ExpectRect(EmptyRect.United({20, 20, 30, 30}), 20, 20, 30, 30);
}

TEST(Rect, MoveToKeepsTheSize)
{
    TRect r{10, 10, 20, 30};
    r.MoveTo({3, 4});
    ExpectRect(r, 3, 4, 13, 24);
}

TEST(Fraction, ReduceDividesByTheGreatestCommonDivisor)
{
    struct Case {
        int32_t num, den, wantNum, wantDen;
    };
    const Case cases[] = {
        {44100, 48000, 147, 160},
        {96000, 1, 96000, 1},
        {48000, 32000, 3, 2},
        {7, 7, 1, 1},
        {0, 0, 0, 0},
        {-6, 4, -3, 2},
    };
    for (const Case& c : cases) {
        TFraction f;
        f.Set(c.num, c.den);
        f.Reduce();
        EXPECT_EQ(f.numerator, c.wantNum) << c.num << "/" << c.den;
        EXPECT_EQ(f.denominator, c.wantDen) << c.num << "/" << c.den;
    }
}

TEST(Fraction, GreatestCommonDivisorIsQuickWithASmallTerm)
{
    EXPECT_EQ(GreatestCommonDivisor(48000, 44100), 300);
    EXPECT_EQ(GreatestCommonDivisor(2147483647, 2), 1);
    EXPECT_EQ(GreatestCommonDivisor(5, 0), 5);
}

TEST(Fraction, MultiplyDoesNotReduce)
{
    TFraction a, b;
    a.Set(3, 2);
    b.Set(2, 3);
    TFraction p = TFraction::Multiply(a, b);
    EXPECT_EQ(p.numerator, 6);
    EXPECT_EQ(p.denominator, 6);
}
