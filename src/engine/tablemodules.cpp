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
    return mem->mpMod ? mem->mpMod->mpTable.load(std::memory_order_acquire) : nullptr;
}

// One sample of one voice of the Audio Table. Audio thread.
template <bool kClip, bool kX, bool kY> void AudioTableVoice(TRealArray& table, TTableCells& cells, TEventVoice v)
{
    const float sx = v.Slot(kTableSlotXScale);
    const float sy = v.Slot(kTableSlotYScale);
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
    const TArrayModParams* settings = table ? query.mem->mpMod->mpTableParams.get() : nullptr;
    if (!table || !table->LiveCells() || !settings)
        return nullptr;
    if (settings->UseFallbackRoutine())
        return NullAudioFkt;
    int mode = settings->GetInterpolation();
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
    v.Slot(kTableSlotReadX) = rx;
    v.Slot(kTableSlotReadY) = ry;
    return ReadCellsByMode(cells, rx * v.Slot(kTableSlotXScale), ry * v.Slot(kTableSlotYScale), s.GetInterpolation(),
                           s.GetClip() != 0);
}

void WriteForEvent(TTableCells& cells, TEventVoice v, float value)
{
    TRealArray& table = *TableOf(v.mem);
    const float wx = v.Input(kTableInWX);
    const float wy = v.Input(kTableInWY);
    v.Slot(kTableSlotWriteX) = wx;
    v.Slot(kTableSlotWriteY) = wy;
    const float x = wx * v.Slot(kTableSlotXScale);
    const float y = wy * v.Slot(kTableSlotYScale);
    float& cell = v.mem->mpMod->mpTableParams->GetClip() ? CellAt<true>(cells, x, y) : CellAt<false>(cells, x, y);
    cell = std::min(std::max(value, table.GetMinimum()), table.GetMaximum());
    table.SetModified(true);
}

// What a view handler moves: the module's table, its settings and its table view; all null while
// one of them is missing or the table is not ready.
struct TTableView {
    TRealArray* table = nullptr;
    const TArrayModParams* settings = nullptr;
    TArrayViewParams* view = nullptr;

    explicit TTableView(const TMem* mem)
    {
        TRealArray* t = TableOf(mem);
        if (!t || t->IsNotReady() || !mem->mpMod->mpTableParams)
            return;
        view = dynamic_cast<TArrayViewParams*>(mem->mpMod->mpViewParams.get());
        if (view) {
            table = t;
            settings = mem->mpMod->mpTableParams.get();
        }
    }
};

// The view handlers move the view a wired event asks for: the axis stops fitting itself to the
// table, which would undo the move at the view's next refresh.
void MonoEvent_TableViewXOffset(TMem* mem, int, float value)
{
    if (const TTableView t{mem}; t.view) {
        t.view->mXAxis.mAutomatic = 0;
        t.view->mXAxis.SetPosition(t.table->MapColumn(t.table->ToXUnits(value), *t.settings));
    }
}

void MonoEvent_TableViewXRange(TMem* mem, int, float value)
{
    if (const TTableView t{mem}; t.view) {
        t.view->mXAxis.mAutomatic = 0;
        t.view->mXAxis.mWidth = t.table->ToXUnits(value);
    }
}

void MonoEvent_TableViewYOffset(TMem* mem, int, float value)
{
    if (const TTableView t{mem}; t.view) {
        t.view->mRowAxis.mAutomatic = 0;
        t.view->mRowAxis.SetPosition(t.table->MapRow(t.table->ToYUnits(value), *t.settings));
    }
}

void MonoEvent_TableViewYRange(TMem* mem, int, float value)
{
    if (const TTableView t{mem}; t.view) {
        // 0 or less shows every row again.
        t.view->mRowAxis.mAutomatic = value > 0.0f ? 0 : 1;
        t.view->mRowAxis.mWidth = value > 0.0f ? t.table->ToYUnits(value) : -1.0f;
        mem->mpMod->mRedrawPicture = 1;
    }
}

constexpr THandlerEntry kTableModuleHandlers[] = {
    {kEventTableRead, MonoEvent_EventTableRead},   {kEventTableWrite, MonoEvent_EventTableWrite},
    {kViewXOffset, MonoEvent_TableViewXOffset},    {kViewXRange, MonoEvent_TableViewXRange},
    {kViewYOffset, MonoEvent_TableViewYOffset},    {kViewYRange, MonoEvent_TableViewYRange},
};

} // namespace

TAudioFkt GetMonoAudioTableFkt(const TKernelQuery& query) { return ChooseAudioTableKernel(query, false); }
TAudioFkt GetPolyAudioTableFkt(const TKernelQuery& query) { return ChooseAudioTableKernel(query, true); }

void MonoEvent_EventTableRead(TMem* mem, int voice, float)
{
    const TEventVoice v{mem, voice};
    if (const TTableCells* cells = ReadyCells(mem))
        v.Send(kTableSlotOut, ReadForEvent(*cells, v));
}

void MonoEvent_EventTableWrite(TMem* mem, int voice, float value)
{
    if (TTableCells* cells = ReadyCells(mem))
        WriteForEvent(*cells, {mem, voice}, value);
}

std::span<const THandlerEntry> TableHandlers() { return kTableModuleHandlers; }

} // namespace qv
