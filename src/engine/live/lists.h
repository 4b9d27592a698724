// The engine's lists: what the UI thread edits and every snapshot the audio
// thread runs copies (liveedits.h).
#pragma once

#include "model/modules/mem.h"

namespace qv {

// Tells a "Start" source of the transport: 0 stopped, 1 started from the
// song's beginning, 2 continued.
using TTransportFkt = void (*)(TMem* record, int kind);

// Lists of routines in insertion order, each record at most once.
template <typename TRoutine, int kCapacity> struct TTickList {
    static constexpr int kCap = kCapacity;
    TMem* records[kCapacity] = {};
    TRoutine routines[kCapacity] = {};
    int count = 0;

    // False when full.
    bool Append(TMem* record, TRoutine routine);
    // Removes the first entry of the record, keeping the order; false when
    // it is not listed.
    bool Remove(const TMem* record);
};

struct TMainList {
    static constexpr int kCap = 800;
    TMem* records[kCap] = {};
    TAudioFkt kernels[kCap] = {};
    TAudioFkt calcKernels[kCap] = {};
    int count = 0;

    bool Append(TMem* record, TAudioFkt kernel, TAudioFkt calc);
    void RemoveAt(int index);
};

struct TEngineLists {
    TMainList main;
    TTickList<TAudioFkt, 200> control;
    TTickList<TAudioFkt, 200> clock;
    TTickList<TEventFkt, 200> tempo;
    TTickList<TAudioFkt, 400> meter;
    TTickList<TTransportFkt, 128> transport;
    TTickList<TAudioFkt, TMainList::kCap> guard;
    // The blocks of the Audio In and Audio Out modules (null: none).
    TMem* audioIn = nullptr;
    TMem* audioOut = nullptr;

    // No routine and no block: what a rebuild of a tree made anew starts from.
    void Empty();
};

} // namespace qv
