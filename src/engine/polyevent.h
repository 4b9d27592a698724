// Event handlers of poly blocks, and the one selector that binds every event input.
//
// When the model binds a wire into an event input it asks GetEventFkt with the
// voice count of the receiving block and the handler id of the input's pin. A
// mono block takes the sample modules' mono handler, else the basic families'
// mono handler (event.h); a poly block takes the sample modules' poly handler,
// else the entry of the poly table. The poly table is gathered once from the
// handler tables of the families, each kept beside its handlers: the families
// whose handlers serve both block forms (kernels.h, arithmetic.h,
// tablemodules.h), the event-processing modules (polyprocessing.cpp) and the
// filter, equaliser and Geiger parameters (polyfilters.cpp).
//
// A poly handler works on one voice of its block: slot k below means element
// [voice] of value slot k, input k element [voice] of audio input k. It stores
// what the module's kernel reads at its next tick and, where the module has
// event outputs, sends each result to the same voice of every active target
// (a module whose output is monophonic sends to every voice instead, as a mono
// source does). A family's handler also serves a mono block that the selector
// gives it (an id whose mono handler is missing): it then reads the block's
// single values and sends to every voice of each target. Handlers run on the
// thread that delivers the event (MIDI, audio or UI): no allocation, no locks,
// single aligned 32-bit stores.
#pragma once

#include "engine/event.h"
#include "model/modules/mem.h"

#include <span>

namespace qv {

struct TPolyHandlerEntry {
    int id; // event-handler id of the catalogue's event input pins
    TEventFkt poly;
};

std::span<const TPolyHandlerEntry> PolyProcessingHandlers();
std::span<const TPolyHandlerEntry> PolyFilterHandlers();

// The handler for an input with handler id `id` on a block of `voices` voices,
// or null when the id has none there. Any thread; the first call builds the table.
TEventFkt GetEventFkt(int voices, int id);

// The sample, grain and delay modules live above the engine and install their
// selectors at start-up; until then (and in tests that install none) they answer
// nothing. Each answers the handler of an id, or null. UI thread, before audio runs.
using TEventSelector = TEventFkt (*)(int id);
void SetSampleEventSelectors(TEventSelector mono, TEventSelector poly);

} // namespace qv
