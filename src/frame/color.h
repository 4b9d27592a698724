// Colours of the user interface. An IColor is an RGB value kept as a COLORREF
// word (0x00BBGGRR: red in the low byte) that hands out a pen and a brush of
// its colour, made on first use and dropped whenever the value changes, so
// that drawing with a colour creates nothing after the first time.
//
// The standard colour table holds eighteen colours built at start-up and
// released at the end. Its last entry, StdTransparent, is black like StdBlack
// but stands, as a text background, for "draw no background": the drawing
// context recognises it by identity, never by value. UI thread only.
#pragma once

#include "base/object.h"

#include <cstdint>
#include <memory>

class QPen;
class QBrush;

namespace qv {

using TColorRef = uint32_t;

constexpr TColorRef MakeColorRef(int red, int green, int blue)
{
    return TColorRef(red & 0xFF) | TColorRef(green & 0xFF) << 8 | TColorRef(blue & 0xFF) << 16;
}

class IColor : public virtual IBase {
public:
    virtual TColorRef GetRGB() const = 0;
    virtual void SetRGB(TColorRef rgb) = 0;
    virtual int GetRed() const = 0;
    virtual int GetGreen() const = 0;
    virtual int GetBlue() const = 0;
    // The value is not masked: callers pass 0..255.
    virtual void SetRed(int v) = 0;
    virtual void SetGreen(int v) = 0;
    virtual void SetBlue(int v) = 0;
};

class DColor : public TBase, public IColor {
public:
    explicit DColor(TColorRef rgb = 0);
    ~DColor() override;
    DColor(const DColor&) = delete;
    DColor& operator=(const DColor&) = delete;

    void CopyFrom(const IBase& other) override;
    bool IsEqual(const IBase& other) const override;

    TColorRef GetRGB() const override { return mRgb; }
    void SetRGB(TColorRef rgb) override;
    int GetRed() const override { return int(mRgb & 0xFF); }
    int GetGreen() const override { return int(mRgb >> 8 & 0xFF); }
    int GetBlue() const override { return int(mRgb >> 16 & 0xFF); }
    void SetRed(int v) override { SetRGB(TColorRef(v) | (mRgb & ~0xFFu)); }
    void SetGreen(int v) override { SetRGB((mRgb & ~0xFF00u) | TColorRef(v) << 8); }
    void SetBlue(int v) override { SetRGB((mRgb & ~0xFF0000u) | TColorRef(v) << 16); }
    void SetColorRef(TColorRef rgb) { SetRGB(rgb); }

    // 0xFF000000 + red x 65536 + green x 256 + blue: the colour as a pixel.
    uint32_t Argb() const { return 0xFF000000u | uint32_t(GetRed()) << 16 | uint32_t(GetGreen()) << 8 | GetBlue(); }

    // A solid pen of width 1 and a solid brush of the colour, made on first
    // use and kept until the colour changes; null when they cannot be made
    // (the pen says so to the user), tried again on the next call.
    const QPen* GetPen();
    const QBrush* GetBrush();
    void DropCache();

private:
    TColorRef mRgb;
    std::unique_ptr<QPen> mPen;
    std::unique_ptr<QBrush> mBrush;
};

// A new DColor of red | green << 8 | blue << 16, each taken modulo 256; null
// (after the out-of-memory message) when it cannot be made.
IBase* NewColor(int red, int green, int blue);
IColor* QueryIColor(IBase* object);

// The standard colour table, in its order.
extern DColor* StdBlack;
extern DColor* StdWhite;
extern DColor* StdGray;
extern DColor* StdLightGray;
extern DColor* StdDarkRed;
extern DColor* StdRed;
extern DColor* StdDarkGreen;
extern DColor* StdMidGreen;
extern DColor* StdGreen;
extern DColor* StdDarkBlue;
extern DColor* StdBlue;
extern DColor* StdOlive;
extern DColor* StdYellow;
extern DColor* StdPurple;
extern DColor* StdMagenta;
extern DColor* StdTeal;
extern DColor* StdCyan;
extern DColor* StdTransparent;

inline constexpr int kStandardColourCount = 18;

// Builds the table (once; a second call changes nothing) and deletes it.
void InitStandardColours();
void DestroyStandardColours();
// Entry 1..18 of the table; null outside it or while the table is not built.
DColor* StandardColour(int number);

} // namespace qv
