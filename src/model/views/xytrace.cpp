/*
 * Maps values to pixels and blends the pen into a pixel buffer that the constructor fills with the
 * background.
 */
#include "model/views/xytrace.h"

#include <new>

namespace qv {

TXYTrace::TXYTrace(int width, int height, uint32_t background, const TMapping& mapping) : mMapping(mapping)
{
    if (width <= 0 || height <= 0)
        return;
    mPixels.reset(new (std::nothrow) std::atomic<uint32_t>[size_t(width) * size_t(height)]);
    if (!mPixels)
        return;
    // Set only after the allocation: while both are 0, Plot's range test turns every point away
    // before it touches the null buffer.
    mWidth = width;
    mHeight = height;
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
        mPixels[i].store(background, std::memory_order_relaxed);
}

uint32_t TXYTrace::Pixel(int column, int row) const
{
    return mPixels[size_t(row) * size_t(mWidth) + size_t(column)].load(std::memory_order_relaxed);
}

// A point just left of or above the picture would truncate to column or row
// 0; it is outside and stays undrawn.
void TXYTrace::Plot(float x, float y) const
{
    const float column = (x - mMapping.left) * mMapping.xScale;
    const float row = (mMapping.top - y) * mMapping.yScale;
    // Negated as a whole, so that NaN coordinates fail too.
    if (!(column >= 0.0f && column < float(mWidth) && row >= 0.0f && row < float(mHeight)))
        return;
    std::atomic<uint32_t>& pixel = mPixels[size_t(row) * size_t(mWidth) + size_t(column)];
    const uint32_t old = pixel.load(std::memory_order_relaxed);
    // Halving first keeps each byte's sum at 254 or less, so nothing carries into the next
    // channel: 0xFF over 0x40 gives 0x7F + 0x20 = 0x9F.
    pixel.store(((mMapping.pen >> 1) & 0x7f7f7f7fu) + ((old >> 1) & 0x7f7f7f7fu), std::memory_order_relaxed);
}

} // namespace qv
