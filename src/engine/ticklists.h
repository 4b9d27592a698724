// The routines that run beside the per-sample call sequence, and the
// selectors that give each module type its routine.
//
// A few module types do not compute per sample: they step at the control rate
// (LFO, Slow Random, the Event Smoother "S", "A/E", "Hold", "System Info",
// the tap times of the Multi-Tap Delay), on every MIDI clock tick of the song
// clock ("1/96", "Sync", "SongPos"), or whenever the tempo changes ("Tempo
// Info"). The engine runner keeps one list per rate of (block, routine) pairs
// and calls the routines at that rate; it asks the poly selectors below which
// routine a module gets. A poly selector answers the mono routine for a block
// of one voice when the mono table has one, and its own table otherwise, so a
// one-voice block of a type only the poly table knows still gets a routine.
//
// The control-rate and clock routines take the block only, like an audio
// kernel; the tempo routine is called like an event handler with (block,
// selector, beats per second). They end by sending their result through the
// block's fan-out, except the Multi-Tap Delay's, which prepares the tap times
// its audio kernel reads. A poly routine sends voice k to voice k of each
// target; a mono one, and the routines whose module has one voice of output
// however many it has (S, the clock and tempo modules), send to every voice.
// Every routine runs on the thread that owns the engine (the audio thread
// while audio runs) and allocates, frees and locks nothing.
#pragma once

#include "model/modules/mem.h"

namespace qv {

class TSModul;

// [ui] A Sync module's pulse rate and pulse length, in clocks. Its clock
// routine reads them while blocks run; the UI is their only writer.
void SetSyncRate(TSModul& m, int clocks);
void SetSyncDuration(TSModul& m, int clocks);

// Control-rate routines: once per control tick.
void MonoControl_LFO(TMem* mem);
void PolyControl_LFO(TMem* mem);
void MonoControl_SlowRandom(TMem* mem);
void PolyControl_SlowRandom(TMem* mem);
// Also called by the model's resend of stored values, by the block's voices.
void MonoControl_EventSmoother(TMem* mem);
void PolyControl_EventSmoother(TMem* mem);
void MonoControl_AToE(TMem* mem);
void PolyControl_AToE(TMem* mem);
void MonoControl_Hold(TMem* mem);
void PolyControl_Hold(TMem* mem);
void MonoControl_SystemInfo(TMem* mem);
void MonoMultiTapTimes(TMem* mem);
void PolyMultiTapTimes(TMem* mem);

// Clock routines: on every clock tick while the transport runs.
void MonoClock_Clock96(TMem* mem);
void PolyClock_Clock96(TMem* mem);
void MonoClock_SyncClock(TMem* mem);
void PolyClock_SyncClock(TMem* mem);
void MonoClock_SongPos(TMem* mem);
void PolyClock_SongPos(TMem* mem);

// Tempo routines: (block, selector, tempo in quarter notes per second).
void MonoTempo_TempoInfo(TMem* mem, int selector, float beatsPerSecond);
void PolyTempo_TempoInfo(TMem* mem, int selector, float beatsPerSecond);

// The sample modules live above the engine: a module type of theirs that
// follows the song clock gets its clock routine from the selector they
// install at start-up (poly: for a block of more than one voice). UI thread,
// before any list is built.
using TSampleClockSelector = TAudioFkt (*)(const TSModul* module, bool poly);
void SetSampleClockSelector(TSampleClockSelector selector);

// The routine of a module for each list, or null. Any thread; the poly
// selectors read the module's block for its voice count.
TAudioFkt GetMonoControlRateFkt(const TSModul* module);
TAudioFkt GetPolyControlRateFkt(const TSModul* module);
TAudioFkt GetMonoClockFkt(const TSModul* module);
TAudioFkt GetPolyClockFkt(const TSModul* module);
TEventFkt GetMonoTempoFkt(const TSModul* module);
TEventFkt GetPolyTempoFkt(const TSModul* module);

// State guards: once per block, after the block's samples. The recursive
// filters and equalisers keep what reached them in their memories, so one NaN
// or infinity at their input would silence the voice until the ensemble is
// built again, and a huge number hold it for minutes; their guard clears the
// memories of a voice once one of them is no longer a finite number or lies
// far beyond any sane level, and the voice plays again from the next block.
// Null for the other types. Any thread.
TAudioFkt GetStateGuardFkt(int category, int number);

} // namespace qv
