#include "structure/boxlayout.h"

#include "model/catalogue/catalogue.h"

#include <algorithm>
#include <initializer_list>

namespace qv {

namespace {

bool In(int n, std::initializer_list<int> numbers) { return std::find(numbers.begin(), numbers.end(), n) != numbers.end(); }
bool Between(int n, int low, int high) { return low <= n && n <= high; }

int HeightByPorts(int inputs, int outputs)
{
    return inputs < 3 && outputs < 3 ? 56 : 16 * std::max(inputs, outputs) + 24;
}

TBoxLayout Banded(int w, int h, bool stateIcon = true)
{
    TBoxLayout b;
    b.width = w;
    b.height = h;
    b.band = true;
    b.label = {1, h - 13, w - 1, h - 1};
    if (stateIcon)
        b.stateIcon = TPoint{w - 12, h - 12};
    return b;
}

TBoxLayout Strip(int w, TRect label, std::optional<TPoint> stateIcon)
{
    TBoxLayout b;
    b.width = w;
    b.height = 16;
    b.label = label;
    b.stateIcon = stateIcon;
    return b;
}

TBoxLayout ModuleBox(int n, int inputs, int outputs)
{
    if (In(n, {0, 6, 9, 14, 116, 118}))
        return Banded(32, 48);
    if (In(n, {1, 3, 10, 12}))
        return Banded(32, 64);
    if (In(n, {2, 11, 100, 102}))
        return Banded(32, 80);
    if (In(n, {4, 13, 101}))
        return Banded(32, 112);
    if (n == 5)
        return Banded(32, 144);
    if (n == 196)
        return Banded(32, 272);
    if (In(n, {7, 8, 69, 70, 147, 167, 168, 213, 214}))
        return Banded(32, 40);
    if (In(n, {73, 115, 117, 193}))
        return Banded(40, 40);
    if (In(n, {74, 75, 103, 121, 122, 123}))
        return Banded(48, 40);
    if (In(n, {82, 83, 85, 113, 114}))
        return Banded(72, HeightByPorts(inputs, outputs));
    if (In(n, {151, 226}))
        return Strip(64, {6, 1, 56, 15}, std::nullopt);
    if (Between(n, 152, 157) || In(n, {159, 181, 182, 199}))
        return Strip(88, {9, 1, 59, 15}, TPoint{76, 3});
    if (n == 208)
        return Strip(88, {9, 1, 69, 15}, TPoint{76, 3});
    return Banded(88, HeightByPorts(inputs, outputs));
}

TBoxLayout SourceBox(int n, int inputs, int outputs)
{
    if (n == 0)
        return Strip(60, {0, 1, 50, 15}, std::nullopt);
    if (In(n, {1, 17}))
        return Strip(72, {12, 1, 62, 15}, std::nullopt);
    if (In(n, {19, 27}) || Between(n, 29, 36))
        return Banded(88, HeightByPorts(inputs, outputs));
    if (n == 24)
        return Strip(88, {28, 1, 78, 15}, TPoint{12, 3});
    if (In(n, {18, 21, 28}))
        return Strip(88, {18, 1, 78, 15}, TPoint{3, 3});
    return Strip(88, {28, 1, 78, 15}, TPoint{3, 3});
}

// The ports of the side with fewer entries centred against the other side.
int Centred(int i, int count, int inputs, int outputs)
{
    const int n = std::max(inputs, outputs);
    return n < 2 ? 12 : 8 * (2 * i - count + n) + 4;
}

bool IsAdderColumn(int n) { return Between(n, 0, 6) || Between(n, 9, 14) || Between(n, 100, 102) || In(n, {116, 118, 196}); }
bool IsSmallBox(int n)
{
    return In(n, {7, 8, 69, 70, 73, 74, 75, 103, 115, 117, 121, 122, 123, 167, 168, 193, 213, 214});
}
bool IsStripModule(int n)
{
    return Between(n, 151, 157) || In(n, {159, 181, 182, 199, 208, 226});
}

} // namespace

TBoxLayout BoxLayout(int category, int number, int inputs, int outputs)
{
    switch (category) {
    case 0: return ModuleBox(number, inputs, outputs);
    case 1: return SourceBox(number, inputs, outputs);
    case 5: return Strip(32, {1, 1, 23, 15}, std::nullopt);
    case 6: return Strip(32, {8, 1, 31, 15}, std::nullopt);
    case 7: return Banded(72, HeightByPorts(inputs, outputs), false);
    default: return Banded(88, HeightByPorts(inputs, outputs));
    }
}

int InputTop(int category, int number, int i, int inputs, int outputs)
{
    switch (category) {
    case 0:
        if (IsAdderColumn(number))
            return 16 * i;
        if (IsSmallBox(number))
            return 4;
        if (IsStripModule(number))
            return 0;
        return Centred(i, inputs, inputs, outputs);
    case 1:
        if (number == 24 && std::max(inputs, outputs) < 2)
            return 0;
        return Centred(i, inputs, inputs, outputs);
    case 5:
    case 6: return 0;
    default: return Centred(i, inputs, inputs, outputs);
    }
}

int OutputTop(int category, int number, int i, int inputs, int outputs)
{
    switch (category) {
    case 0:
        if (IsAdderColumn(number))
            return 8 * inputs - 8;
        if (IsSmallBox(number))
            return 4;
        return Centred(i, outputs, inputs, outputs);
    case 1:
        if (In(number, {19, 27}) || Between(number, 29, 36))
            return 16 * i + 4;
        return 0;
    case 5:
    case 6: return 0;
    default: return Centred(i, outputs, inputs, outputs);
    }
}

int NamedPortWidth(int nameWidth) { return std::max(kPortWidthNamed, nameWidth + kPortPinRoom + 1); }

bool PortViewsFitNames(int category) { return category == kCategoryMacro || category == kCategoryInstrument; }

TBoxLayout FitPortViews(const TBoxLayout& b, int category, int inputsWidth, int outputsWidth)
{
    const int inputs = std::max(inputsWidth, kPortWidthNamed);
    const int outputs = std::max(outputsWidth, kPortWidthNamed);
    if (!PortViewsFitNames(category) || inputs + outputs == 2 * kPortWidthNamed)
        return b;
    TBoxLayout fitted = Banded(b.width + inputs + outputs - 2 * kPortWidthNamed, b.height);
    fitted.pictureShift = inputs - kPortWidthNamed;
    return fitted;
}

TRect NameRoom(const TBoxLayout& b)
{
    TRect room = b.label;
    if (b.stateIcon && b.stateIcon->x > room.left && b.stateIcon->x < room.right)
        room.right = b.stateIcon->x - 1;
    return room;
}

std::optional<TBoxIcon> BoxIcon(int category, int number, int height, int displayType, int pictureId)
{
    const int middle = height / 2 - 23;
    if (category == 1) {
        if (number == 1) {
            if (In(displayType, {20, 21, 22, 30, 31, 32}))
                return TBoxIcon{8089, {3, 3}};
            return TBoxIcon{12002, {3, 4}};
        }
        if (number == 17)
            return TBoxIcon{8088, {2, 4}};
        if (In(number, {19, 27}) || Between(number, 29, 36))
            return pictureId ? std::optional(TBoxIcon{pictureId, {28, middle}}) : std::nullopt;
        if (In(number, {0, 18, 21, 24, 28}))
            return std::nullopt;
        return TBoxIcon{8091, {17, 3}};
    }
    if (category == 0) {
        if (In(number, {152, 153, 199}))
            return TBoxIcon{12000, {63, 3}};
        if (number == 154)
            return TBoxIcon{8015, {63, 3}};
        if (number == 155)
            return TBoxIcon{8016, {63, 3}};
        if (In(number, {156, 157, 159, 181, 182}))
            return TBoxIcon{8091, {62, 3}};
    }
    if (!pictureId)
        return std::nullopt;
    return TBoxIcon{pictureId, {category == 0 && number == 113 ? 12 : 28, middle}};
}

} // namespace qv
