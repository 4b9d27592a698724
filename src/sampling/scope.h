// What the Scope offers its panel display: the captured trace read at a
// position across the display, and the display routine that turns it into
// one pixel height per column of the module's graph table.
#pragma once

#include "model/modules/mem.h"

namespace qv {
class TSModul;
}

namespace qv::sampling {

struct ScopeState {
    // Binds the capture buffer: nothing captured, the trace ending at the
    // buffer's end until TP or TS place it. UI thread or audio thread.
    static void BindBuffer(TSModul& module);
    // The Y offset the graph view places the trace by ("YP"); 0 without state.
    static float GetYOffset(const TSModul& module);
};

// The frozen trace's value at x (0 at the display's left edge, 1 at its
// right edge) scaled by 1 / YS and moved by YP, or FLT_MAX (no point) for a
// position before the trace or at or past its frozen end, before a trace is
// complete and without state. Any thread.
float LookupScaledTableValue(TMem* mem, float x);

// The display refresh: every column i of a display w wide and h high gets
// (v + 1) (h - 1) / 2 for the value v at x = i / (w - 1), so YS 1 and YP 0
// span -1 (bottom row) to 1 (top row). UI thread.
void MonoDisplay_Scope(TMem* mem);

} // namespace qv::sampling
