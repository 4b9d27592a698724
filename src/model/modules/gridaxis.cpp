// What the displays compute with their grid and axis records: grid spacing,
// snapping to grid lines, which levels are far enough apart to be drawn, and
// the axis window's position, width and scale.
#include "model/modules/viewparams.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Grid levels closer than this on screen are not drawn.
constexpr float kMinLinePixels = 4.0f;

// Limits set from data may cross (an empty table): the lower one wins then,
// where std::clamp would be undefined.
float Limit(float x, float lowest, float highest) { return x < lowest ? lowest : (x > highest ? highest : x); }

} // namespace

// ---------------------------------------------------------------- grid

void TGridParams::SetMultiplier(int level, int multiplier)
{
    if (level >= 0 && level < kMaxLevels)
        mMultipliers[size_t(level)] = std::max(multiplier, 0);
}

float TGridParams::GetSpacing(int level) const
{
    if (level < 0 || level >= mLevelCount)
        return 0.0f;
    return float(mMultipliers[size_t(level)]) * mBaseSpacing * mUnit;
}

// Lines below the offset count down with floor, so a value under the offset
// snaps to the line at or below it as it does above.
float TGridParams::SnapDown(int level, float x) const
{
    const float s = GetSpacing(level);
    if (s <= 0.0f)
        return 0.0f;
    const float d = x - mOffset;
    return mOffset + s * std::floor(d / s);
}

float TGridParams::SnapUp(int level, float x) const
{
    const float s = GetSpacing(level);
    if (s <= 0.0f)
        return 0.0f;
    const float d = x - mOffset;
    return mOffset + s * (std::floor(d / s) + 1.0f);
}

int TGridParams::IsLevelVisible(int level, const TViewRange& axis) const
{
    return mOn && axis.mPixelsPerUnit * GetSpacing(level) >= kMinLinePixels;
}

int TGridParams::FindFinestLevel(const TViewRange& axis) const
{
    if (!mOn)
        return -1;
    int finest = -1;
    float finestPixels = 0.0f;
    for (int level = 0; level < mLevelCount; ++level) {
        if (!IsLevelVisible(level, axis))
            continue;
        const float pixels = axis.mPixelsPerUnit * GetSpacing(level);
        if (finest < 0 || pixels < finestPixels) {
            finest = level;
            finestPixels = pixels;
        }
    }
    return finest;
}

// ---------------------------------------------------------------- axis

void TViewRange::SetPixelLength(int n)
{
    mPixelLength = n;
    mAnchorPixel = float(n) * mAnchor;
}

int TViewRange::SetMarker(float x)
{
    x = Limit(x, mMinimum, mMaximum);
    if (x == mAppliedPosition)
        return 0;
    mAppliedPosition = x;
    return 1;
}

int TViewRange::SetScale(float width)
{
    width = Limit(width, mMinWidth, mMaxWidth);
    if (width == mAppliedWidth)
        return 0;
    mPixelsPerUnit = float(mPixelLength) / width;
    mUnitsPerPixel = 1.0f / mPixelsPerUnit;
    mAppliedWidth = width;
    return 1;
}

void TViewRange::SetPosition(float x)
{
    x = Limit(x, mMinimum, mMaximum);
    if (mClamp) {
        const float lowest = mMinimum + mWidth * mAnchor;
        const float highest = mMaximum - mWidth * (1.0f - mAnchor);
        if (x < lowest)
            x = lowest;
        else if (x > highest)
            x = highest;
    }
    mPosition = x;
}

void TViewRange::SetStart(float x)
{
    if (mClamp)
        x = Limit(x, mMinimum, mMaximum);
    const float end = GetEnd();
    mWidth = end - x;
    SetPosition(x + mWidth * mAnchor);
}

void TViewRange::SetEnd(float x)
{
    if (mClamp)
        x = Limit(x, mMinimum, mMaximum);
    const float start = GetStart();
    mWidth = x - start;
    SetPosition(start + mWidth * mAnchor);
}

void TViewRange::SetAnchor(float fraction)
{
    mAnchor = Limit(fraction, 0.0f, 1.0f);
    mAnchorPixel = mAnchor * float(mPixelLength);
}

void TViewRange::ShowAll()
{
    mAutomatic = 0;
    mWidth = mMaxWidth;
    SetPosition(mMinimum + mAnchor * mMaxWidth);
}

} // namespace qv
