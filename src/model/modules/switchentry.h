#pragma once

#include <cstdint>

namespace qv {

class TSModul;
struct TMem;

// The entry a switch plays is stored in its block's position. The MIDI
// routines record it on the audio thread; the input ports it chooses are set
// on the UI thread, which owns the wires and port flags.

// Audio thread or UI thread: the switch's recorded entry.
void RecordSwitchEntry(TMem& block, int entry);
int RecordedSwitchEntry(const TMem& block);

// UI thread: uses the inputs the entry chooses and marks the inputs the
// switch feeds for binding again.
void ApplySwitchEntry(TSModul& m, int entry);

// UI thread, at a rebuild: applies the recorded entry of every switch under
// `root` whose input ports still show another one.
void ApplyRecordedSwitchEntries(TSModul* root);

} // namespace qv
