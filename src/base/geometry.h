// Integer points and rectangles in view and window coordinates. A rectangle's
// right and bottom edges are exclusive, and a rectangle whose width or height
// is 0 (an inverted one included) is empty. Intersection and union treat an
// empty rectangle as "no constraint": combining a rectangle with an empty one
// leaves the rectangle as it is, which is how callers accumulate areas starting
// from EmptyRect.
#pragma once

#include <cstdint>

namespace qv {

struct TPoint {
    int32_t x = 0;
    int32_t y = 0;

    bool Equal(const TPoint& other) const { return x == other.x && y == other.y; }
    bool Differs(const TPoint& other) const { return !Equal(other); }
    void Set(int32_t newX, int32_t newY) { x = newX; y = newY; }
    void OffsetX(int32_t dx) { x += dx; }
    void OffsetY(int32_t dy) { y += dy; }
    void Offset(const TPoint& by) { x += by.x; y += by.y; }
};

struct TRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool Equal(const TRect& other) const
    {
        return TopLeft().Equal(other.TopLeft()) && BottomRight().Equal(other.BottomRight());
    }
    bool Differs(const TRect& other) const { return !Equal(other); }

    TPoint TopLeft() const { return {left, top}; }
    TPoint BottomRight() const { return {right, bottom}; }
    void SetTopLeft(const TPoint& p) { left = p.x; top = p.y; }
    void SetBottomRight(const TPoint& p) { right = p.x; bottom = p.y; }
    void Set(int32_t l, int32_t t, int32_t r, int32_t b) { left = l; top = t; right = r; bottom = b; }
    void Clear() { Set(0, 0, 0, 0); }

    void OffsetX(int32_t dx) { left += dx; right += dx; }
    void OffsetY(int32_t dy) { top += dy; bottom += dy; }
    void Offset(const TPoint& by) { OffsetX(by.x); OffsetY(by.y); }
    void MoveTo(const TPoint& p) { Offset({p.x - left, p.y - top}); }

    int32_t Width() const { return Extent(left, right); }
    int32_t Height() const { return Extent(top, bottom); }
    void SetWidth(int32_t w) { right = left + w; }
    void SetHeight(int32_t h) { bottom = top + h; }

    bool IsEmpty() const { return Width() == 0 || Height() == 0; }
    bool Contains(const TPoint& p) const { return left <= p.x && p.x < right && top <= p.y && p.y < bottom; }
    bool Intersects(const TRect& other) const;

    void Intersect(const TRect& other);
    TRect Intersection(const TRect& other) const;
    void Union(const TRect& other);
    TRect United(const TRect& other) const;

private:
    // The distance from low to high, 0 when inverted; widened so that the
    // extreme marker rectangles do not overflow.
    static int32_t Extent(int32_t low, int32_t high);
    // An empty rectangle is no constraint on either side: when one of the two
    // is empty this takes the other's edges (or keeps its own) and answers true.
    bool SettledByEmpty(const TRect& other);
};

inline constexpr TPoint ZeroPoint{0, 0};
inline constexpr TPoint MinPoint{-0x40000000, -0x40000000};
inline constexpr TPoint MaxPoint{0x3FFFFFFF, 0x3FFFFFFF};
inline constexpr TRect EmptyRect{0, 0, 0, 0};
inline constexpr TRect MaxRect{-0x40000000, -0x40000000, 0x3FFFFFFF, 0x3FFFFFFF};
// The marker of a rectangle that has not been set.
inline constexpr TRect InvalidRect{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};

} // namespace qv
