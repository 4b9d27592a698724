// Where things sit on a module's box: its size, the label strip, the state
// icon, the picture and the tops of its port views, all by module type and
// port counts. Plain arithmetic over the type tables, tested without a window.
#pragma once

#include "base/geometry.h"
#include "model/catalogue/moduletypes.h"

#include <optional>

namespace qv {

struct TBoxLayout {
    int width = 0;
    int height = 0;
    TRect label;
    std::optional<TPoint> stateIcon;
    // A name strip across the bottom of the box.
    bool band = false;
    // How far right of its standard place the picture sits.
    int pictureShift = 0;
};

TBoxLayout BoxLayout(TModuleType type, int inputs, int outputs);

// The part of the label the name may take: all of it, short of the state
// icon where that sits on the label.
TRect NameRoom(const TBoxLayout& b);

// The top of input (or output) i of a box, in box coordinates.
int InputTop(TModuleType type, int i, int inputs, int outputs);
int OutputTop(TModuleType type, int i, int inputs, int outputs);

// The box's small picture and its place; none when the box shows none. The
// fader's depends on its display type; pictureId is the type's own picture
// from the catalogue (0 for none).
struct TBoxIcon {
    int id;
    TPoint at;
};
std::optional<TBoxIcon> BoxIcon(TModuleType type, int height, int displayType, int pictureId);

inline constexpr int kPortHeight = 16;
inline constexpr int kPortWidthUnnamed = 10;
inline constexpr int kPortWidthNamed = 26;
// What the pin mark takes beside a port's name, in the name's direction.
inline constexpr int kPortPinRoom = 6;

// Whether the boxes of the category size their named port views to the
// names (the users name those ports: macros and instruments).
bool PortViewsFitNames(int category);
// The view of such a port for a name that wide: the name, then the pin
// mark; never narrower than the standard named port.
int NamedPortWidth(int nameWidth);

// A macro's or instrument's box grown so that its widest input view, the
// picture and its widest output view fit side by side; the picture moves
// right as far as the inputs grew. Other boxes stay as they are.
TBoxLayout FitPortViews(const TBoxLayout& b, int category, int inputsWidth, int outputsWidth);

} // namespace qv
