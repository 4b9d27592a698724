/*
 * Composes 32-bit pixel buffers in place and fills them from image bytes. Fills, lines, blits and
 * tiling walk raw row pointers and hand pixels to one of two blend functions; the clipped variants
 * first cut their rectangle to the pictures and then use the same loops. Loading runs from a
 * resource id to a read-only memory stream, through a small adapter into the TGA reader, which
 * asks Resize for its buffer. Resize is where the block is allocated and the size changes, so a
 * row pointer taken before it must not be used after it.
 */
#include "frame/picture.h"

#include "base/message.h"
#include "base/tga.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qv {

namespace {

uint32_t Channel(uint32_t p, int shift) { return p >> shift & 0xFF; }

uint32_t BlendA(uint32_t d, uint32_t s)
{
    // With a = 64, a source channel of 200 over 100 gives (200 x 64 + 100 x 192) >> 8 = 125.
    const uint32_t a = s >> 24;
    if (a == 255)
        return s;
    // The mask clears the bit that the shift carries in from the neighbouring byte. Two halves add
    // up to at most 254, so no byte overflows into the next; 255 over 255 becomes 254.
    if (a == 128)
        return (s >> 1 & 0x7F7F7F7F) + (d >> 1 & 0x7F7F7F7F);
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        out |= ((Channel(s, shift) * a + Channel(d, shift) * (256 - a)) >> 8) << shift;
    return out;
}

// The weights add up to 255 but the shift divides by 256, so a mixed channel can come out one
// lower: 200 over 200 gives 199. The early returns for alpha 0 and 255 keep those two cases exact.
uint32_t BlendB(uint32_t d, uint32_t s)
{
    const uint32_t a = s >> 24;
    if (a == 0)
        return d;
    if (a == 255)
        return s;
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8)
        out |= ((Channel(s, shift) * a + Channel(d, shift) * (255 - a)) >> 8) << shift;
    return out;
}

uint32_t Saturate(uint32_t v) { return std::min<uint32_t>(v, 255); }

// Wraps v into 0 .. size - 1.
int32_t WrapInto(int32_t v, int32_t size)
{
    // The remainder takes the sign of v, so -3 with size 8 gives -3 and is moved up to 5. The size
    // must be above 0.
    const int32_t r = v % size;
    return r < 0 ? r + size : r;
}

// Moves a block's start from a negative coordinate to 0, shortening it and
// moving the partner coordinate along.
void ClipStart(int32_t& start, int32_t& partner, int32_t& extent)
{
    // A start of -3 with partner 10 and extent 8 becomes start 0, partner 13, extent 5. The extent
    // may end up 0 or negative, which callers test afterwards.
    if (start < 0) {
        extent += start;
        partner -= start;
        start = 0;
    }
}

// The clipping of the two clipped blits; false when nothing is left.
bool ClipBlit(const PICTURE& to, const PICTURE& from, int32_t& dx, int32_t& dy, int32_t& w, int32_t& h,
              int32_t& sx, int32_t& sy)
{
    if (dx >= to.Width() || dy >= to.Height() || sx >= from.Width() || sy >= from.Height())
        return false;
    // Both directions are needed, since cutting one side moves the other. With dx = -3, sx = -5
    // and w = 10, the first cut gives dx = 0, sx = -2, w = 7, and the cut on sx then gives dx = 2,
    // sx = 0, w = 5.
    ClipStart(dx, sx, w);
    ClipStart(dy, sy, h);
    ClipStart(sx, dx, w);
    ClipStart(sy, dy, h);
    if (w <= 0 || h <= 0)
        return false;
    // The cuts above can push a start past the far edge; the width or height left there is then 0
    // or less, and the last test refuses it.
    w = std::min({w, to.Width() - dx, from.Width() - sx});
    h = std::min({h, to.Height() - dy, from.Height() - sy});
    return w > 0 && h > 0;
}

// The reader's view of a picture stream.
class TStreamTgaSource : public TTgaSource {
public:
    explicit TStreamTgaSource(PictureStream& stream) : mStream(stream) {}
    int Read(void* data, int n) override { return mStream.Read(data, n); }
    int64_t Remaining() override { return mStream.Remaining(); }

private:
    PictureStream& mStream;
};

} // namespace

// The block comes from realloc, so it has to go back through free, not delete.
PICTURE::~PICTURE() { std::free(pixels); }

int PICTURE::Resize(int32_t newWidth, int32_t newHeight)
{
    if (newWidth <= 0 || newHeight <= 0 || newWidth > kMaxTgaSide || newHeight > kMaxTgaSide ||
        int64_t(newWidth) * newHeight > kMaxTgaPixels)
        return 0;
    // A failed realloc leaves the old block valid, so the members change only after the check.
    // Pixels are not rearranged for a new width: going from width 4 to 8, the pixel at (0, 1)
    // turns up at (4, 0). Added pixels are uninitialised.
    void* block = std::realloc(pixels, size_t(int64_t(newWidth) * newHeight) * sizeof(uint32_t));
    if (!block)
        return 0;
    pixels = static_cast<uint32_t*>(block);
    width = newWidth;
    height = newHeight;
    return 1;
}

