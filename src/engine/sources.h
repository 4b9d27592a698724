// Source modules at run time: the panel, MIDI and system sources (category 1)
// produce events instead of consuming them.
//
// The instrument keeps a list of source blocks per MIDI message kind and calls
// each block's routine when a message arrives (on the thread that delivers
// MIDI); the model asks a source to send its current value again after wiring
// and setting changes (UI thread). Every routine ends in the same fan-out: the
// value is stored in the source's own output slot and handed to the handler of
// every connected input, voice by voice. A mono source feeds every voice of a
// poly target; a note-driven poly source feeds its voice k to voice k of each
// target. Nothing here allocates or locks; each value is one aligned 32-bit
// store that the kernels read at their next tick.
#pragma once

namespace qv {

// The pitch offset of unison copy n with spread d: 0, d, -d, 2d, -2d, ... for
// n = 0, 1, 2, 3, 4. Any thread.
inline float UnisonOffset(float d, int n)
{
    return (n & 1) ? d * float((n + 1) >> 1) : -d * float(n >> 1);
}

} // namespace qv
