// Where things sit on a module's box: its size, the label strip, the state
// icon, the picture and the tops of its port views, all by module type and
// port counts. Plain arithmetic over the type tables, tested without a window.
#pragma once

#include "base/geometry.h"

#include <optional>

namespace qv {

struct TBoxLayout {
    int width = 0;
    int height = 0;
    TRect label;
    std::optional<TPoint> stateIcon;
    // A name strip across the bottom of the box.
    bool band = false;
};

TBoxLayout BoxLayout(int category, int number, int inputs, int outputs);

// The part of the label the name may take: all of it, short of the state
// icon where that sits on the label.
TRect NameRoom(const TBoxLayout& b);

// The top of input (or output) i of a box, in box coordinates.
int InputTop(int category, int number, int i, int inputs, int outputs);
int OutputTop(int category, int number, int i, int inputs, int outputs);

// The box's small picture and its place; none when the box shows none. The
// fader's depends on its display type; pictureId is the type's own picture
// from the catalogue (0 for none).
struct TBoxIcon {
    int id;
    TPoint at;
};
std::optional<TBoxIcon> BoxIcon(int category, int number, int height, int displayType, int pictureId);

inline constexpr int kPortHeight = 16;
inline constexpr int kPortWidthUnnamed = 10;
inline constexpr int kPortWidthNamed = 26;

} // namespace qv
