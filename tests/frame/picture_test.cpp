/*
 * Checks colours, 32-bit pictures and memory streams against exact values, so a change in
 * rounding, channel order or clipping edges fails a test. Many picture tests go through TPic,
 * which yields a picture of known size and colour in one expression; a drawing call then changes
 * it, and At or All reads the result back. Colour references carry red in the low byte, while
 * picture pixels are written as alpha, red, green, blue from the top byte down. The standard
 * colours are global, so their test creates and destroys them itself.
 */
#include "base/tga.h"
#include "frame/color.h"
#include "frame/picture.h"

#include <gtest/gtest.h>

#include <QtGui/QPen>

#include <vector>

using namespace qv;

namespace {

// A picture filled with one value.
struct TPic : TBmp {
    // Resize has to come first: it gives the picture its pixels, which Fill then sets.
    TPic(int32_t w, int32_t h, uint32_t fill)
    {
        Resize(w, h);
        Fill(fill);
    }
    // Copies the pixels row after row, so that a whole picture compares with another or with an
    // expected vector by one ==. The count is multiplied in 64 bits before it moves the pointer.
    std::vector<uint32_t> All() const { return {Pixels(), Pixels() + int64_t(Width()) * Height()}; }
};

} // namespace

TEST(Colours, ChannelsLiveInTheLowBytesRedFirst)
{
    EPtr<IBase> object(NewColor(128, 0, 0));
    IColor* red = QueryIColor(object.Get());
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->GetRGB(), 0x00000080u);
    EXPECT_EQ(red->GetRed(), 128);
    EXPECT_EQ(red->GetBlue(), 0);
    // 257 keeps 1, -1 keeps 255 and 512 keeps 0: red 0x01, green 0xFF, blue 0x00.
    EPtr<IBase> wrapped(NewColor(256 + 1, -1, 512));
    EXPECT_EQ(QueryIColor(wrapped.Get())->GetRGB(), 0x0000FF01u) << "each channel modulo 256";
}

TEST(Colours, AChangedValueGetsANewPen)
{
    DColor black(0);
    const QPen* before = black.GetPen();
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(black.GetPen(), before) << "kept while the colour stays";
    black.SetGreen(255);
    EXPECT_EQ(black.GetRGB(), 0x0000FF00u);
    const QPen* after = black.GetPen();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->color(), QColor(0, 255, 0));
}

TEST(Colours, TheTwoStandardBlacksAreEqualButOnlyTheLastIsTransparent)
{
    InitStandardColours();
    // IsEqual compares values; the pointer comparisons below tell the two black objects apart.
    EXPECT_TRUE(StandardColour(1)->IsEqual(*StandardColour(18)));
    EXPECT_EQ(StandardColour(18), StdTransparent);
    EXPECT_NE(StandardColour(1), StdTransparent);
    EXPECT_EQ(StdLightGray->GetRGB(), MakeColorRef(192, 192, 192));
    EXPECT_EQ(StandardColour(19), nullptr);
    DestroyStandardColours();
    EXPECT_EQ(StdBlack, nullptr);
}

TEST(PictureBlend, RuleAForFillsAndLinesRuleBForAlphaBlits)
{
    struct TCase {
        const char* what;
        uint32_t under;
        uint32_t colour;
        uint32_t line;      // rule A, as HLineBlend gives it
        uint32_t alphaBlit; // rule B, as BlitAlphaClipped gives it
    };
    // Channels are scaled by alpha / 256 with the fraction dropped: 255 * 128 / 256 gives 127
    // (0x7F), 255 * 64 / 256 gives 63 (0x3F). Both rules agree on the colour and differ in the
    // alpha they store: here rule B leaves 0xFF, while rule A leaves 0xBF at half and 0 at a
    // quarter.
    const TCase cases[] = {
        {"opaque", 0xFF000000, 0xFF123456, 0xFF123456, 0xFF123456},
        {"exactly half", 0xFF000000, 0x80FFFFFF, 0xBF7F7F7F, 0xFF7F7F7F},
        {"a quarter", 0xFF000000, 0x40FFFFFF, 0x003F3F3F, 0xFF3F3F3F},
        {"transparent", 0xFF204060, 0x00FFFFFF, 0xFF204060, 0xFF204060},
    };
    for (const TCase& c : cases) {
        TPic line(3, 1, c.under);
        // The end column is exclusive: a line from 0 to 2 covers pixels 0 and 1 and leaves pixel 2
        // as it was.
        line.HLineBlend(0, 0, 2, c.colour);
        EXPECT_EQ(line.At(0, 0), c.line) << c.what;
        EXPECT_EQ(line.At(2, 0), c.under) << c.what;
        TPic blit(1, 1, c.under);
        blit.BlitAlphaClipped(0, 0, 1, 1, TPic(1, 1, c.colour), 0, 0);
        EXPECT_EQ(blit.At(0, 0), c.alphaBlit) << c.what;
    }
    // The same transparent colour that leaves a line's pixel untouched, alpha included, does
    // change the pixel under a fill.
    TPic fill(1, 1, 0xFF204060);
    fill.FillRectBlend(0, 0, 1, 1, 0x00FFFFFF);
    EXPECT_EQ(fill.At(0, 0), 0x00204060u) << "a fill of alpha 0 keeps the colour and clears alpha";
}

