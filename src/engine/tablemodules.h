// The table modules in the engine: the Audio Table's kernels, the Event
// Table's read and write handlers, and the view handlers of both (ids 149 to
// 152: X offset and range in X units, Y offset and range in Y units), which
// leave the move they ask for to the table view's UI thread (viewparams.h).
//
// Both modules reach their value table and its settings through their module.
// A kernel loads the table's live cells once per sample (tablecells.h), so a
// table whose cells are being replaced is read whole, old or new, never freed.
// Positions are the inputs times the position scales in value slots 3 (X) and
// 4 (Y), clipped or wrapped by the module's clip switch and read with the
// interpolation it asks for. The Audio Table writes its In signal into the
// cell at (WX, WY) while W is above 0; the Event Table reads on R and writes
// In, limited to the table's value range, on In. Both writes set the table's
// modified mark, which the panel's table view takes over.
#pragma once

#include "engine/audioloop.h"
#include "engine/kernels.h"

#include <span>

namespace qv {

// Value slots of the table modules.
enum TTableSlot : int {
    kTableSlotDX = 0,
    kTableSlotDY = 1,
    kTableSlotOut = 2,
    kTableSlotXScale = 3,
    kTableSlotYScale = 4,
    kTableSlotReadX = 5,  // Event Table: RX and RY at the last read
    kTableSlotReadY = 6,
    kTableSlotWriteX = 7, // Event Table: WX and WY at the last write
    kTableSlotWriteY = 8,
};

// Audio inputs: RX, RY, WX, WY (both modules), then In and W (Audio Table).
enum TTableInput : int { kTableInRX = 0, kTableInRY = 1, kTableInWX = 2, kTableInWY = 3, kTableInIn = 4, kTableInW = 5 };

// Kernel of the Audio Table by its table settings: none without a
// table, NullAudioFkt while the module must use its fallback routine, else the
// clip or wrap variant of its interpolation (one-row tables never interpolate
// along Y, nor along X in mode 3). UI thread.
TAudioFkt GetMonoAudioTableFkt(const TKernelQuery& query);
TAudioFkt GetPolyAudioTableFkt(const TKernelQuery& query);

// Event Table handlers (ids 146 and 147), for mono and poly blocks alike. They
// run on the thread that delivers the event and do nothing while the module
// has no table or its table is not ready.
void MonoEvent_EventTableRead(TMem* mem, int voice, float value);
void MonoEvent_EventTableWrite(TMem* mem, int voice, float value);

std::span<const THandlerEntry> TableHandlers();

} // namespace qv
