// The XY pad's trace picture: plain 32-bit pixels into which the XY module's
// kernel blends the path of its inputs and from which the pad paints.
//
// Threads. A picture and its mapping (value at the left and the top edge,
// pixels per unit, pen colour) are made whole on the UI thread and handed to
// the engine at a block boundary (TXYViewParams::SetTrace); the mapping never
// changes afterwards. Pixels are read and written as relaxed atomic words, so
// the pad may paint while the kernel draws, and drawing neither allocates nor
// locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace qv {

class TXYTrace {
public:
    struct TMapping {
        float left = 0.0f;    // value at the left edge
        float top = 0.0f;     // value at the top edge
        float xScale = 0.0f;  // pixels per unit
        float yScale = 0.0f;
        uint32_t pen = 0;
    };

    // A picture of the background colour; none (width and height 0) for a
    // size that is not positive or for which memory runs out. UI thread.
    TXYTrace(int width, int height, uint32_t background, const TMapping& mapping);

    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    uint32_t Pixel(int column, int row) const;
    // Averages the pen into the pixel of the point (x, y), channel by
    // channel; nothing for a point outside the picture. Audio thread.
    void Plot(float x, float y) const;

private:
    TMapping mMapping;
    int mWidth = 0;
    int mHeight = 0;
    std::unique_ptr<std::atomic<uint32_t>[]> mPixels;
};

} // namespace qv