TEST(PictureBlit, KeyedSkipsTransparentPixelsAndClippingKeepsBothPicturesSafe)
{
    TPic dest(4, 4, 0xFF111111);
    // The source is white but has alpha 0, and with the last argument true such pixels are not
    // copied.
    dest.Blit(0, 0, 4, 4, TPic(4, 4, 0x00FFFFFF), 0, 0, true);
    EXPECT_EQ(dest.All(), std::vector<uint32_t>(16, 0xFF111111));

    TPic source(3, 3, 0xFF222222);
    // One odd pixel in the corner shows which part of the source arrives.
    source.Row(0)[0] = 0xFF999999;
    TPic clipped(4, 4, 0);
    // Cutting the start from -1 to 0 moves the source start by 1 as well, so (0, 0) takes source
    // (1, 1) and the odd corner is lost. The source ends at column 2, which lands on column 1.
    clipped.BlitClipped(-1, -1, 10, 10, source, 0, 0, false);
    EXPECT_EQ(clipped.At(0, 0), 0xFF222222u) << "the source moves along with a negative destination";
    EXPECT_EQ(clipped.At(1, 1), 0xFF222222u);
    EXPECT_EQ(clipped.At(2, 2), 0u) << "cut at the source's edge";
    // The mirrored case: a source start of -1 pushes the destination on by 1, so source (0, 0)
    // lands on (3, 3) and (2, 2) stays 0.
    clipped.BlitClipped(2, 2, 5, 5, source, -1, -1, false);
    EXPECT_EQ(clipped.At(3, 3), 0xFF999999u);
    clipped.BlitClipped(4, 0, 1, 1, source, 0, 0, false); // starts beyond the edge: nothing
    // -5 + 7 = 2, so columns and rows 0 and 1 are filled and 2 is the first one left alone.
    clipped.FillRectBlendClipped(-5, -5, 7, 7, 0xFF333333);
    EXPECT_EQ(clipped.At(1, 1), 0xFF333333u);
    EXPECT_EQ(clipped.At(2, 2), 0u) << "the fill shrinks by what lies left of and above the picture";
}

TEST(PictureFill, CornersInEitherOrderFillTheSameRectangle)
{
    TPic a(5, 5, 0), b(5, 5, 0);
    // The larger corner is exclusive: columns 1 to 3 and rows 1 to 2 are filled, whichever corner
    // comes first.
    a.FillRectBlendCorners(1, 1, 4, 3, 0xFFABCDEF);
    b.FillRectBlendCorners(4, 3, 1, 1, 0xFFABCDEF);
    EXPECT_EQ(a.All(), b.All());
    EXPECT_EQ(a.At(3, 2), 0xFFABCDEFu);
    EXPECT_EQ(a.At(4, 3), 0u);
    a.FillRectBlendCorners(-3, -3, 10, 10, 0xFF000001);
    EXPECT_EQ(a.All(), std::vector<uint32_t>(25, 0xFF000001));
}

TEST(PictureTile, NegativeOffsetsCountBackFromTheEnd)
{
    TPic source(3, 2, 0);
    // Each source pixel holds y * 10 + x, so a value in the result names the place it came from.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            source.Row(y)[x] = 0xFF000000u | uint32_t(y * 10 + x);
    TPic dest(5, 3, 0);
    // Column x takes source column (x - 1) modulo 3: 0 takes 2, 1 takes 0, and 4 takes 0 again.
    // Row 2 wraps to source row 0.
    dest.TileFrom(source, -1, 0, 0);
    EXPECT_EQ(dest.At(0, 0), 0xFF000002u);
    EXPECT_EQ(dest.At(1, 0), 0xFF000000u);
    EXPECT_EQ(dest.At(4, 0), 0xFF000000u);
    EXPECT_EQ(dest.At(0, 2), 0xFF000002u) << "rows wrap too";
}

TEST(PictureTint, RedIsTheBaseGreenAndBlueWeighTheTwoColours)
{
    TPic mask(2, 1, 0);
    mask.Row(0)[0] = 0xFF00FF00; // all colour 1
    mask.Row(0)[1] = 0x00F080FF; // grey base, half colour 1, all colour 2
    // Green weighs the last three arguments and blue the first three. The first pixel has red 0,
    // full green and no blue, so it becomes (200, 100, 0), which is 0xC86400. In the second, the
    // base 240 plus the weighted colours exceeds 255 in each channel.
    mask.Tint(0, 0, 255, 200, 100, 0);
    EXPECT_EQ(mask.At(0, 0), 0xFFC86400u);
    EXPECT_EQ(mask.At(1, 0), 0xFFFFFFFFu) << "each channel limited to 255, alpha 255";
    TPic light(2, 1, 0x00808080);
    // 0xC8 + 0x80 is over 255 and stops at 0xFF, 0x64 + 0x80 gives 0xE4, and 0 + 0x80 gives 0x80.
    mask.AddSaturated(light);
    EXPECT_EQ(mask.At(0, 0), 0xFFFFE480u);
}

