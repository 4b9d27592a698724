// Macros and instruments shown inside another panel: a frame with a title
// around the control views of the modules they contain. The frame follows
// its contents (the contained views are its siblings, kept in front of it),
// so moving a control moves the frame; an empty macro is not shown, an empty
// instrument is a title bar at its stored place. A double click on the frame
// opens the macro's structure or the instrument's own panel. UI thread only.
#pragma once

#include "panel/ctrlview.h"

namespace qv {

class TMacroView : public TCtrlView {
public:
    using TCtrlView::TCtrlView;
    void Layout() override;
    void Paint(IDrawContext& dc, TRect clip) override;
    void OnDoubleClickOutside(int32_t x, int32_t y) override;

private:
    int mTitled = 1;
};

class TInstrView : public TCtrlView {
public:
    using TCtrlView::TCtrlView;
    void Layout() override;
    void Paint(IDrawContext& dc, TRect clip) override;
    void OnDoubleClickOutside(int32_t x, int32_t y) override;
};

} // namespace qv
