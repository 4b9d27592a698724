/*
 * Works out which scroll bars a window needs, their records, and the positions that scroll
 * commands ask for. ComputeScrollBars settles the bars by trial, since each one shown shrinks the
 * client area and may call for the other.
 */
#include "frame/scrolling.h"

namespace qv {

namespace {

TScrollBarInfo BarInfo(int extentLength, int clientLength, int clientStart, int extentStart)
{
    // For an extent of 800 pixels from 0 and a client of 400 starting at 100, this gives maximum
    // 199, page 100 and position 25; the largest position is then 199 - 100 + 1 = 100.
    return {0, extentLength / kScrollUnit - 1, clientLength / kScrollUnit, (clientStart - extentStart) / kScrollUnit};
}

} // namespace

TScrollBars ComputeScrollBars(TRect client, bool horizontalShown, bool verticalShown, TRect content, TPoint barSize)
{
    // The client area as it would be without bars.
    if (horizontalShown)
        client.bottom += barSize.y;
    if (verticalShown)
        client.right += barSize.x;
    TScrollBars bars;
    // The client is part of the extent, so a view scrolled beyond its content still has a valid
    // position.
    TRect extent = content.United(client);
    const auto tryHorizontal = [&] {
        bars.horizontal = client.Width() < extent.Width();
        if (bars.horizontal) {
            client.bottom -= barSize.y;
            extent = content.United(client);
        }
    };
    // Take a 100 by 100 client, bars 10 thick and content 95 by 150, both from the origin. Width
    // fits at first, height does not; the vertical bar leaves 90, so the second try adds the
    // horizontal bar.
    tryHorizontal();
    bars.vertical = client.Height() < extent.Height();
    if (bars.vertical) {
        client.right -= barSize.x;
        extent = content.United(client);
        // The vertical bar took width: the horizontal one may be needed now.
        if (!bars.horizontal)
            tryHorizontal();
    }
    if (bars.horizontal)
        bars.h = BarInfo(extent.Width(), client.Width(), client.left, extent.left);
    if (bars.vertical)
        bars.v = BarInfo(extent.Height(), client.Height(), client.top, extent.top);
    return bars;
}

int RequestedScrollPosition(TScrollCode code, int pos, int clientLength, int thumb)
{
    switch (code) {
    case TScrollCode::LineUp: return pos - 4; // a line is 16 pixels
    case TScrollCode::LineDown: return pos + 4;
    // Nine tenths of the visible length, in units of 4 pixels.
    case TScrollCode::PageUp: return pos - int(clientLength * 0.225);
    // A visible length of 400 pixels moves 90 units, which is 360 pixels.
    case TScrollCode::PageDown: return pos + int(clientLength * 0.225);
    case TScrollCode::Thumb: return thumb;
    // Top and Bottom also end here and leave the position unchanged.
    default: return pos;
    }
}

int LargestVerticalPosition(TRect extent, TRect client) { return (extent.Height() - client.Height()) / kScrollUnit; }

int LargestHorizontalPosition(TRect extent, TRect client)
{
    // Each length is truncated before subtracting, which agrees with maximum - page + 1 from
    // BarInfo. For 405 and 403 this gives 101 - 100 = 1, where dividing the difference would give
    // 0.
    return extent.Width() / kScrollUnit - client.Width() / kScrollUnit;
}

} // namespace qv