void PICTURE::Fill(uint32_t value) { std::fill_n(pixels, int64_t(width) * height, value); }

void PICTURE::HLineBlend(int32_t x, int32_t y, int32_t n, uint32_t colour)
{
    // BlendA with alpha 0 would keep the colour but clear the pixel's alpha byte; returning here
    // leaves the pixel whole.
    if (colour >> 24 == 0)
        return;
    uint32_t* p = Row(y) + x;
    for (int32_t i = 0; i < n; ++i)
        p[i] = BlendA(p[i], colour);
}

void PICTURE::VLineBlend(int32_t x, int32_t y, int32_t n, uint32_t colour)
{
    if (colour >> 24 == 0)
        return;
    for (int32_t i = 0; i < n; ++i) {
        uint32_t& p = Row(y + i)[x];
        p = BlendA(p, colour);
    }
}

void PICTURE::FillRectOpaque(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t value)
{
    for (int32_t r = 0; r < h; ++r)
        std::fill_n(Row(y + r) + x, w, value);
}

void PICTURE::FillRectBlend(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour)
{
    if (colour >> 24 == 255) {
        FillRectOpaque(x, y, w, h, colour);
        return;
    }
    for (int32_t r = 0; r < h; ++r) {
        uint32_t* p = Row(y + r) + x;
        for (int32_t i = 0; i < w; ++i)
            p[i] = BlendA(p[i], colour);
    }
}

void PICTURE::FillRectBlendClipped(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour)
{
    if (x >= width || y >= height)
        return;
    // A plain fill has no source to move along, so the partner coordinate is thrown away.
    int32_t unused = 0;
    ClipStart(x, unused, w);
    ClipStart(y, unused, h);
    w = std::min(w, width - x);
    h = std::min(h, height - y);
    if (w > 0 && h > 0)
        FillRectBlend(x, y, w, h, colour);
}

void PICTURE::FillRectBlendCorners(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour)
{
    // Ordering the corners first makes the larger one the exclusive end: x from 10 to 4 covers
    // columns 4 to 9. Equal corners draw nothing.
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    if (x2 < 0 || y2 < 0 || x1 >= width || y1 >= height)
        return;
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, width);
    y2 = std::min(y2, height);
    if (x2 > x1 && y2 > y1)
        FillRectBlend(x1, y1, x2 - x1, y2 - y1, colour);
}

void PICTURE::Blit(int32_t dx, int32_t dy, int32_t w, int32_t h, const PICTURE& source, int32_t sx, int32_t sy,
                   bool keyed)
{
    if (w <= 0 || h <= 0)
        return;
    for (int32_t r = 0; r < h; ++r) {
        const uint32_t* from = source.Row(sy + r) + sx;
        uint32_t* to = Row(dy + r) + dx;
        if (!keyed) {
            // memmove allows the two row spans to overlap when a picture is copied onto itself.
            std::memmove(to, from, size_t(w) * sizeof(uint32_t));
            continue;
        }
        for (int32_t i = 0; i < w; ++i)
            if (from[i] >> 24)
                to[i] = from[i];
    }
}

void PICTURE::BlitClipped(int32_t dx, int32_t dy, int32_t w, int32_t h, const PICTURE& source, int32_t sx,
                          int32_t sy, bool keyed)
{
    if (ClipBlit(*this, source, dx, dy, w, h, sx, sy))
        Blit(dx, dy, w, h, source, sx, sy, keyed);
}

void PICTURE::BlitAlphaClipped(int32_t dx, int32_t dy, int32_t w, int32_t h, const PICTURE& source, int32_t sx,
                               int32_t sy)
{
    if (!ClipBlit(*this, source, dx, dy, w, h, sx, sy))
        return;
    for (int32_t r = 0; r < h; ++r) {
        const uint32_t* from = source.Row(sy + r) + sx;
        uint32_t* to = Row(dy + r) + dx;
        for (int32_t i = 0; i < w; ++i)
            to[i] = BlendB(to[i], from[i]);
    }
}

void PICTURE::TileFrom(const PICTURE& source, int32_t ox, int32_t oy, int mode)
{
    if (source.width <= 0 || source.height <= 0)
        return;
    // An ox of -1 on a source 8 wide starts at column 7 and goes on with column 0. After this wrap
    // the indices advance by one and return to 0 at the end, so the loops need no division.
    int32_t sy = WrapInto(oy, source.height);
    const int32_t sx0 = WrapInto(ox, source.width);
    for (int32_t y = 0; y < height; ++y, sy = sy + 1 == source.height ? 0 : sy + 1) {
        const uint32_t* from = source.Row(sy);
        uint32_t* to = Row(y);
        int32_t sx = sx0;
        for (int32_t x = 0; x < width; ++x, sx = sx + 1 == source.width ? 0 : sx + 1) {
            const uint32_t s = from[sx];
            if (mode == 1)
                to[x] = s >> 24 ? s : to[x];
            else if (mode == 2)
                to[x] = BlendB(to[x], s);
            else
                to[x] = s;
        }
    }
}

