// How a player voice moves through its sound: the steps that the Sampler,
// the Sampler FM, the Sampler Loop and the traversal of the re-synthesis
// modules share.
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

#include "model/modules/snapshots.h"
#include "model/modules/engineside.h"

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

// Stores the window, its start snapped down to a multiple of its length in
// oscillator mode; answers its length.
template <class S> int32_t StoreLoopWindow(const TSampleVoice<S>& voice, TLoopWindow window)
{
    using V = TVoiceSlot;
    if (voice.I(V::oscMode) && window.length > 0)
        window.start = window.length * (window.start / window.length);
    voice.SetI(V::loopStart, window.start);
    voice.SetI(V::loopEnd, window.start + window.length);
    return window.length;
}

// The window reader of the sound file's loop.
template <class S> int32_t TakeSoundLoop(const TSampleVoice<S>& voice)
{
    return StoreLoopWindow(voice, SoundLoopOf(voice.Entry()));
}

// "LS" and "LL", the audio inputs of the loop window (ms at the sound's
// rate), wherever a module has them.
inline constexpr int kLoopStartInput = 4;
inline constexpr int kLoopLengthInput = 5;

// The window reader of a module with "LS" and "LL": each from the sound
// file's loop while open, the window kept inside the sound (LoopInside).
template <class S> auto InputLoopWindow(S s)
{
    return [s](const TSampleVoice<S>& voice) {
        using V = TVoiceSlot;
        const TLoopWindow file = SoundLoopOf(voice.Entry());
        const double samplesPerMs = voice.F(V::samplesPerMs);
        auto frames = [&](int input, int32_t fromFile) {
            return s.IsOpen(input) ? int64_t(fromFile) : int64_t(trunc_i32(double(s.In(input)) * samplesPerMs));
        };
        return StoreLoopWindow(voice, LoopInside(frames(kLoopStartInput, file.start),
                                                 frames(kLoopLengthInput, file.length), voice.I(V::length)));
    };
}

// The voice may run over the whole sound.
template <class S> void OpenWindow(const TSampleVoice<S>& voice)
{
    voice.SetI(TVoiceSlot::loopStart, 0);
    voice.SetI(TVoiceSlot::loopEnd, voice.I(TVoiceSlot::length) - 1);
}

// A release opens the window, so that the voice plays on to the sound's end,
// unless the sample loops in release.
template <class S> void ReleaseWindow(const TSampleVoice<S>& voice)
{
    if (!voice.I(TVoiceSlot::loopOn) || !voice.I(TVoiceSlot::loopInRelease))
        OpenWindow(voice);
}

// The loop window while the loop is on (in oscillator mode one pass then
// lasts one period of the pitch), else the whole sound.
template <class S, class Window> void TakeWindow(const TSampleVoice<S>& voice, Window takeWindow)
{
    using V = TVoiceSlot;
    if (!voice.I(V::loopOn))
        return OpenWindow(voice);
    const int32_t loopLength = takeWindow(voice);
    if (voice.I(V::oscMode))
        OscillatorSpeed(voice, loopLength);
}

// A trigger's restart: the window, and the voice placed at `startMs` in it,
// started in its entry's direction.
template <class S, class Window> void RestartAt(const TSampleVoice<S>& voice, float startMs, Window takeWindow)
{
    using V = TVoiceSlot;
    TakeWindow(voice, takeWindow);
    const TFramePosition start = SplitPosition(double(voice.F(V::samplesPerMs)) * double(startMs));
    PlaceAndStart(voice, start.whole, start.frac);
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

// The handler of a gate whose routine is Gate: ignored while values are
// restored, acting at once on the audio thread, else left in the state word
// Pending for the kernel to apply at its next tick (ApplyPendingGate), so
// that only the audio thread attaches a sample under a running kernel.
template <class S, int Pending, void (*Gate)(S, float)> void OnGateEvent(TMem* mem, int voice, float value)
{
    if (IsRestoringValues())
        return;
    const S s(mem, voice);
    if (IsAudioThread())
        Gate(s, value);
    else
        PostPending(s, Pending, value);
}

// A gate left by another thread, applied at the start of a tick. Audio thread.
template <class S, int Pending, void (*Gate)(S, float)> void ApplyPendingGate(S s)
{
    if (const std::optional<float> value = TakePending(s, Pending))
        Gate(s, *value);
}

// The offset after one tick's decay: x 0.998 + 1e-12, settling at 5e-10
// rather than falling into the denormals.
inline float DecayedOffset(float offset) { return float(double(offset) * 0.998 + 1e-12); }

} // namespace qv::sampling
