/*
 * Paints through a drawing context onto an image in memory and checks the pixels, so no window is
 * needed. Draw fills a fresh buffer with kGround, runs the test's lambda and returns the image
 * after the painter has ended; a pixel that still equals kGround counts as untouched. Tiling is
 * checked first as bare rectangles and then in pixels. The text tests count or locate changed
 * pixels, since exact glyph shapes depend on the font rendering.
 */
#include "frame/color.h"
#include "frame/drawcontext.h"
#include "frame/picture.h"
#include "screenshot.h"

#include <gtest/gtest.h>

#include <QtGui/QFontInfo>
#include <QtGui/QFontMetrics>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <vector>

using namespace qv;

namespace {

// Differs from the colours the tests draw with, so an untouched pixel cannot be mistaken for a
// drawn one.
constexpr QRgb kGround = 0xFF336699;

// A back buffer, a painter on it and the drawing context over both.
struct DrawContextTest : ::testing::Test {
    DrawContextTest() { InitStandardColours(); }
    ~DrawContextTest() override { DestroyStandardColours(); }

    // Runs draw on a fresh w x h buffer and answers the buffer.
    template <typename F> QImage Draw(int w, int h, F draw)
    {
        // This format has no alpha channel: pixel() answers with FF in the top byte, which is why
        // the expected values begin with FF.
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(kGround);
        {
            // The inner block ends the context and then the painter before the image is returned,
            // since a QPainter has to be finished before its image is handed on.
            QPainter painter(&image);
            TDrawContext dc(painter);
            draw(dc);
        }
        return image;
    }
};

// A picture whose pixel (x, y) is 0xFF000000 | y << 8 | x.
struct TCoordinates : TBmp {
    // A copied pixel thus tells which place in the picture it came from. This holds up to 256 x
    // 256; a larger x would spill into the byte of y.
    TCoordinates(int w, int h)
    {
        Resize(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                Row(y)[x] = 0xFF000000u | uint32_t(y) << 8 | uint32_t(x);
    }
};

// Keeps the destinations in the order ForEachTile visits them, and the expected lists rely on it:
// left to right, then row by row.
std::vector<TRect> Tiles(TRect r, int bw, int bh)
{
    std::vector<TRect> tiles;
    ForEachTile(r, bw, bh, [&](const TTile& t) { tiles.push_back(t.destination); });
    return tiles;
}

bool Same(const std::vector<TRect>& a, const std::vector<TRect>& b)
{
    // Given both end iterators, std::equal also fails on different lengths, so a missing or extra
    // tile is noticed.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TRect& x, const TRect& y) { return x.Equal(y); });
}

} // namespace

TEST(Tiling, LastColumnAndRowAreCutToWhatIsLeft)
{
    EXPECT_TRUE(Same(Tiles({0, 0, 25, 10}, 10, 10), {{0, 0, 10, 10}, {10, 0, 20, 10}, {20, 0, 25, 10}}));
    EXPECT_TRUE(Same(Tiles({5, 5, 25, 25}, 10, 10), {{5, 5, 15, 15}, {15, 5, 25, 15}, {5, 15, 15, 25}, {15, 15, 25, 25}}));
    // An empty rectangle still leads to one call with an empty destination, so a callback must
    // cope with a tile of no size.
    const std::vector<TRect> empty = Tiles({3, 3, 3, 3}, 10, 10);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_TRUE(empty[0].IsEmpty());
}

TEST_F(DrawContextTest, TiledPicturesLandPixelForPixelAndStopAtTheRectangle)
{
    TCoordinates tile(10, 10);
    const QImage out = Draw(30, 12, [&](IDrawContext& dc) { dc.DrawBitmapTiled({0, 0, 25, 10}, tile); });
    // (13, 4) lies in the second tile at x = 13 - 10 = 3, hence 0403. (24, 9) is the last pixel
    // before the cut at 25, at x = 4 of the third tile, hence 0904.
    EXPECT_EQ(out.pixel(13, 4), 0xFF000403u);
    EXPECT_EQ(out.pixel(24, 9), 0xFF000904u);
    EXPECT_EQ(out.pixel(25, 5), kGround);
    EXPECT_EQ(out.pixel(5, 10), kGround);
}

TEST_F(DrawContextTest, PixelsAreCopiedAsTheyAreWhateverTheirAlpha)
{
    TBmp picture;
    picture.Resize(2, 1);
    // Alpha 0 would vanish and 0x80 would mix with the ground under ordinary blending; both must
    // arrive in full colour.
    picture.Row(0)[0] = 0x00FF0000;
    picture.Row(0)[1] = 0x8000FF00;
    const QImage out = Draw(4, 4, [&](IDrawContext& dc) { dc.DrawBitmapAt(picture, {1, 1}); });
    EXPECT_EQ(out.pixel(1, 1), 0xFFFF0000u);
    EXPECT_EQ(out.pixel(2, 1), 0xFF00FF00u);
    EXPECT_EQ(out.pixel(0, 1), kGround);
}

TEST_F(DrawContextTest, LinesLeaveOutTheirEndPoint)
{
    const QImage out = Draw(12, 12, [&](IDrawContext& dc) {
        dc.MoveTo(2, 1);
        dc.LineTo(8, 1, *StdWhite);
        // Continues from (8, 1), the point the first line left out, so joined lines leave no gap
        // at the corner.
        dc.LineTo(8, 7, *StdWhite);
        dc.MoveTo(0, 3);
        // The diagonal covers (0, 3), (1, 4), (2, 5) and (3, 6) and leaves out (4, 7).
        dc.LineTo(4, 7, *StdWhite);
    });
    const QRgb white = 0xFFFFFFFF;
    EXPECT_EQ(out.pixel(2, 1), white);
    EXPECT_EQ(out.pixel(7, 1), white);
    EXPECT_EQ(out.pixel(8, 1), white) << "the second line starts there";
    EXPECT_EQ(out.pixel(8, 6), white);
    EXPECT_EQ(out.pixel(8, 7), kGround);
    EXPECT_EQ(out.pixel(3, 6), white);
    EXPECT_EQ(out.pixel(4, 7), kGround);
}

TEST_F(DrawContextTest, TheOriginMovesDrawingAndReadsBackAsSet)
{
    const QImage out = Draw(20, 20, [&](IDrawContext& dc) {
        // Writing back the origin just read must leave no shift behind. With the origin at (10, 5)
        // the 2 x 2 rectangle then covers (10, 5) to (11, 6).
        dc.SetOrigin(dc.GetOrigin());
        dc.SetOrigin({10, 5});
        EXPECT_TRUE(dc.GetOrigin().Equal({10, 5}));
        dc.FillRect({0, 0, 2, 2}, *StdRed);
        dc.FillRect({5, 5, 5, 9}, *StdRed); // empty: nothing
    });
    EXPECT_EQ(out.pixel(10, 5), 0xFFFF0000u);
    EXPECT_EQ(out.pixel(11, 6), 0xFFFF0000u);
    EXPECT_EQ(out.pixel(12, 7), kGround);
    EXPECT_EQ(out.pixel(15, 10), kGround);
}

TEST_F(DrawContextTest, TextOnTheTransparentColourLeavesTheGroundAroundTheGlyphs)
{
    EPtr<IBase> font(NewFnt(MakeStr("qrvl7cd"), 8));
    const TRect box{2, 2, 60, 18};
    const auto count = [&](const QImage& image, QRgb colour) {
        int n = 0;
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x)
                n += image.pixel(x, y) == colour;
        return n;
    };
    const QImage transparent = Draw(64, 20, [&](IDrawContext& dc) {
        dc.SelectFont(QueryIFnt(font.Get()));
        dc.DrawText({4, 3}, box, *StdTransparent, *StdWhite, MakeStr("Cutoff"));
    });
    const int untouched = count(transparent, kGround);
    // The box has 58 x 16 = 928 pixels. More than 464 must stay ground, but not all of them, or no
    // text was drawn.
    EXPECT_GT(untouched, box.Width() * box.Height() / 2);
    EXPECT_LT(untouched, box.Width() * box.Height());

