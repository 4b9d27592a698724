/*
 * Checks the TGA reader by building files byte by byte in memory and comparing the decoded pixels,
 * which come out as 0xAARRGGBB with the top row first. Header and the operator+ below assemble a
 * file, and Decode runs ReadTga over it, recording whether the reader got as far as asking for
 * pixel memory. Refused headers must fail before that request, while input that ends early may
 * fail after it. The last test reads a file written by a Python script, so that the reader is not
 * checked against this file's own idea of the format alone.
 */
#include "base/tga.h"
#include "scratchfolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <vector>

using namespace qv;

namespace {

struct TDecoded {
    bool ok = false;
    // Set when the reader asks for memory, which tells a refusal at the header from a failure
    // while reading pixels.
    bool allocated = false;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
};

TDecoded Decode(const std::vector<uint8_t>& bytes, bool sourceKnowsSize = true)
{
    // A source that cannot tell its length makes the reader rely on short reads.
    class TBlind : public TTgaBytes {
    public:
        using TTgaBytes::TTgaBytes;
        // A negative count stands for an unknown length, so the reader cannot compare the sizes
        // beforehand.
        int64_t Remaining() override { return -1; }
    };
    TDecoded d;
    TTgaBytes known(bytes.data(), int64_t(bytes.size()));
    TBlind blind(bytes.data(), int64_t(bytes.size()));
    TTgaSource& source = sourceKnowsSize ? static_cast<TTgaSource&>(known) : blind;
    d.ok = ReadTga(source, [&d](int32_t w, int32_t h) {
        d.allocated = true;
        d.width = w;
        d.height = h;
        // The fill colour shows up in a comparison if the reader leaves a pixel unwritten.
        d.pixels.assign(size_t(w) * size_t(h), 0xDEADBEEFu);
        return d.pixels.data();
    });
    return d;
}

// The defaults describe a 2 by 2 uncompressed 24-bit image stored from the bottom, so a test sets
// just the fields it is about.
struct THeaderFields {
    int idLength = 0;
    int colourMapType = 0;
    int imageType = 2;
    int mapLength = 0;
    int mapEntryBits = 0;
    int width = 2;
    int height = 2;
    int depth = 24;
    int descriptor = 0;
};

std::vector<uint8_t> Header(const THeaderFields& f)
{
    // The header has 18 bytes, with 16-bit fields low byte first: a width of 8192 (0x2000) is
    // stored as 0x00, 0x20. The colour map start and the image origin stay zero.
    return {uint8_t(f.idLength), uint8_t(f.colourMapType), uint8_t(f.imageType), 0, 0,
            uint8_t(f.mapLength), uint8_t(f.mapLength >> 8), uint8_t(f.mapEntryBits), 0, 0, 0, 0,
            uint8_t(f.width), uint8_t(f.width >> 8), uint8_t(f.height), uint8_t(f.height >> 8),
            uint8_t(f.depth), uint8_t(f.descriptor)};
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Stored bottom row first: blue, green; then red, white (bytes B, G, R).
const std::vector<uint8_t> kRows24 = {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};

} // namespace

TEST(TgaReader, TwentyFourBitRowsAreStoredFromTheBottom)
{
    // The second stored row is the top one, so red and white come before blue and green.
    const TDecoded d = Decode(Header({}) + kRows24);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.pixels, (std::vector<uint32_t>{0xFFFF0000, 0xFFFFFFFF, 0xFF0000FF, 0xFF00FF00}));
}

TEST(TgaReader, OriginBitsPutTheFirstRowAtTheTopAndMirrorRows)
{
    THeaderFields topDown;
    // Bit 5 of the descriptor puts the first stored row at the top.
    topDown.descriptor = 0x20;
    EXPECT_EQ(Decode(Header(topDown) + kRows24).pixels,
              (std::vector<uint32_t>{0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF}));
    THeaderFields mirrored;
    // Bit 4 is added to bit 5: the rows stay top-down, and each one runs from right to left.
    mirrored.descriptor = 0x30;
    EXPECT_EQ(Decode(Header(mirrored) + kRows24).pixels,
              (std::vector<uint32_t>{0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFFFF0000}));
}

TEST(TgaReader, SixteenBitPixelsExpandFiveBitsPerChannelAndZeroIsTransparent)
{
    THeaderFields f;
    f.depth = 16;
    f.descriptor = 0x20;
    // The words are 0x7FFF, 0x0000, 0x8000 and 0x001F, low byte first. Five bits are shifted up by
    // three, so 31 becomes 0xF8 and not 0xFF. The top bit does not decide the alpha: 0x7FFF is
    // opaque without it, and 0x8000 is opaque black because the word is not zero.
    const TDecoded d = Decode(Header(f) + std::vector<uint8_t>{0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80, 0x1F, 0x00});
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.pixels, (std::vector<uint32_t>{0xFFF8F8F8, 0x00000000, 0xFF000000, 0xFF0000F8}));
}

TEST(TgaReader, ThirtyTwoBitPixelsKeepTheirAlpha)
{
    THeaderFields f;
    f.width = 1;
    f.height = 1;
    f.depth = 32;
    const TDecoded d = Decode(Header(f) + std::vector<uint8_t>{0x10, 0x20, 0x30, 0x40});
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.pixels[0], 0x40302010u);
}

