/*
 * Reads and writes the shared cell grid of the table modules, per sample for the Audio Table and
 * per event for the Event Table, and passes wired view moves on to the table's view. Coordinates
 * arrive on the inputs and are multiplied by the block's scale slots before a cell is looked up.
 * The audio kernels have clipping and interpolation compiled in, so the kernel must be chosen
 * again when those settings change; the event handlers read the settings at each event. Each path
 * first checks that the table is there and does nothing without it.
 */
#include "engine/tablemodules.h"

#include "engine/event.h"
#include "model/modules/smodul.h"
#include "model/modules/table.h"
#include "model/modules/viewparams.h"

#include <algorithm>

namespace qv {

namespace {

constexpr int kEventTableRead = 146;
constexpr int kEventTableWrite = 147;
constexpr int kViewXOffset = 149, kViewXRange = 150, kViewYOffset = 151, kViewYRange = 152;

TRealArray* TableOf(const TMem* mem)
{
    // The acquire load pairs with a release store of the pointer, so that what was written to the
    // table before it was published is visible here.
    return mem->mpMod ? mem->mpMod->mpTable.load(std::memory_order_acquire) : nullptr;
}

// One sample of one voice of the Audio Table. Audio thread.
template <bool kClip, bool kX, bool kY> void AudioTableVoice(TRealArray& table, TTableCells& cells, TEventVoice v)
{
    const float sx = v.Slot(kTableSlotXScale);
    const float sy = v.Slot(kTableSlotYScale);
    // The read comes before the write, so a voice that reads and writes the same cell in one
    // sample outputs the old content.
    v.Slot(kTableSlotOut) = ReadCells<kClip, kX, kY>(cells, v.Input(kTableInRX) * sx, v.Input(kTableInRY) * sy);
    if (v.Input(kTableInW) > 0.0f) {
        CellAt<kClip>(cells, v.Input(kTableInWX) * sx, v.Input(kTableInWY) * sy) = v.Input(kTableInIn);
        table.SetModified(true);
    }
}

// Audio thread.
template <bool kClip, bool kX, bool kY> void MonoAudioTable(TMem* mem)
{
    TRealArray* table = TableOf(mem);
    TTableCells* cells = table ? table->LiveCellsForWrite() : nullptr;
    // Without cells nothing is written, so the output slot keeps its last value.
    if (cells)
        AudioTableVoice<kClip, kX, kY>(*table, *cells, {mem, 0});
}

// Audio thread: every voice on the same table.
template <bool kClip, bool kX, bool kY> void PolyAudioTable(TMem* mem)
{
    TRealArray* table = TableOf(mem);
    TTableCells* cells = table ? table->LiveCellsForWrite() : nullptr;
    if (!cells)
        return;
    // Voices run in order on the same cells, so a later voice can read what an earlier one wrote
    // in this same sample.
    for (int voice = 0; voice < mem->mNumVoices; ++voice)
        AudioTableVoice<kClip, kX, kY>(*table, *cells, {mem, voice});
}

// Indexed by clip, then interpolation mode 0 to 3.
constexpr TAudioFkt kMonoKernels[2][4] = {
    {MonoAudioTable<false, false, false>, MonoAudioTable<false, true, false>, MonoAudioTable<false, false, true>,
     MonoAudioTable<false, true, true>},
    {MonoAudioTable<true, false, false>, MonoAudioTable<true, true, false>, MonoAudioTable<true, false, true>,
     MonoAudioTable<true, true, true>},
};
// Laid out like kMonoKernels: bit 0 of the mode turns on interpolation in x and bit 1 in y, so
// mode 2 is y alone. The two arrays must keep the same order, as one pair of indices serves both.
constexpr TAudioFkt kPolyKernels[2][4] = {
    {PolyAudioTable<false, false, false>, PolyAudioTable<false, true, false>, PolyAudioTable<false, false, true>,
     PolyAudioTable<false, true, true>},
    {PolyAudioTable<true, false, false>, PolyAudioTable<true, true, false>, PolyAudioTable<true, false, true>,
     PolyAudioTable<true, true, true>},
};

TAudioFkt ChooseAudioTableKernel(const TKernelQuery& query, bool poly)
{
    if (!MayHaveAudioKernel(query))
        return nullptr;
    TRealArray* table = TableOf(query.mem);
    // A table found here implies a module, since TableOf returns null without one; that makes the
    // mpMod access valid.
    const TArrayModParams* settings = table ? query.mem->mpMod->mpTableParams.get() : nullptr;
    if (!table || !table->LiveCells() || !settings)
        return nullptr;
    if (settings->UseFallbackRoutine())
        return NullAudioFkt;
    int mode = settings->GetInterpolation();
    // Keeps the array index within 0 to 3. On a table one row high only mode 1 is kept, as modes 2
    // and 3 would blend with a second row.
    if (mode < 0 || mode > 3 || (table->GetHeight() == 1 && mode != 1))
        mode = 0;
    const int clip = settings->GetClip() != 0;
    return poly ? kPolyKernels[clip][mode] : kMonoKernels[clip][mode];
}

// The cells an Event Table handler may use: none while its table is missing or not ready.
TTableCells* ReadyCells(TMem* mem)
{
    TRealArray* table = TableOf(mem);
    return table && !table->IsNotReady() && mem->mpMod->mpTableParams ? table->LiveCellsForWrite() : nullptr;
}

float ReadForEvent(const TTableCells& cells, TEventVoice v)
{
    const TArrayModParams& s = *v.mem->mpMod->mpTableParams;
    const float rx = v.Input(kTableInRX);
    const float ry = v.Input(kTableInRY);
    // The slots keep the coordinates as they arrived, before scaling: with an x scale of 0.5 and
    // an input of 6, the slot holds 6 and the lookup uses 3.
    v.Slot(kTableSlotReadX) = rx;
    v.Slot(kTableSlotReadY) = ry;
    return ReadCellsByMode(cells, rx * v.Slot(kTableSlotXScale), ry * v.Slot(kTableSlotYScale), s.GetInterpolation(),
                           s.GetClip() != 0);
}

void WriteForEvent(TTableCells& cells, TEventVoice v, float value)
{
    // Call this only with cells from ReadyCells, which has checked the table and the settings used
    // here.
    TRealArray& table = *TableOf(v.mem);
    const float wx = v.Input(kTableInWX);
    const float wy = v.Input(kTableInWY);
    v.Slot(kTableSlotWriteX) = wx;
    v.Slot(kTableSlotWriteY) = wy;
    const float x = wx * v.Slot(kTableSlotXScale);
    const float y = wy * v.Slot(kTableSlotYScale);
    float& cell = v.mem->mpMod->mpTableParams->GetClip() ? CellAt<true>(cells, x, y) : CellAt<false>(cells, x, y);
    // Limits the value to the table's own range: with 0 to 1, a value of 1.5 is stored as 1.
    cell = std::min(std::max(value, table.GetMinimum()), table.GetMaximum());
    table.SetModified(true);
}

// The table view a view handler hands its move to: none while the module has no view, or its
// table is missing or not ready (the event is then dropped, as the table has nothing to show).
TArrayViewParams* ReadyView(const TMem* mem)
{
    const TRealArray* table = TableOf(mem);
    if (!table || table->IsNotReady() || !mem->mpMod->mpTableParams)
        return nullptr;
    // The cast gives null when the module has no view parameters or has those of another kind, and
    // PostViewMove then drops the event.
    return dynamic_cast<TArrayViewParams*>(mem->mpMod->mpViewParams.get());
}

// The view handlers leave the move a wired event asks for to the UI thread, which alone writes
// the view's axes (TViewMoveRequests). Audio thread (or the owner while processing is stopped).
void PostViewMove(const TMem* mem, TViewMoveRequests::TKind kind, float value)
{
    if (TArrayViewParams* view = ReadyView(mem))
        view->PostWiredMove(kind, value);
}

void MonoEvent_TableViewXOffset(TMem* mem, int, float value)
{
    PostViewMove(mem, TViewMoveRequests::kXOffset, value);
}

void MonoEvent_TableViewXRange(TMem* mem, int, float value)
{
    PostViewMove(mem, TViewMoveRequests::kXRange, value);
}

void MonoEvent_TableViewYOffset(TMem* mem, int, float value)
{
    // The y handlers post row moves: the view's vertical axis is counted in table rows.
    PostViewMove(mem, TViewMoveRequests::kRowOffset, value);
}

void MonoEvent_TableViewYRange(TMem* mem, int, float value)
{
    PostViewMove(mem, TViewMoveRequests::kRowRange, value);
}

// Pairs each handler number with its routine; a routine missing here cannot be found through
// TableHandlers.
constexpr THandlerEntry kTableModuleHandlers[] = {
    {kEventTableRead, MonoEvent_EventTableRead},   {kEventTableWrite, MonoEvent_EventTableWrite},
    {kViewXOffset, MonoEvent_TableViewXOffset},    {kViewXRange, MonoEvent_TableViewXRange},
    {kViewYOffset, MonoEvent_TableViewYOffset},    {kViewYRange, MonoEvent_TableViewYRange},
};

} // namespace

TAudioFkt GetMonoAudioTableFkt(const TKernelQuery& query) { return ChooseAudioTableKernel(query, false); }
TAudioFkt GetPolyAudioTableFkt(const TKernelQuery& query) { return ChooseAudioTableKernel(query, true); }

// The event's own value is ignored: it only triggers a read at the coordinates waiting on the
// inputs. With no ready table nothing is sent, and the targets keep their last value.
void MonoEvent_EventTableRead(TMem* mem, int voice, float)
{
    const TEventVoice v{mem, voice};
    if (const TTableCells* cells = ReadyCells(mem))
        v.Send(kTableSlotOut, ReadForEvent(*cells, v));
}

// Here the event's value is what gets stored, at the coordinates waiting on the write inputs.
// Nothing is sent on, so readers see the new cell at their next read.
void MonoEvent_EventTableWrite(TMem* mem, int voice, float value)
{
    if (TTableCells* cells = ReadyCells(mem))
        WriteForEvent(*cells, {mem, voice}, value);
}

std::span<const THandlerEntry> TableHandlers() { return kTableModuleHandlers; }

} // namespace qv
