// Source modules at run time: the panel, MIDI and system sources (category 1)
// produce events instead of consuming them.
//
// The instrument keeps a list of source blocks per MIDI message kind and calls
// each block's routine when a message arrives (on the thread that owns the
// engine: the audio thread at a block start while processing runs); the model
// asks a source to send its current value again after wiring and setting
// changes (an instrument's setting sources, such as Voice Info, through
// IInstrEngine, which posts the send while processing runs), and a panel view
// sends what it shows (the UI thread, which while processing runs posts the
// send to the audio thread instead). Every routine
// ends in the same fan-out: the value is stored in the source's own output
// slot and handed to the handler of every connected input, voice by voice. A
// mono source feeds every voice of a poly target; a note-driven poly source
// feeds its voice k to voice k of each target. The handlers change several
// values of their block at once (an envelope's stage and level), which the
// kernels also write, so a send runs on the thread that runs the kernels, or
// while none runs. Nothing here allocates or locks.
#pragma once

namespace qv {

class TSModul;
struct TMem;

// The pitch offset of unison copy n with spread d: 0, d, -d, 2d, -2d, ... for
// n = 0, 1, 2, 3, 4. Any thread.
inline float UnisonOffset(float d, int n)
{
    return (n & 1) ? d * float((n + 1) >> 1) : -d * float(n >> 1);
}

// MIDI routines of the source lists, all (block, number, value, voice,
// unison rank); the note-off list passes the negated release velocity (0 for
// a note-on of velocity 0). Run on the thread that owns the engine.
void MidiSource_OnVelocity(TMem* b, int note, int velocity, int voice, int rank);
void MidiSource_OffVelocity(TMem* b, int note, int release, int voice, int rank);
void MidiSource_Gate(TMem* b, int note, int velocity, int voice, int rank);
void MidiSource_STGate(TMem* b, int note, int velocity, int voice, int rank);
void MidiSource_SelGate(TMem* b, int note, int velocity, int voice, int rank);
void MidiSource_NotePitch(TMem* b, int note, int velocity, int voice, int rank);
void MidiSource_Spread(TMem* b, int note, int velocity, int voice, int rank);
void MidiSource_PolyAftertouch(TMem* b, int note, int pressure, int voice, int rank);
// "Controller" (controller number) and "SelPolyAT" (note); soft takeover.
void MidiSource_Controller(TMem* b, int number, int value, int voice, int rank);
// (block, LSB, MSB): the centre 8192 gives exactly 0.
void MidiSource_PitchBend(TMem* b, int lsb, int msb, int voice, int rank);
void MidiSource_ChannelPressure(TMem* b, int pressure, int unused, int voice, int rank);
void MidiSource_ProgramChange(TMem* b, int program, int unused, int voice, int rank);
// "Start": kind 0 stop, 1 start from the song's beginning, 2 continue.
void SendTransportEvent(TMem* b, int kind);

// The value of MIDI value x in the block's range: inLow (mLow) gives the
// start, inHigh (mResolution) the end; the stepped form lands on whole steps
// of the module's step size. Any thread.
float MapMidiToRange(const TMem* b, int x);
float MapMidiToRangeStepped(const TMem* b, int x);

// A source (category 1) sends its current value to everything connected to
// it, by its type (the model's resend of stored values). UI thread.
void SendCurrentValue(TSModul& m);
// A module sends what it holds again after a rate change or a rebuild: a
// source its current value, an S module its value through its control-rate
// routine, a table module its ranges; any other sends nothing. UI thread.
void ResendValue(TSModul& m);
// Stores `value` in value slot `slot` (voice 0) and sends it through output
// `output` to every voice of every target. UI thread: while processing runs
// the audio thread does it at its next block start (model/ensemble/panelqueue.h).
void OutputValue(TSModul& m, int output, int slot, float value);

// Installs the source routines and module services the instruments call.
// Once at start-up (and by tests), UI thread.
void InstallSourceRoutines();

} // namespace qv
