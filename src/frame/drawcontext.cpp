/*
 * Draws bitmaps, lines, fills and text through a QPainter, and turns requested font faces into
 * bundled DejaVu ones. A context saves the painter's state when it is made and restores it when it
 * goes, so its origin, font and pen changes end with it, and other saves on that painter must nest
 * properly around it. The selected font stays on the painter and decides both measuring and
 * drawing until the next selection. The bitmap calls all end in one unscaled copy, and the text
 * calls in one routine that aligns, clips and paints the background.
 */
#include "frame/drawcontext.h"

#include "base/message.h"
#include "frame/color.h"
#include "frame/picture.h"
#include "frame/qtconvert.h"
#include "frame/textwidth.h"

#include <QtGui/QFont>
#include <QtGui/QFontMetrics>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <array>
#include <cmath>
#include <cstring>

namespace qv {

namespace {

struct TFaceMapping {
    const char* prefix;
    const char* bundled;
};

// Face names the system asks for, by prefix, and the DejaVu face each gets;
// anything else is drawn in DejaVu Sans.
constexpr std::array<TFaceMapping, 7> kFaces{{
    // The program's own small label face is a condensed one.
    {"qrvl7cd", "DejaVu Sans Condensed"},
    {"Courier", "DejaVu Sans Mono"},
    {"Fixedsys", "DejaVu Sans Mono"},
    {"Terminal", "DejaVu Sans Mono"},
    {"Lucida Console", "DejaVu Sans Mono"},
    {"Times", "DejaVu Serif"},
    {"Georgia", "DejaVu Serif"},
}};

constexpr int kLogicalDpi = 96;

QColor ToQColor(const IColor& colour) { return QColor(colour.GetRed(), colour.GetGreen(), colour.GetBlue()); }

// The picture's pixels as an image, without a copy. Alpha is ignored: the
// pixels land as they are.
QImage Wrap(const IBmp& bmp)
{
    // The image borrows the bitmap's buffer, so the bitmap must outlive it. Rows are taken as
    // tightly packed, four bytes a pixel.
    return QImage(reinterpret_cast<const uchar*>(bmp.Pixels()), bmp.GetWidth(), bmp.GetHeight(),
                  qsizetype(bmp.GetWidth()) * 4, QImage::Format_RGB32);
}

} // namespace

const char* BundledFace(const TStr& face)
{
    // The first matching prefix wins and case counts: "Courier New" gets the mono face, "courier"
    // falls through to the default.
    for (const TFaceMapping& m : kFaces)
        if (std::strncmp(face.CStr(), m.prefix, std::strlen(m.prefix)) == 0)
            return m.bundled;
    return "DejaVu Sans";
}

// For example, 8 points give 8 * 96 / 72 = 10.67, rounded to 11 pixels; the result is never below
// 1.
TFnt::TFnt(const TStr& face, int pointSize) : mFont(std::make_unique<QFont>(QString::fromLatin1(BundledFace(face))))
{
    // Point sizes are taken at the system's logical 96 dots per inch, so a
    // font is as many logical pixels high on every screen.
    mFont->setPixelSize(std::max(1, int(std::lround(pointSize * double(kLogicalDpi) / 72))));
}

TFnt::~TFnt() = default;

IBase* NewFnt(const TStr& face, int pointSize, int /*reserved*/) { return NewObject<TFnt>(face, pointSize); }

IFnt* QueryIFnt(IBase* object) { return Query<IFnt>(object); }

int TextWidth(IFnt* font, const TStr& text)
{
    auto* qtFont = dynamic_cast<TFnt*>(font);
    if (!qtFont || !qtFont->Font())
        return 0;
    return QFontMetrics(*qtFont->Font()).horizontalAdvance(QString::fromUtf8(text.CStr()));
}

void ForEachTile(TRect r, int32_t bw, int32_t bh, const std::function<void(const TTile&)>& tile)
{
    // Keeps the divisions below from dividing by zero.
    bw = std::max(bw, 1);
    bh = std::max(bh, 1);
    const int32_t w = r.Width(), h = r.Height();
    const int32_t lastColumn = (w - 1) / bw, lastRow = (h - 1) / bh;
    for (int32_t j = 0; j <= lastRow; ++j)
        for (int32_t i = 0; i <= lastColumn; ++i) {
            const int32_t left = r.left + i * bw, top = r.top + j * bh;
            // The last column and row take what is left: a width of 10 with tiles of 4 gives
            // columns at 0, 4 and 8, the last 2 wide.
            const int32_t tw = i == lastColumn ? w - i * bw : bw;
            const int32_t th = j == lastRow ? h - j * bh : bh;
            // Tiles in the last column or row are never marked whole, even when they happen to
            // have the full size.
            tile({{left, top, left + tw, top + th}, i != lastColumn && j != lastRow});
        }
}

TDrawContext::TDrawContext(QPainter& painter) : mPainter(painter)
{
    mPainter.save();
    mPainter.setRenderHint(QPainter::Antialiasing, false);
}

TDrawContext::~TDrawContext() { mPainter.restore(); }

void TDrawContext::SetOrigin(TPoint p)
{
    // The painter's translation accumulates, so only the difference from the previous origin is
    // applied: going from 10 to 25 moves it by 15.
    mPainter.translate(p.x - mOrigin.x, p.y - mOrigin.y);
    mOrigin = p;
}

// A null or foreign font changes nothing and answers null.
IFnt* TDrawContext::SelectFont(IFnt* font)
{
    auto* fnt = dynamic_cast<TFnt*>(font);
    if (!fnt || !fnt->Font())
        return nullptr;
    IFnt* previous = mFont;
    mPainter.setFont(*fnt->Font());
    mFont = font;
    return previous;
}

void TDrawContext::DrawBitmap(IBmp& bmp, TPoint source, TRect destination)
{
    if (!bmp.Pixels())
        return;
    const QRect target = ToQRect(destination);
    // The source rectangle takes the destination's size, so pixels are copied one to one and never
    // stretched.
    mPainter.drawImage(target, Wrap(bmp), QRect(source.x, source.y, target.width(), target.height()));
}

void TDrawContext::DrawBitmapAt(IBmp& bmp, TPoint p)
{
    DrawBitmap(bmp, ZeroPoint, {p.x, p.y, p.x + bmp.GetWidth(), p.y + bmp.GetHeight()});
}

void TDrawContext::LineTo(int32_t x, int32_t y, IColor& colour)
{
    if (auto* d = dynamic_cast<DColor*>(&colour); d && d->GetPen())
        mPainter.setPen(*d->GetPen());
    mPainter.drawLine(mCurrent.x, mCurrent.y, x, y);
    // The end becomes the next line's start, so successive calls draw a connected path.
    mCurrent = {x, y};
}

void TDrawContext::FillRect(TRect r, IColor& colour)
{
    if (r.IsEmpty())
        return;
    if (auto* d = dynamic_cast<DColor*>(&colour); d && d->GetBrush())
        mPainter.fillRect(ToQRect(r), *d->GetBrush());
    else
        mPainter.fillRect(ToQRect(r), ToQColor(colour));
}

void TDrawContext::DrawBitmapTiled(TRect r, IBmp& bmp)
{
    ForEachTile(r, bmp.GetWidth(), bmp.GetHeight(), [&](const TTile& t) {
        if (t.whole)
            DrawBitmapAt(bmp, t.destination.TopLeft());
        else
            DrawBitmap(bmp, ZeroPoint, t.destination);
    });
}

int TDrawContext::GetTextWidth(const TStr& text)
{
    return mPainter.fontMetrics().horizontalAdvance(QString::fromUtf8(text.CStr()));
}

int TDrawContext::GetTextHeight(const TStr&) { return mPainter.fontMetrics().height(); }

void TDrawContext::DrawText(TPoint p, TRect clip, IColor& background, IColor& colour, const TStr& text)
{
    Text(p, clip, background, colour, text, TAlign::Left);
}

void TDrawContext::DrawTextRight(TPoint p, TRect clip, IColor& background, IColor& colour, const TStr& text)
{
    Text(p, clip, background, colour, text, TAlign::Right);
}

void TDrawContext::DrawTextCentred(int32_t y, TRect rect, IColor& background, IColor& colour, const TStr& text)
{
    Text({(rect.left + rect.right) / 2, y}, rect, background, colour, text, TAlign::Centre);
}

// For Left and Right p.x is the text's left or right edge, for Centre its middle: a middle of 50
// and a width of 31 start the text at 50 - 15 = 35.
void TDrawContext::Text(TPoint p, TRect clip, IColor& background, IColor& colour, const TStr& text, TAlign align)
{
    const QString s = QString::fromUtf8(text.CStr());
    const QFontMetrics metrics = mPainter.fontMetrics();
    const int width = metrics.horizontalAdvance(s);
    int x = p.x;
    if (align == TAlign::Right)
        x -= width;
    else if (align == TAlign::Centre)
        x -= width / 2;
    // An empty rectangle means no clipping, not that everything is clipped away.
    const bool clipped = !clip.Equal(EmptyRect);
    mPainter.save();
    if (clipped)
        mPainter.setClipRect(ToQRect(clip), Qt::IntersectClip);
    // Transparency is recognised by the object's address, not its colour value. With a clip the
    // background fills the whole clip, otherwise just the text's box.
    if (&background != StdTransparent)
        mPainter.fillRect(clipped ? ToQRect(clip) : QRect(x, p.y, width, metrics.height()), ToQColor(background));
    mPainter.setPen(ToQColor(colour));
    // Qt places text by its baseline while p.y is the top, hence the ascent.
    mPainter.drawText(x, p.y + metrics.ascent(), s);
    mPainter.restore();
}

} // namespace qv
