// Event dispatch: how control values travel through the module graph.
//
// An event is delivered by calling the handler (TEventFkt) that the model bound
// to the receiving input. Sending a value on an event output stores it in the
// output's value slot (the output pin's index) and then calls the handler of
// every connection of that output's fan-out, in connection order, depth first:
// when SendEvent returns, every module downstream has handled the value. Nothing
// is queued. A mono sender calls each target once per voice of the target; a
// poly sender calls each target once with its own voice. Targets without a
// module or whose module is inactive are skipped.
//
// Two modules that feed each other's event inputs would recurse without end, so
// nested sends are bounded: past kMaxEventDepth the calls are dropped, counted,
// and the first drop raises a report the UI side takes once.
#pragma once

#include "model/mem.h"

#include <cstdint>

namespace qv {

// Nested sends one thread may have running before further calls are dropped.
inline constexpr int kMaxEventDepth = 256;

// Mono sender: slot `out` := value, then every voice of every target.
// Runs on the thread that produced the event; never allocates or locks.
void SendEvent(TMem* mem, int out, float value);
// Poly sender: slot `out` of `voice` := value, then each target once with `voice`.
// Runs on the thread that produced the event; never allocates or locks.
void SendEventVoice(TMem* mem, int out, int voice, float value);

// The handler that does nothing (ids 0 and 214 to 218).
void NullEventFkt(TMem* mem, int voice, float value);

// The mono handler of an event-handler id (0 to 246), or null when the id has
// none among the basic modules.
TEventFkt GetMonoEventFkt(int id);

// Calls dropped so far because nested sends passed kMaxEventDepth.
uint64_t DroppedEventCount();
// True exactly once, after the first dropped call. UI thread.
bool TakeEventCycleReport();
// Tells the user, once, that events were dropped in a loop of modules; for
// the UI thread's periodic check.
void ShowEventCycleReport();

} // namespace qv
