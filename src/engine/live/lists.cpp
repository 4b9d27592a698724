/*
 * Keeps the engine's lists as parallel arrays, where one index ties a record to its routines, so
 * each edit changes the arrays alike.
 */
#include "engine/live/lists.h"

#include <algorithm>

namespace qv {

// Does not look for duplicates: a record appended twice would still be listed after one Remove.
template <typename TRoutine, int kCapacity> bool TTickList<TRoutine, kCapacity>::Append(TMem* record, TRoutine routine)
{
    if (count >= kCapacity)
        return false;
    records[count] = record;
    routines[count] = routine;
    ++count;
    return true;
}

template <typename TRoutine, int kCapacity> bool TTickList<TRoutine, kCapacity>::Remove(const TMem* record)
{
    TMem** end = records + count;
    TMem** found = std::find(records, end, record);
    if (found == end)
        return false;
    const int i = int(found - records);
    // With count 3 and i 1, slot 2 moves to slot 1; its old copy stays beyond the new count.
    std::copy(records + i + 1, end, records + i);
    std::copy(routines + i + 1, routines + count, routines + i);
    --count;
    return true;
}

// The member bodies are in this source, so a new routine type or capacity needs its instantiation
// here to link.
template struct TTickList<TAudioFkt, 200>;
template struct TTickList<TEventFkt, 200>;
template struct TTickList<TAudioFkt, 400>;
template struct TTickList<TTransportFkt, 128>;
template struct TTickList<TAudioFkt, TMainList::kCap>;

bool TMainList::Append(TMem* record, TAudioFkt kernel, TAudioFkt calc)
{
    if (count >= kCap)
        return false;
    records[count] = record;
    kernels[count] = kernel;
    calcKernels[count] = calc;
    ++count;
    return true;
}

// The index must be below count; it is not checked.
void TMainList::RemoveAt(int i)
{
    std::copy(records + i + 1, records + count, records + i);
    std::copy(kernels + i + 1, kernels + count, kernels + i);
    std::copy(calcKernels + i + 1, calcKernels + count, calcKernels + i);
    --count;
}

// Old entries stay in the arrays until appends overwrite them.
void TEngineLists::Empty()
{
    main.count = 0;
    control.count = 0;
    clock.count = 0;
    tempo.count = 0;
    meter.count = 0;
    transport.count = 0;
    guard.count = 0;
    audioIn = nullptr;
    audioOut = nullptr;
}

} // namespace qv
