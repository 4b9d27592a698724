/*
 * Fills a whole record with the given values through its change-tracking setters, then clears the
 * modified mark they may have raised.
 */
#include "base/wndproperty.h"

namespace qv {

void TToolWndProperty::Set(int32_t visible, int32_t floatX, int32_t floatY, int32_t dockable, int32_t dockSide,
                           int32_t dockX, int32_t dockY)
{
    SetVisible(visible);
    SetFloatPos({floatX, floatY});
    SetDockable(dockable);
    SetDockSide(dockSide);
    SetDockPos({dockX, dockY});
    // Must come after the setters, since a value that differs raises the mark again.
    mModified = 0;
    mFlags = 0;
}

void TWndProperty::Set(int32_t flag, int32_t maximized, int32_t x, int32_t y, int32_t left, int32_t top,
                       int32_t right, int32_t bottom, int32_t extra)
{
    SetFlag(flag);
    SetVisible(maximized);
    SetPosition({x, y});
    SetMinPosition({-1, -1});
    SetMaxPosition({-1, -1});
    SetRect({left, top, right, bottom});
    SetExtra(extra);
    mModified = 0;
}

} // namespace qv
