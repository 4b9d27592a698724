/*
 * Builds Qt pens and brushes from a stored RGB word on demand, and fills and empties the table of
 * standard colours. A change of value runs through SetRGB, which drops the cached pen and brush,
 * so the next GetPen or GetBrush makes new ones. The Std pointers are null until
 * InitStandardColours runs and null again after DestroyStandardColours.
 */
#include "frame/color.h"

#include "base/message.h"

#include <QtGui/QBrush>
#include <QtGui/QPen>

#include <array>

namespace qv {

DColor::DColor(TColorRef rgb) : mRgb(rgb) {}

DColor::~DColor() = default;

// An object that is no DColor leaves this colour unchanged.
void DColor::CopyFrom(const IBase& other)
{
    if (const auto* colour = dynamic_cast<const DColor*>(&other))
        SetRGB(colour->mRgb);
}

bool DColor::IsEqual(const IBase& other) const
{
    const auto* colour = dynamic_cast<const DColor*>(&other);
    return colour && colour->mRgb == mRgb;
}

// Pointers handed out by GetPen and GetBrush dangle after this call, even when the new value
// equals the old.
void DColor::SetRGB(TColorRef rgb)
{
    mRgb = rgb;
    DropCache();
}

void DColor::DropCache()
{
    mPen.reset();
    mBrush.reset();
}

const QPen* DColor::GetPen()
{
    if (!mPen) {
        // The nothrow form covers the QPen object itself; Qt allocates the pen's data inside the
        // constructor and can still throw, hence the catch as well.
        try {
            // A flat cap leaves a line's end point out, as every line of the
            // system expects.
            mPen.reset(new (std::nothrow) QPen(QColor(GetRed(), GetGreen(), GetBlue()), 1, Qt::SolidLine, Qt::FlatCap));
            if (!mPen)
                ShowOutOfMemory();
        } catch (...) {
            ShowFatalOutOfMemory();
        }
    }
    return mPen.get();
}

const QBrush* DColor::GetBrush()
{
    if (!mBrush) {
        try {
            mBrush.reset(new (std::nothrow) QBrush(QColor(GetRed(), GetGreen(), GetBlue())));
        } catch (...) {
            mBrush.reset();
        }
    }
    return mBrush.get();
}

IBase* NewColor(int red, int green, int blue) { return NewObject<DColor>(MakeColorRef(red, green, blue)); }

IColor* QueryIColor(IBase* object) { return Query<IColor>(object); }

DColor* StdBlack = nullptr;
DColor* StdWhite = nullptr;
DColor* StdGray = nullptr;
DColor* StdLightGray = nullptr;
DColor* StdDarkRed = nullptr;
DColor* StdRed = nullptr;
DColor* StdDarkGreen = nullptr;
DColor* StdMidGreen = nullptr;
DColor* StdGreen = nullptr;
DColor* StdDarkBlue = nullptr;
DColor* StdBlue = nullptr;
DColor* StdOlive = nullptr;
DColor* StdYellow = nullptr;
DColor* StdPurple = nullptr;
DColor* StdMagenta = nullptr;
DColor* StdTeal = nullptr;
DColor* StdCyan = nullptr;
DColor* StdTransparent = nullptr;

namespace {

// Holds the address of the global pointer, so the table can be const while the colours come and
// go.
struct TStandardEntry {
    DColor** colour;
    TColorRef rgb;
};

// The position is the colour's number less one: StdBlack is 1, StdTransparent 18.
const std::array<TStandardEntry, kStandardColourCount> kStandard{{
    {&StdBlack, MakeColorRef(0, 0, 0)},
    {&StdWhite, MakeColorRef(255, 255, 255)},
    {&StdGray, MakeColorRef(128, 128, 128)},
    {&StdLightGray, MakeColorRef(192, 192, 192)},
    {&StdDarkRed, MakeColorRef(128, 0, 0)},
    {&StdRed, MakeColorRef(255, 0, 0)},
    {&StdDarkGreen, MakeColorRef(0, 128, 0)},
    {&StdMidGreen, MakeColorRef(0, 192, 0)},
    {&StdGreen, MakeColorRef(0, 255, 0)},
    {&StdDarkBlue, MakeColorRef(0, 0, 128)},
    {&StdBlue, MakeColorRef(0, 0, 255)},
    {&StdOlive, MakeColorRef(128, 128, 0)},
    {&StdYellow, MakeColorRef(255, 255, 0)},
    {&StdPurple, MakeColorRef(128, 0, 128)},
    {&StdMagenta, MakeColorRef(255, 0, 255)},
    {&StdTeal, MakeColorRef(0, 128, 128)},
    {&StdCyan, MakeColorRef(0, 255, 255)},
    {&StdTransparent, MakeColorRef(0, 0, 0)},
}};

} // namespace

// If an allocation throws midway, the colours built so far stay, and a later call makes just those
// still null.
void InitStandardColours()
{
    for (const TStandardEntry& entry : kStandard)
        if (!*entry.colour)
            *entry.colour = new DColor(entry.rgb);
}

void DestroyStandardColours()
{
    for (const TStandardEntry& entry : kStandard) {
        delete *entry.colour;
        *entry.colour = nullptr;
    }
}

DColor* StandardColour(int number)
{
    if (number < 1 || number > kStandardColourCount)
        return nullptr;
    return *kStandard[size_t(number - 1)].colour;
}

} // namespace qv
