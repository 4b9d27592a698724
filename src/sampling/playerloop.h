// How a player voice moves through its sound: the steps that the Sampler,
// the Sampler FM and the Sampler Loop share.
//
// A player voice advances by its increment (plus, in the FM kernels, the "F"
// input) at every tick. When it passes the end of its loop window it either
// stops there, its output handed to the decaying offsets, or the window is
// read again (each module takes it from its own place: the sound file, or
// the "LS" and "LL" inputs), the position wraps into it keeping its phase
// however far it overshot, and an alternating loop turns. In oscillator mode
// one pass of the loop lasts one period of the pitch.
//
// A module's window reader is a callable taking the voice: it stores
// loopStart and loopEnd and answers the window's length in frames.
// Audio thread, or a trigger handler on the thread the module's events run.
#pragma once

#include "sampling/samplevoice.h"

#include <cstdint>

namespace qv::sampling {

// Oscillator mode: one pass of a loop of `loopLength` frames lasts one period
// of the pitch (a loop of length 0 counts as one frame).
template <class S> void OscillatorSpeed(const TSampleVoice<S>& voice, int32_t loopLength)
{
    using V = TVoiceSlot;
    const float rate = voice.F(V::oscRate);
    const float m = loopLength != 0 ? float(loopLength) * rate : rate;
    const float factor = voice.F(V::factor);
    voice.SetF(V::factor, factor > 0.0f ? m : factor < 0.0f ? -m : 0.0f);
    voice.RefreshDirection();
}

// Puts a triggered voice at `pos` (clamped into its window) and starts it in
// its entry's direction: backward from the window's end when pos lies at or
// before its start, forward from its start when pos lies beyond its end.
template <class S> void PlaceAndStart(const TSampleVoice<S>& voice, int32_t pos, float frac)
{
    using V = TVoiceSlot;
    const int32_t loopStart = voice.I(V::loopStart), loopEnd = voice.I(V::loopEnd);
    if (voice.I(V::backward)) {
        if (pos <= loopStart)
            pos = loopEnd;
        else if (pos >= voice.I(V::length))
            pos = voice.I(V::length) - 1;
    } else if (pos > loopEnd) {
        pos = loopStart;
    } else if (pos <= 0) {
        pos = 0;
    }
    voice.SetI(V::pos, pos);
    voice.SetF(V::frac, frac);
    voice.Start();
}

// The voice reached the end of its window (moving forward or backward) at p:
// it stops there (no loop, or released without loop in release; only a gate
// of exactly 0 counts as released), or the window is read again, p wraps
// into it and an alternating loop turns.
template <class S, class Window>
void ReachEnd(const TSampleVoice<S>& voice, int64_t p, float frac, bool forward, Window takeWindow)
{
    using V = TVoiceSlot;
    const bool release = voice.F(V::gate) == 0.0f && !voice.I(V::loopInRelease);
    if (!voice.I(V::loopOn) || release) {
        voice.SetI(V::pos, forward ? voice.I(V::loopEnd) - 1 : voice.I(V::loopStart));
        voice.Stop();
        return;
    }
    if (!voice.Entry()) {
        p = 0;
        frac = 0.0f;
    } else if (const int32_t loopLength = takeWindow(voice); loopLength <= 0) {
        p = voice.I(V::loopStart);
    } else {
        const int64_t loopStart = voice.I(V::loopStart);
        p = p % loopLength + loopLength * (loopStart / loopLength);
        if (p < loopStart)
            p += loopLength;
        if (voice.I(V::oscMode))
            OscillatorSpeed(voice, loopLength);
    }
    voice.SetF(V::frac, frac);
    if (voice.I(V::alternating)) {
        const float signedFactor = -voice.F(V::signedFactor);
        voice.SetF(V::signedFactor, signedFactor);
        voice.SetF(V::increment, voice.F(V::pitchHz) * signedFactor);
        voice.SetI(V::direction, -voice.I(V::direction));
        p = voice.I(V::loopStart) + int64_t(voice.I(V::loopEnd)) - p;
    }
    voice.SetI(V::pos, int32_t(p));
}

// Moves the voice by frac (its fraction plus this tick's step).
template <class S, class Window> void Advance(const TSampleVoice<S>& voice, float frac, Window takeWindow)
{
    using V = TVoiceSlot;
    const int64_t pos = voice.I(V::pos);
    if (frac >= 0.0f) {
        const int32_t n = trunc_i32(frac);
        frac -= float(n);
        const int64_t p = pos + n;
        if (p >= voice.I(V::loopEnd))
            return ReachEnd(voice, p, frac, true, takeWindow);
        voice.SetI(V::pos, int32_t(p));
    } else {
        const int64_t n = int64_t(trunc_i32(-frac)) + 1;
        frac += float(n);
        const int64_t p = pos - n;
        if (p < voice.I(V::loopStart))
            return ReachEnd(voice, p, frac, false, takeWindow);
        voice.SetI(V::pos, int32_t(p));
    }
    voice.SetF(V::frac, frac);
}

// The offset after one tick's decay: x 0.998 + 1e-12, settling at 5e-10
// rather than falling into the denormals.
inline float DecayedOffset(float offset) { return float(double(offset) * 0.998 + 1e-12); }

} // namespace qv::sampling
