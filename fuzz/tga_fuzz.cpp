// libFuzzer target of the TGA reader: any bytes must be read or refused
// without a crash, a write outside the pixels or undefined behaviour, and a
// refused image must never have asked for its pixels beyond the limits.
#include "base/tga.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Even first byte: the source tells its size; odd: it cannot.
    class TBlind : public qv::TTgaBytes {
    public:
        using TTgaBytes::TTgaBytes;
        int64_t Remaining() override { return -1; }
    };
    if (size == 0)
        return 0;
    const bool blind = data[0] & 1;
    qv::TTgaBytes known(data + 1, int64_t(size - 1));
    TBlind unknown(data + 1, int64_t(size - 1));
    std::vector<uint32_t> pixels;
    qv::ReadTga(blind ? static_cast<qv::TTgaSource&>(unknown) : known, [&pixels](int32_t w, int32_t h) {
        if (w <= 0 || h <= 0 || w > qv::kMaxTgaSide || h > qv::kMaxTgaSide || int64_t(w) * h > qv::kMaxTgaPixels)
            std::abort();
        pixels.assign(size_t(w) * size_t(h), 0);
        return pixels.data();
    });
    return 0;
}