    const QImage opaque = Draw(64, 20, [&](IDrawContext& dc) {
        dc.SelectFont(QueryIFnt(font.Get()));
        dc.DrawText({4, 3}, box, *StdBlack, *StdWhite, MakeStr("Cutoff"));
    });
    EXPECT_EQ(count(opaque, kGround), 0) << "a background fills the clip rectangle";
    EXPECT_EQ(opaque.pixel(1, 1), kGround);
}

TEST_F(DrawContextTest, TextIsMeasuredInTheSelectedFontAndAligned)
{
    EPtr<IBase> font(NewFnt(MakeStr("MS Sans Serif"), 8));
    const QImage out = Draw(100, 20, [&](IDrawContext& dc) {
        EXPECT_EQ(dc.SelectFont(QueryIFnt(font.Get())), nullptr);
        const int width = dc.GetTextWidth(MakeStr("Level"));
        EXPECT_GT(width, 15);
        EXPECT_GE(dc.GetTextHeight(MakeStr("Level")), 11);
        // The empty clip rectangle does not suppress the text, which is still drawn and ends at x
        // = 90.
        dc.DrawTextRight({90, 2}, EmptyRect, *StdTransparent, *StdWhite, MakeStr("Level"));
        EXPECT_EQ(dc.SelectFont(nullptr), nullptr) << "nothing that is no font is selected";
    });
    int rightmost = -1;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 100; ++x)
            if (out.pixel(x, y) != kGround)
                rightmost = std::max(rightmost, x);
    // The last glyph may leave a few columns free at its right side, so any column from 85 to 89
    // is accepted.
    EXPECT_GE(rightmost, 85);
    EXPECT_LT(rightmost, 90);
}

TEST(Fonts, FaceNamesMapOntoTheBundledDejaVuFaces)
{
    EXPECT_STREQ(BundledFace(MakeStr("qrvl8num")), "DejaVu Sans");
    EXPECT_STREQ(BundledFace(MakeStr("qrvl7cd")), "DejaVu Sans Condensed");
    EXPECT_STREQ(BundledFace(MakeStr("Courier New")), "DejaVu Sans Mono");
    EXPECT_STREQ(BundledFace(MakeStr("Times New Roman")), "DejaVu Serif");
    EPtr<IBase> font(NewFnt(MakeStr("qrvl7cd"), 8));
    const auto* fnt = dynamic_cast<TFnt*>(font.Get());
    ASSERT_NE(fnt, nullptr);
    // 8 x 96 / 72 = 10.67, rounded to 11 pixels.
    EXPECT_EQ(fnt->Font()->pixelSize(), 11) << "8 points at 96 dots per inch";
    EXPECT_EQ(QFontInfo(*fnt->Font()).family(), QStringLiteral("DejaVu Sans Condensed"));
    // The label face is the condensed cut: a module's name takes less room.
    QFont plain(QStringLiteral("DejaVu Sans"));
    // The same pixel size as the label font, so that the widths differ by the face alone.
    plain.setPixelSize(11);
    EXPECT_LT(QFontMetrics(*fnt->Font()).horizontalAdvance(QStringLiteral("NotePitch")),
              QFontMetrics(plain).horizontalAdvance(QStringLiteral("NotePitch")));
}