TEST(PictureSize, ResizeRefusesSizesThatCannotBeAndKeepsThePicture)
{
    TPic p(2, 2, 0xFF010203);
    // A zero width, a negative height, a side over the limit, and 8192 x 8192, which would be
    // 67108864 pixels. After each refusal the old size and pixels must still be there.
    for (auto [w, h] : {std::pair{0, 5}, {5, -1}, {kMaxTgaSide + 1, 1}, {8192, 8192}})
        EXPECT_EQ(p.Resize(w, h), 0) << w << " x " << h;
    EXPECT_EQ(p.Width(), 2);
    EXPECT_EQ(p.At(1, 1), 0xFF010203u);
}

TEST(PictureTga, ReadsThroughAStreamAndARefusedImageLeavesThePicture)
{
    const unsigned char tga[] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0,
                                 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    TPic p(1, 1, 0xFF445566);
    MemoryStream stream(tga, sizeof tga);
    ASSERT_EQ(p.ReadTGA(stream), 1);
    // The rows come out in reverse: the first two stored pixels form the lower row. Their bytes
    // lie blue first, and the missing alpha becomes 0xFF.
    EXPECT_EQ(p.All(), (std::vector<uint32_t>{0xFFFF0000, 0xFFFFFFFF, 0xFF0000FF, 0xFF00FF00}));

    unsigned char eightBit[sizeof tga];
    std::copy(std::begin(tga), std::end(tga), eightBit);
    eightBit[16] = 8;
    MemoryStream refused(eightBit, sizeof eightBit);
    // The picture now holds the image read above, so its width and first pixel show that the
    // refusal changed nothing.
    EXPECT_EQ(p.ReadTGA(refused), 0);
    EXPECT_EQ(p.Width(), 2);
    EXPECT_EQ(p.At(0, 0), 0xFFFF0000u);
}

TEST(PictureStreams, MemoryStreamsGrowByStepsOrStopAtTheirCapacity)
{
    MemoryStream grows(4);
    // Six bytes go into a stream made with 4, so it has to grow to take them.
    EXPECT_EQ(grows.Write("abcdef", 6), 6);
    // Origin 2 counts from the end, 6 - 2 = 4, and origin 1 below from the current position. The
    // word is read low byte first, so 'e' is its low half.
    EXPECT_EQ(grows.Seek(-2, 2), 4);
    EXPECT_EQ(grows.ReadWord(), 'e' | 'f' << 8);
    EXPECT_EQ(grows.ReadByte(), 0) << "nothing left";
    EXPECT_EQ(grows.Seek(100, 1), 6) << "clamped to the size";

    const unsigned char bytes[] = {1, 2, 3};
    MemoryStream view(bytes, 3);
    EXPECT_EQ(view.Write("x", 1), 0) << "a view of someone else's bytes is read-only";
    // The refused write must not move the position either, so the first byte is still next.
    EXPECT_EQ(view.ReadByte(), 1);
}

TEST(PictureResources, EveryImageOfTheProgramReadsAtItsSize)
{
    struct TSize {
        int id, width, height;
    };
    const TSize sizes[] = {{7600, 9, 9},    {9600, 128, 16}, {9601, 112, 14}, {9602, 96, 12}, {9700, 68, 15},
                           {9701, 56, 12},  {9800, 100, 10}, {9801, 100, 10}, {9900, 100, 5}, {9902, 100, 2},
                           {9904, 5, 100},  {9906, 2, 100},  {10500, 4992, 39}, {10501, 3968, 31},
                           {10502, 2688, 21}, {10503, 16, 11}, {10504, 14, 11}, {10505, 12, 9}, {10506, 11, 16},
                           {10507, 11, 14}, {10508, 9, 12},  {8060, 32, 32}};
    for (const TSize& s : sizes) {
        TBmp bmp;
        bmp.LoadResource(s.id + 0x10000); // only the low 16 bits count
        EXPECT_EQ(bmp.GetWidth(), s.width) << s.id;
        EXPECT_EQ(bmp.GetHeight(), s.height) << s.id;
    }
    for (int id : TgaResourceIds()) {
        TBmp bmp;
        bmp.LoadResource(id);
        EXPECT_GT(bmp.GetWidth(), 0) << id;
    }
    // A lower bound on the list, since the loop above would also pass on an empty one.
    EXPECT_GE(TgaResourceIds().size(), 165u);
    TBmp none;
    none.LoadResource(4242);
    // An unknown id leaves a fresh picture without pixels.
    EXPECT_EQ(none.Pixels(), nullptr);
}