void PICTURE::Tint(int r2, int g2, int b2, int r1, int g1, int b1)
{
    const int64_t count = int64_t(width) * height;
    for (int64_t i = 0; i < count; ++i) {
        const uint32_t p = pixels[i];
        const uint32_t base = Channel(p, 16), one = Channel(p, 8), two = Channel(p, 0);
        // Base 40 with a full green mask and a weight of 100 gives 40 + 255 x 100 / 255 = 140. The
        // weights are multiplied as unsigned numbers, so they must not be negative.
        const auto mix = [&](int weight2, int weight1) {
            return Saturate(base + (uint32_t(weight2) * two + uint32_t(weight1) * one) / 255);
        };
        pixels[i] = 0xFF000000u | mix(r2, r1) << 16 | mix(g2, g1) << 8 | mix(b2, b1);
    }
}

void PICTURE::AddSaturated(const PICTURE& other)
{
    const int32_t w = std::min(width, other.width), h = std::min(height, other.height);
    for (int32_t y = 0; y < h; ++y) {
        uint32_t* to = Row(y);
        const uint32_t* from = other.Row(y);
        for (int32_t x = 0; x < w; ++x) {
            uint32_t out = 0xFF000000u;
            // Channels are added separately so that 200 + 100 stops at 255 instead of carrying
            // into the next byte.
            for (int shift = 0; shift <= 16; shift += 8)
                out |= Saturate(Channel(to[x], shift) + Channel(from[x], shift)) << shift;
            to[x] = out;
        }
    }
}

int PICTURE::ReadTGA(PictureStream& stream)
{
    TStreamTgaSource source(stream);
    // The reader gets its pixel buffer from this callback, so the size read from the image passes
    // the limits in Resize; null reports a refused size.
    return ReadTga(source, [this](int32_t w, int32_t h) { return Resize(w, h) ? pixels : nullptr; }) ? 1 : 0;
}

// Failure is not reported. A caller with a fresh picture can tell by its width still being 0, as
// the properties bar does for its header.
void TBmp::LoadResource(int id)
{
    ResourceStream stream;
    if (stream.Open(id & 0xFFFF)) {
        ReadTGA(stream);
        stream.Close();
    }
}

IBase* NewBmp() { return NewObject<TBmp>(); }

IBmp* QueryIBmp(IBase* object) { return Query<IBmp>(object); }

// A 0 can be a real zero byte or the end of the stream; the caller cannot tell them apart from the
// result.
int PictureStream::ReadByte()
{
    unsigned char b = 0;
    return Read(&b, 1) == 1 ? b : 0;
}

int PictureStream::ReadWord()
{
    unsigned char b[2] = {0, 0};
    // Low byte first: 0x34 then 0x12 reads as 0x1234.
    return Read(b, 2) == 2 ? b[0] | b[1] << 8 : 0;
}

MemoryStream::MemoryStream(const unsigned char* bytes, int64_t size) : mView(bytes), mSize(bytes ? size : 0), mGrowth(0) {}

int64_t MemoryStream::Seek(int64_t offset, int origin)
{
    int64_t target = offset;
    if (origin == 0)
        target = mPosition + offset;
    else if (origin == 2)
        target = mSize + offset;
    // Keeps the position within 0 and the size, so a write after a seek leaves no gap. From
    // position 30 of 100, moving by -50 lands on 0.
    mPosition = std::clamp<int64_t>(target, 0, mSize);
    return mPosition;
}

int MemoryStream::Read(void* data, int n)
{
    const int got = int(std::clamp<int64_t>(mSize - mPosition, 0, std::max(n, 0)));
    if (got > 0)
        std::memcpy(data, Data() + mPosition, size_t(got));
    mPosition += got;
    return got;
}

int MemoryStream::Write(const void* data, int n)
{
    if (n <= 0 || mView)
        return 0; // nothing, or a read-only view of someone else's bytes
    const int64_t end = mPosition + n;
    if (mGrowth > 0 && end > mCapacity) {
        // Rounds up past the end: with a step of 4096, an end of 5000 gives 8192, and so does an
        // end of exactly 4096. Growing may move the block, so a pointer from Data() must be
        // fetched again after a write.
        mCapacity = (end / mGrowth + 1) * mGrowth;
        mOwned.resize(size_t(mCapacity));
    }
    const int put = int(std::min<int64_t>(n, mCapacity - mPosition));
    if (put <= 0)
        return 0;
    std::memcpy(mOwned.data() + mPosition, data, size_t(put));
    mPosition += put;
    // Overwriting bytes in the middle does not shorten the stream.
    mSize = std::max(mSize, mPosition);
    return put;
}

bool ResourceStream::Open(int id)
{
    const std::span<const unsigned char> bytes = FindTgaResource(id);
    if (bytes.empty())
        return false;
    // A new view starts at position 0 and copies no image bytes.
    mBytes = MemoryStream(bytes.data(), int64_t(bytes.size()));
    return true;
}

bool ResourceStream::Close()
{
    mBytes = MemoryStream(nullptr, 0);
    return true;
}

} // namespace qv
