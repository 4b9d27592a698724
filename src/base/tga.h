// The TGA image reader: uncompressed true-colour Truevision images of 16, 24
// or 32 bits per pixel, decoded into 32-bit words 0xAARRGGBB, rows from the
// top. The ID field and a colour map are skipped, the origin bits of the image
// descriptor are honoured (rows stored bottom-up unless bit 5 is set, right to
// left when bit 4 is), and everything after the pixels (a 2.0 footer) is left
// unread. 16-bit pixels are 5-5-5 with the attribute bit ignored; the value 0
// stands for transparent black, any other value is opaque.
//
// The reader pulls its bytes from a TTgaSource and writes them straight into
// the caller's pixels, which it asks for (through Allocate) only once the
// header has passed every check: a size of 0, beyond kMaxTgaSide per side or
// kMaxTgaPixels in all, or more pixel bytes than the source says it holds,
// refuses the image before anything is allocated. A source that ends early
// fails the read; the pixels it did not deliver are left black. Sizes are
// computed in 64 bits. Any thread; no shared state.
#pragma once

#include <cstdint>
#include <functional>

namespace qv {

class TTgaSource {
public:
    virtual ~TTgaSource() = default;
    // Up to n bytes; answers how many arrived (fewer only at the end).
    virtual int Read(void* data, int n) = 0;
    // Bytes left to read, or -1 when the source cannot tell.
    virtual int64_t Remaining() { return -1; }
};

// A source over bytes held in memory (a resource, a fuzz input).
class TTgaBytes : public TTgaSource {
public:
    TTgaBytes(const void* data, int64_t size) : mData(static_cast<const unsigned char*>(data)), mSize(size) {}
    int Read(void* data, int n) override;
    int64_t Remaining() override { return mSize - mPosition; }

private:
    const unsigned char* mData;
    int64_t mSize;
    int64_t mPosition = 0;
};

inline constexpr int32_t kMaxTgaSide = 16384;
inline constexpr int64_t kMaxTgaPixels = int64_t(1) << 24;

// Answers room for width x height pixels (rows of exactly width words), or
// null when there is none; the reader then fails.
using TTgaAllocate = std::function<uint32_t*(int32_t width, int32_t height)>;

// Reads one image; true when every pixel arrived.
bool ReadTga(TTgaSource& source, const TTgaAllocate& allocate);

} // namespace qv
