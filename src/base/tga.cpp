/*
 * Reads an uncompressed true-colour TGA image of 16, 24 or 32 bits into 32-bit pixels with alpha
 * in the top byte. ReadTga checks the header, skips what lies before the pixels, asks the caller
 * for the pixel memory and then expands one stored row at a time, turning it to top-down,
 * left-to-right order. Once memory has been handed out every pixel gets written, even when the
 * data ends early and the answer is false.
 */
#include "base/tga.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace qv {

namespace {

constexpr int kHeaderSize = 18;
constexpr int kTrueColour = 2;
constexpr int kDescriptorRightToLeft = 0x10;
constexpr int kDescriptorTopDown = 0x20;

struct THeader {
    int idLength;
    int colourMapType;
    int imageType;
    int colourMapLength;
    int colourMapEntryBits;
    int32_t width;
    int32_t height;
    int depth;
    int descriptor;

    int BytesPerPixel() const { return depth / 8; }
    int64_t ColourMapBytes() const
    {
        // Entry sizes round up to whole bytes: 256 entries of 15 bits take 512 bytes. The map is
        // not used, but its size is needed to find the pixels.
        return colourMapType == 1 ? int64_t(colourMapLength) * ((colourMapEntryBits + 7) / 8) : 0;
    }
};

int Word(const unsigned char* p) { return p[0] | p[1] << 8; }

THeader ParseHeader(const unsigned char* h)
{
    return {h[0], h[1], h[2], Word(h + 5), h[7], Word(h + 12), Word(h + 14), h[16], h[17]};
}

bool Acceptable(const THeader& h)
{
    const bool depthKnown = h.depth == 16 || h.depth == 24 || h.depth == 32;
    return h.imageType == kTrueColour && depthKnown && (h.colourMapType == 0 || h.colourMapType == 1) &&
           h.width > 0 && h.height > 0 && h.width <= kMaxTgaSide && h.height <= kMaxTgaSide &&
           int64_t(h.width) * h.height <= kMaxTgaPixels;
}

bool Skip(TTgaSource& source, int64_t n)
{
    unsigned char scrap[256];
    while (n > 0) {
        const int chunk = int(std::min<int64_t>(n, sizeof scrap));
        if (source.Read(scrap, chunk) != chunk)
            return false;
        n -= chunk;
    }
    return true;
}

// Five bits per channel, scaled by 8, so 0x7FFF becomes 0xFFF8F8F8. The top bit is not read as
// alpha: only an all-zero word is transparent, and any other is opaque.
uint32_t Pixel16(const unsigned char* p)
{
    const uint32_t v = uint32_t(Word(p));
    if (v == 0)
        return 0;
    const uint32_t r = (v >> 10 & 31) * 8, g = (v >> 5 & 31) * 8, b = (v & 31) * 8;
    return 0xFF000000u | r << 16 | g << 8 | b;
}
uint32_t Pixel24(const unsigned char* p) { return 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }
uint32_t Pixel32(const unsigned char* p)
{
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

using TExpand = uint32_t (*)(const unsigned char*);

TExpand ExpandFor(int depth)
{
    switch (depth) {
    case 16: return Pixel16;
    case 24: return Pixel24;
    default: return Pixel32;
    }
}

void ExpandRow(const unsigned char* bytes, uint32_t* row, int32_t width, int bpp, TExpand expand, bool rightToLeft)
{
    for (int32_t x = 0; x < width; ++x)
        row[rightToLeft ? width - 1 - x : x] = expand(bytes + int64_t(x) * bpp);
}

} // namespace

int TTgaBytes::Read(void* data, int n)
{
    // Answers 0 at the end of the data and for a negative n, so the position never moves back or
    // past the end.
    const int got = int(std::clamp<int64_t>(mSize - mPosition, 0, std::max(n, 0)));
    if (got > 0)
        std::memcpy(data, mData + mPosition, size_t(got));
    mPosition += got;
    return got;
}

bool ReadTga(TTgaSource& source, const TTgaAllocate& allocate)
{
    unsigned char raw[kHeaderSize];
    if (source.Read(raw, kHeaderSize) != kHeaderSize)
        return false;
    const THeader h = ParseHeader(raw);
    if (!Acceptable(h) || !Skip(source, h.idLength + h.ColourMapBytes()))
        return false;

    const int bpp = h.BytesPerPixel();
    const int64_t rowBytes = int64_t(h.width) * bpp;
    // A negative answer skips this check. Otherwise data that is too short is refused here, before
    // the caller is asked for any memory.
    const int64_t remaining = source.Remaining();
    if (remaining >= 0 && remaining < rowBytes * h.height)
        return false;
    uint32_t* pixels = allocate(h.width, h.height);
    if (!pixels)
        return false;

    const bool bottomUp = !(h.descriptor & kDescriptorTopDown);
    const bool rightToLeft = h.descriptor & kDescriptorRightToLeft;
    const TExpand expand = ExpandFor(h.depth);
    std::vector<unsigned char> bytes(size_t(rowBytes), 0);
    for (int32_t stored = 0; stored < h.height; ++stored) {
        const int got = source.Read(bytes.data(), int(rowBytes));
        // The buffer still holds the previous row, so the part that was not delivered is cleared
        // before expanding; max covers a negative answer from Read.
        if (got != rowBytes)
            std::fill(bytes.begin() + std::max(got, 0), bytes.end(), 0);
        // In a bottom-up image of height 4, stored row 0 goes to y 3 and stored row 3 to y 0.
        const int32_t y = bottomUp ? h.height - 1 - stored : stored;
        ExpandRow(bytes.data(), pixels + int64_t(y) * h.width, h.width, bpp, expand, rightToLeft);
        if (got != rowBytes) {
            // Rows the source never delivered stay black.
            for (int32_t rest = stored + 1; rest < h.height; ++rest) {
                const int32_t yr = bottomUp ? h.height - 1 - rest : rest;
                std::fill_n(pixels + int64_t(yr) * h.width, h.width, 0u);
            }
            return false;
        }
    }
    return true;
}

} // namespace qv