TEST(TgaReader, IdFieldAndColourMapAreSkipped)
{
    THeaderFields f;
    f.idLength = 3;
    f.colourMapType = 1;
    f.mapLength = 2;
    f.mapEntryBits = 24;
    // Three id bytes and two map entries of 24 / 8 = 3 bytes make 9. If the reader skipped a
    // different number, the first pixel would no longer be red.
    const std::vector<uint8_t> skipped(3 + 2 * 3, 0x55);
    const TDecoded d = Decode(Header(f) + skipped + kRows24);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.pixels[0], 0xFFFF0000u);
}

TEST(TgaReader, RefusesWhatItCannotReadBeforeAllocating)
{
    struct TCase {
        const char* what;
        THeaderFields fields;
    };
    std::vector<TCase> cases;
    const auto add = [&](const char* what, auto change) {
        THeaderFields f;
        change(f);
        cases.push_back({what, f});
    };
    add("8-bit", [](THeaderFields& f) { f.depth = 8; });
    add("run-length coded", [](THeaderFields& f) { f.imageType = 10; });
    add("colour-mapped", [](THeaderFields& f) { f.imageType = 1; });
    add("zero width", [](THeaderFields& f) { f.width = 0; });
    add("zero height", [](THeaderFields& f) { f.height = 0; });
    add("too wide", [](THeaderFields& f) { f.width = kMaxTgaSide + 1; });
    // This case is about the product of the sides: 8192 * 8192 is 67108864 pixels.
    add("too many pixels", [](THeaderFields& f) { f.width = f.height = 8192; });
    for (const TCase& c : cases) {
        const TDecoded d = Decode(Header(c.fields) + kRows24);
        EXPECT_FALSE(d.ok) << c.what;
        EXPECT_FALSE(d.allocated) << c.what;
    }
}

TEST(TgaReader, ShortInputFailsAndLeavesWhatNeverArrivedBlack)
{
    const std::vector<uint8_t> whole = Header({}) + kRows24;
    // Of the 12 pixel bytes 7 remain: the 6 of the bottom row and a single byte of the next pixel,
    // which is too little to make one.
    const std::vector<uint8_t> file(whole.begin(), whole.end() - 5); // the top row is cut
    EXPECT_FALSE(Decode(file).allocated) << "a source that knows its size is refused at once";

    const TDecoded d = Decode(file, false);
    EXPECT_FALSE(d.ok);
    ASSERT_EQ(d.pixels.size(), 4u);
    // The bottom row was stored first and did arrive, so it sits complete at indices 2 and 3.
    EXPECT_EQ(d.pixels[2], 0xFF0000FFu);
    EXPECT_EQ(d.pixels[3], 0xFF00FF00u);
    EXPECT_EQ(d.pixels[0], 0xFF000000u);
    EXPECT_EQ(d.pixels[1], 0xFF000000u);

    // Ten bytes do not even fill the 18-byte header.
    EXPECT_FALSE(Decode(std::vector<uint8_t>(10, 0)).ok);
}

// A TGA written by Python's own struct packing, as any other program would
// write one, reads back pixel for pixel.
TEST(TgaReader, ReadsAFileWrittenByAnotherProgram)
{
    TScratchFolder folder;
    const std::string tga = folder / "peer.tga", expected = folder / "peer.txt";
    const std::string script = R"(
import random, struct, sys
random.seed(7)
w, h = 13, 5
pixels = [[(random.randrange(256), random.randrange(256), random.randrange(256), random.randrange(256))
           for x in range(w)] for y in range(h)]
with open(sys.argv[1], 'wb') as f:
    f.write(struct.pack('<BBBHHBHHHHBB', 4, 0, 2, 0, 0, 0, 0, 0, w, h, 32, 8))
    f.write(b'peer')
    for row in reversed(pixels):
        for r, g, b, a in row:
            f.write(struct.pack('<BBBB', b, g, r, a))
    f.write(struct.pack('<II', 0, 0) + b'TRUEVISION-XFILE.\0')
with open(sys.argv[2], 'w') as f:
    for row in pixels:
        f.write(' '.join('%u' % (a << 24 | r << 16 | g << 8 | b) for r, g, b, a in row) + '\n')
)";
    // The script writes a 4-byte id, the rows from the bottom and, after the pixels, a 26-byte
    // footer. The reader must therefore accept more bytes than the image needs.
    TScratchFolder::Put(folder / "write.py", script);
    const std::string command = "/usr/bin/python3 " + folder / "write.py" + " " + tga + " " + expected;
    ASSERT_EQ(std::system(command.c_str()), 0);

    const std::string bytes = TScratchFolder::Get(tga);
    const TDecoded d = Decode(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.width, 13);
    ASSERT_EQ(d.height, 5);
    std::istringstream lines(TScratchFolder::Get(expected));
    // The text file lists the pixels from the top row down, the same order as the decoded ones, so
    // both are walked in step.
    for (uint32_t pixel : d.pixels) {
        uint32_t want = 0;
        lines >> want;
        ASSERT_EQ(pixel, want);
    }
}
