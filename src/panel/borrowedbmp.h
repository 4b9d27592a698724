// A picture of the model (a user's picture, an instrument's edit pattern)
// seen as an image to draw and blit from, without copying its pixels. It
// must not outlive the pixels and is never resized. UI thread only.
#pragma once

#include "frame/picture.h"
#include "model/views/bmpmanager.h"

namespace qv {

class TBorrowedBmp : public TBmp {
public:
    TBorrowedBmp(const uint32_t* borrowed, int32_t w, int32_t h)
    {
        pixels = const_cast<uint32_t*>(borrowed);
        width = w;
        height = h;
    }
    explicit TBorrowedBmp(const TPicture& picture)
        : TBorrowedBmp(picture.pixels.data(), picture.width, picture.height)
    {
    }
    ~TBorrowedBmp() override { pixels = nullptr; }
};

} // namespace qv
