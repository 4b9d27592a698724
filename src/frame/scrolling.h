// The scroll arithmetic of the editor windows, kept apart from the window so
// that it is tested without one. Scroll values count units of 4 pixels and
// divide truncating toward zero. A bar's record is the window system's: a
// range minimum..maximum of which one page is visible, so the largest
// position is maximum - page + 1. UI thread only.
#pragma once

#include "base/geometry.h"

namespace qv {

inline constexpr int kScrollUnit = 4;

struct TScrollBarInfo {
    int minimum = 0;
    int maximum = 0;
    int page = 0;
    int position = 0;
};

struct TScrollBars {
    bool horizontal = false;
    bool vertical = false;
    TScrollBarInfo h;
    TScrollBarInfo v;
};

// The bars a window needs to show content: client is the client area in
// view coordinates as it is now, beside the bars that are shown now;
// barSize is (width of a vertical bar, height of a horizontal one). A bar
// that is not needed keeps a zero record.
TScrollBars ComputeScrollBars(TRect client, bool horizontalShown, bool verticalShown, TRect content, TPoint barSize);

enum class TScrollCode { LineUp, LineDown, PageUp, PageDown, Thumb, Top, Bottom };

// The position a scroll code asks for from pos; clientLength is the visible
// height (or width) in pixels, thumb the position a thumb message carries.
// Not yet limited.
int RequestedScrollPosition(TScrollCode code, int pos, int clientLength, int thumb);

// The largest positions of the two bars over extent (content and client
// together) for a client rectangle.
int LargestVerticalPosition(TRect extent, TRect client);
int LargestHorizontalPosition(TRect extent, TRect client);

} // namespace qv
