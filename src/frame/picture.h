// Pictures: 32-bit pixel buffers, words 0xAARRGGBB (bytes B, G, R, A in
// memory), rows from the top, each row exactly width pixels, with the
// blending and blitting the views compose their graphics with, and the image
// interface (IBmp) the drawing context draws from. Drawing copies a picture's
// pixels as they are; alpha counts only in the operations here: 0 is
// transparent for keyed and alpha blits, 255 opaque.
//
// Two blend rules. A (fills and lines): alpha 255 copies the colour; alpha 128
// exactly halves colour and pixel byte by byte, alpha included; any other
// alpha mixes R, G and B as (s x a + d x (256 - a)) >> 8 and leaves alpha 0.
// B (alpha blits, tiling): alpha 0 keeps the pixel, 255 copies the source,
// otherwise (s x a + d x (255 - a)) >> 8 with alpha 255.
//
// The unclipped operations trust their callers to stay inside both pictures
// (views that know their geometry pay no clipping); the clipped ones take any
// coordinates. Sizes are computed in 64 bits and limited (kMaxTgaSide,
// kMaxTgaPixels), so no size read from a file can overflow a buffer.
//
// The program's own images ("TGAX" resources, drawn by resources/imagegen)
// are read by id with TBmp::LoadResource. Plain C++: no window system here;
// UI thread only.
#pragma once

#include "base/object.h"

#include <cstdint>
#include <span>
#include <vector>

namespace qv {

class PictureStream;

class PICTURE {
public:
    PICTURE() = default;
    virtual ~PICTURE();
    PICTURE(const PICTURE&) = delete;
    PICTURE& operator=(const PICTURE&) = delete;

    int32_t Width() const { return width; }
    int32_t Height() const { return height; }
    uint32_t* Pixels() { return pixels; }
    const uint32_t* Pixels() const { return pixels; }
    uint32_t At(int32_t x, int32_t y) const { return pixels[int64_t(y) * width + x]; }
    uint32_t* Row(int32_t y) { return pixels + int64_t(y) * width; }
    const uint32_t* Row(int32_t y) const { return pixels + int64_t(y) * width; }

    // Room for width x height pixels; the old pixels' bytes stay at the start.
    // 0, with the picture unchanged, for a size of 0 or less, beyond the
    // limits, or without memory.
    int Resize(int32_t newWidth, int32_t newHeight);

    void Fill(uint32_t value);
    void HLineBlend(int32_t x, int32_t y, int32_t n, uint32_t colour);
    void VLineBlend(int32_t x, int32_t y, int32_t n, uint32_t colour);
    void FillRectOpaque(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t value);
    void FillRectBlend(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
    void FillRectBlendClipped(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
    // Between two corners in either order, the second ones exclusive.
    void FillRectBlendCorners(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);
    // Keyed: source pixels of alpha 0 are skipped, the others copied whole.
    void Blit(int32_t dx, int32_t dy, int32_t w, int32_t h, const PICTURE& source, int32_t sx, int32_t sy,
              bool keyed);
    void BlitClipped(int32_t dx, int32_t dy, int32_t w, int32_t h, const PICTURE& source, int32_t sx, int32_t sy,
                     bool keyed);
    void BlitAlphaClipped(int32_t dx, int32_t dy, int32_t w, int32_t h, const PICTURE& source, int32_t sx,
                          int32_t sy);
    // Covers this whole picture with the source repeated from (ox, oy) of the
    // source (negative offsets count back from its end); mode 1 keyed, 2 blend
    // rule B, any other a plain copy.
    void TileFrom(const PICTURE& source, int32_t ox, int32_t oy, int mode);
    // Colours a two-colour mask: red is the grey base, green the amount of
    // colour 1 (r1, g1, b1), blue the amount of colour 2; alpha becomes 255.
    void Tint(int r2, int g2, int b2, int r1, int g1, int b1);
    // Adds the other picture's pixels channel by channel, limited to 255;
    // alpha becomes 255. Only where both pictures have pixels.
    void AddSaturated(const PICTURE& other);

    // Reads a TGA image (base/tga.h); 1 on success. A refused image leaves
    // the picture as it was.
    int ReadTGA(PictureStream& stream);

protected:
    uint32_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

// A picture as an object of the system; every image of the views is one.
class IBmp : public PICTURE, public virtual IBase {
public:
    // Loads a "TGAX" image of the program by id (its low 16 bits); an id the
    // program has no image for leaves the picture as it was.
    virtual void LoadResource(int id) = 0;
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
};

class TBmp : public TBase, public IBmp {
public:
    void LoadResource(int id) override;
    int32_t GetWidth() const override { return Width(); }
    int32_t GetHeight() const override { return Height(); }
};

IBase* NewBmp();
IBmp* QueryIBmp(IBase* object);

// The bytes of the program's "TGAX" image id; empty when it has none.
std::span<const unsigned char> FindTgaResource(int id);
// Every id the program has an image for, ascending.
std::vector<int> TgaResourceIds();

// Byte streams under the TGA reader. Seek origins: 0 current position,
// 1 start, 2 end; read and write answer the bytes moved.
class PictureStream {
public:
    virtual ~PictureStream() = default;
    virtual bool Open() = 0;
    virtual bool Close() = 0;
    virtual int64_t Seek(int64_t offset, int origin) = 0;
    virtual int Read(void* data, int n) = 0;
    virtual int Write(const void* data, int n) = 0;
    // Bytes left from the position; -1 when the stream cannot tell.
    virtual int64_t Remaining() { return -1; }

    // 0 when the stream delivers fewer bytes.
    int ReadByte();
    int ReadWord();
};

// Bytes in memory. A growth step of 0 makes a fixed block whose writes are
// cut at the capacity; otherwise the block grows in whole steps.
class MemoryStream : public PictureStream {
public:
    explicit MemoryStream(int64_t growth = 4096) : mGrowth(growth) {}
    // Reads the caller's bytes without owning or changing them.
    MemoryStream(const unsigned char* bytes, int64_t size);

    bool Open() override { return true; }
    bool Close() override { return true; }
    int64_t Seek(int64_t offset, int origin) override;
    int Read(void* data, int n) override;
    int Write(const void* data, int n) override;
    int64_t Remaining() override { return mSize - mPosition; }
    int64_t Size() const { return mSize; }
    const unsigned char* Data() const { return mView ? mView : mOwned.data(); }

private:
    std::vector<unsigned char> mOwned;
    const unsigned char* mView = nullptr;
    int64_t mCapacity = 0;
    int64_t mSize = 0;
    int64_t mPosition = 0;
    int64_t mGrowth;
};

// A read-only view of one of the program's "TGAX" images.
class ResourceStream : public PictureStream {
public:
    // False, leaving the stream empty, when the program has no image of that id.
    bool Open(int id);
    bool Open() override { return false; }
    bool Close() override;
    int64_t Seek(int64_t offset, int origin) override { return mBytes.Seek(offset, origin); }
    int Read(void* data, int n) override { return mBytes.Read(data, n); }
    int Write(const void*, int) override { return 0; }
    int64_t Remaining() override { return mBytes.Remaining(); }

private:
    MemoryStream mBytes{nullptr, 0};
};

} // namespace qv
