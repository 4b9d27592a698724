// Drawing. Views never call the window system: every Draw and Paint receives
// an IDrawContext with an origin that the view tree moves as it descends, so
// each view draws in its own local coordinates. Coordinates are integer
// logical pixels; rectangles exclude their right and bottom edges, and a
// line leaves out its end point. Fonts are IFnt objects made by face name and
// point size (NewFnt), mapped onto the bundled DejaVu faces so that every
// machine draws the same glyphs. A text background of StdTransparent draws no
// background; a clip rectangle equal to EmptyRect clips nothing.
//
// TDrawContext paints with a QPainter, normally into a window's QImage back
// buffer; pictures are wrapped, never copied, and their pixels land as they
// are (alpha is the pictures' own business, picture.h). UI thread only.
#pragma once

#include "base/geometry.h"
#include "base/object.h"
#include "base/str.h"

#include <functional>
#include <memory>

class QFont;
class QPainter;

namespace qv {

class IBmp;
class IColor;

class IFnt : public virtual IBase {};

class TFnt : public TBase, public IFnt {
public:
    TFnt(const TStr& face, int pointSize);
    ~TFnt() override;
    const QFont* Font() const { return mFont.get(); }

private:
    std::unique_ptr<QFont> mFont;
};

// A font of the face at pointSize points; reserved is ignored.
IBase* NewFnt(const TStr& face, int pointSize, int reserved = 0);
IFnt* QueryIFnt(IBase* object);
// The bundled face that stands for a face name of the system.
const char* BundledFace(const TStr& face);

class IDrawContext {
public:
    virtual ~IDrawContext() = default;
    virtual TPoint GetOrigin() const = 0;
    virtual void SetOrigin(TPoint p) = 0;
    // Answers the font selected before, or null.
    virtual IFnt* SelectFont(IFnt* font) = 0;
    // The block of the image with its top-left at source, the destination's
    // size, to the destination's top-left.
    virtual void DrawBitmap(IBmp& bmp, TPoint source, TRect destination) = 0;
    virtual void DrawBitmapAt(IBmp& bmp, TPoint p) = 0;
    virtual void MoveTo(int32_t x, int32_t y) = 0;
    virtual void LineTo(int32_t x, int32_t y, IColor& colour) = 0;
    virtual void FillRect(TRect r, IColor& colour) = 0;
    virtual void DrawBitmapTiled(TRect r, IBmp& bmp) = 0;
    virtual int GetTextWidth(const TStr& text) = 0;
    virtual int GetTextHeight(const TStr& text) = 0;
    // The text's top-left at p (DrawTextRight: its top-right).
    virtual void DrawText(TPoint p, TRect clip, IColor& background, IColor& colour, const TStr& text) = 0;
    virtual void DrawTextRight(TPoint p, TRect clip, IColor& background, IColor& colour, const TStr& text) = 0;
    // Centred at (rect.left + rect.right) / 2 on the line y, clipped to rect.
    virtual void DrawTextCentred(int32_t y, TRect rect, IColor& background, IColor& colour, const TStr& text) = 0;
};

// One tile of a tiling: where it goes and how much of the image it shows.
struct TTile {
    TRect destination;
    bool whole;
};

// The tiles of an image of bw x bh over r, row by row: whole tiles, and the
// last column and row cut to what is left. An empty rectangle gives one tile
// cut to nothing.
void ForEachTile(TRect r, int32_t bw, int32_t bh, const std::function<void(const TTile&)>& tile);

class TDrawContext : public IDrawContext {
public:
    // Draws with painter (not owned); the origin is relative to the
    // painter's translation at attach time.
    explicit TDrawContext(QPainter& painter);
    ~TDrawContext() override;

    TPoint GetOrigin() const override { return mOrigin; }
    void SetOrigin(TPoint p) override;
    IFnt* SelectFont(IFnt* font) override;
    void DrawBitmap(IBmp& bmp, TPoint source, TRect destination) override;
    void DrawBitmapAt(IBmp& bmp, TPoint p) override;
    void MoveTo(int32_t x, int32_t y) override { mCurrent = {x, y}; }
    void LineTo(int32_t x, int32_t y, IColor& colour) override;
    void FillRect(TRect r, IColor& colour) override;
    void DrawBitmapTiled(TRect r, IBmp& bmp) override;
    int GetTextWidth(const TStr& text) override;
    int GetTextHeight(const TStr& text) override;
    void DrawText(TPoint p, TRect clip, IColor& background, IColor& colour, const TStr& text) override;
    void DrawTextRight(TPoint p, TRect clip, IColor& background, IColor& colour, const TStr& text) override;
    void DrawTextCentred(int32_t y, TRect rect, IColor& background, IColor& colour, const TStr& text) override;

private:
    enum class TAlign { Left, Right, Centre };
    void Text(TPoint p, TRect clip, IColor& background, IColor& colour, const TStr& text, TAlign align);

    QPainter& mPainter;
    TPoint mOrigin;
    TPoint mCurrent;
    IFnt* mFont = nullptr;
};

} // namespace qv
