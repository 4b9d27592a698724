// The state the Resynth and the Pitch Former share (TResynthSlot): a map
// voice that selects the entry and walks through its sound (the traversal),
// and two grains that play the sound, the newest (A) and the one before (B).
//
// Both modules work in chunks. At a chunk start the map voice looks its
// entry up again (the key from "Sel", or from "P" while "Sel" is open), grain
// A becomes grain B, and a new grain A starts at the traversal's position;
// B fades out while A fades in over a part of the chunk that "Sm" sets.
// Between chunk starts only the grains move. While the gate is held the
// traversal loops in a window from "LS" and "LL" (the sound file's loop while
// they are open), forward, backward or alternating, like a sampler voice.
//
// A positive gate attaches a sample and starts a chunk: on the audio thread
// it acts at once, from any other thread it is left in the pending-gate word
// and the kernel applies it at its next tick, so a kernel never combines a
// new sample with an old position.
#pragma once

#include "sampling/binding.h"
#include "sampling/grain.h"
#include "sampling/playerloop.h"

#include "model/modules/smodul.h"

#include <limits>

namespace qv::sampling {

// Audio input slots of the Resynth and the Pitch Former.
struct TResynthInput {
    static constexpr int ampl = 0;        // "A"
    static constexpr int start = 2;       // "St", ms
    static constexpr int select = 3;      // "Sel"
    static constexpr int loopStart = kLoopStartInput;    // "LS", ms
    static constexpr int loopLength = kLoopLengthInput;  // "LL", ms
    static constexpr int pitch = 6;       // "P"
    static constexpr int speed = 7;       // "Sp"
    static constexpr int grain = 8;       // "Gr", ms (Resynth)
    static constexpr int offset = 9;      // "SO", ms
    static constexpr int smooth = 10;     // "Sm"
    static constexpr int pan = 11;        // "Pan"
    static constexpr int formants = 12;   // "FS", semitones (Pitch Former)
};

template <class S> TSampleVoice<S> MapVoiceOf(S s) { return {s, TResynthSlot::voice}; }
template <class S> TSampleVoice<S> GrainAOf(S s) { return {s, TResynthSlot::grainA}; }
template <class S> TSampleVoice<S> GrainBOf(S s) { return {s, TResynthSlot::grainB}; }

// The key of a chunk: "Sel", or the value at "P" (0 while open) while "Sel" is open.
template <class S> float ChunkKey(S s)
{
    using In = TResynthInput;
    return s.IsOpen(In::select) ? s.In(In::pitch) : s.In(In::select);
}

// The velocity of the map voice's look-up: 127 x the gate.
template <class S> int32_t GateVelocity(const TSampleVoice<S>& voice)
{
    return trunc_i32(127.0 * double(voice.F(TVoiceSlot::gate)));
}

// The map voice takes the entry; with one, the informed flag and the level
// follow it and its length goes out on "Lng".
template <class S> void SetResynthEntry(S s, const IAudioFileMapEntry* entry)
{
    using R = TResynthSlot;
    MapVoiceOf(s).SetSample(entry);
    if (!entry)
        return;
    s.SetI(R::informed, IsInformed(entry));
    s.SetF(R::level, LevelFactor(float(GainDbOf(entry))));
    SendFromState(s, R::lengthOut, LengthMsOf(entry));
}

// Binds the state to the module: the head, the map voice with the entry of
// its last key and gate (which SetEntry takes), both grains with the
// entries of their keys. Answers that entry.
template <class S, void (*SetEntry)(S, const IAudioFileMapEntry*)>
const IAudioFileMapEntry* BindMapAndGrains(S s, TSModul& module)
{
    BindHead(s, module.mpMem);
    const TSampleVoice<S> voice = MapVoiceOf(s);
    voice.BindModule(module, *module.mpMem);
    const IAudioFileMapEntry* entry = FindEntry(voice.Map(), s.GetF(TResynthSlot::key), GateVelocity(voice));
    SetEntry(s, entry);
    GrainAOf(s).RebindGrain(module, *module.mpMem);
    GrainBOf(s).RebindGrain(module, *module.mpMem);
    return entry;
}

// Binds voice v (0 in a mono block) to the module (BindMapAndGrains); a
// voice that plays, or whose entry loops in release, starts a chunk at the
// next tick.
template <class S> void BindResynthState(TSModul& module, int v)
{
    using V = TVoiceSlot;
    const S s(module.mpMem, v);
    const IAudioFileMapEntry* entry = BindMapAndGrains<S, SetResynthEntry<S>>(s, module);
    const TSampleVoice<S> voice = MapVoiceOf(s);
    const bool loopsInRelease = entry && voice.I(V::loopOn) && voice.I(V::loopInRelease);
    if (voice.I(V::direction) != 0 || loopsInRelease)
        s.SetI(TResynthSlot::periodCounter, 0);
}

// ---------------------------------------------------------------- the traversal

// "LL" connected and exactly 0: the traversal moves forward with the loop
// on, which holds it at the loop start.
template <class S> void HoldOnEmptyLoop(S s, const TSampleVoice<S>& voice)
{
    using In = TResynthInput;
    if (s.IsOpen(In::loopLength) || s.In(In::loopLength) != 0.0f)
        return;
    voice.SetI(TVoiceSlot::loopOn, 1);
    voice.SetI(TVoiceSlot::direction, 1);
    voice.RefreshDirection();
}

// Moves the traversal by its fraction's whole frames, looping, turning or
// stopping at the window's ends.
template <class S> void StepTraversal(S s, const TSampleVoice<S>& voice)
{
    Advance(voice, voice.F(TVoiceSlot::frac), InputLoopWindow(s));
}


// ---------------------------------------------------------------- chunks

// The next chunk starts after `ticks` ticks plus the fraction the last one
// left, whose own fraction is kept for the next (none for a period beyond
// the counter's range). Answers the whole ticks.
template <class S> int32_t StartPeriod(S s, double ticks)
{
    using R = TResynthSlot;
    const double t = ticks + double(s.GetF(R::periodCarry));
    const int32_t whole = trunc_i32(t);
    const double carry = t - double(whole);
    s.SetI(R::periodCounter, whole);
    s.SetF(R::periodCarry, carry > -1.0 && carry < 1.0 ? float(carry) : 0.0f);
    return whole;
}

// The share of a chunk that its crossfade lasts: "Sm" kept in [1e-5, 1]
// (1e-5 for what is not a number).
inline float CrossfadeShare(float smooth)
{
    return !(double(smooth) >= 1e-5) ? 1e-5f : smooth >= 1.0f ? 1.0f : smooth;
}

// The crossfade of a new chunk lasts CrossfadeShare(smooth) of its period.
template <class S> void StartFade(S s, float smooth)
{
    using R = TResynthSlot;
    s.SetF(R::fadeStep, float(1.0 / (double(s.GetI(R::periodCounter)) * double(CrossfadeShare(smooth)))));
    s.SetF(R::fade, 0.0f);
}

// A grain's first frame: `frame` moved by "SO" ms, kept on the sound.
template <class S> int32_t OffsetGrainStart(S s, const TSampleVoice<S>& voice, int32_t frame)
{
    using V = TVoiceSlot;
    const double offset = double(s.In(TResynthInput::offset)) * double(voice.F(V::samplesPerMs));
    int32_t first = trunc_i32(double(frame) + offset);
    if (first < 0)
        first = 0;
    if (first >= voice.I(V::length))
        first = voice.I(V::length) - 1;
    return first;
}

// Grain A moves forward at the speed of `pitch`, like a sampler voice; a
// grain without a sound stays still.
template <class S> void PlayGrainAtPitch(const TSampleVoice<S>& grain, float pitch)
{
    if (!grain.Entry())
        return;
    grain.SetI(TVoiceSlot::direction, 1);
    grain.SetPitch(pitch);
}

// One tick of the grains after any chunk start: the period counts down (a
// negative counter keeps falling but never wraps), the crossfade moves on,
// the grains sound and advance. Answers their output. Audio thread.
template <int Quality, bool Stereo, class S> TStereoOut SoundGrains(S s, TTickFrames& frames)
{
    using R = TResynthSlot;
    const int32_t counter = s.GetI(R::periodCounter);
    if (counter > std::numeric_limits<int32_t>::min())
        s.SetI(R::periodCounter, counter - 1);
    const float x = s.GetF(R::fade) + s.GetF(R::fadeStep);
    s.SetF(R::fade, x);
    const TSampleVoice<S> a = GrainAOf(s), b = GrainBOf(s);
    TStereoOut out;
    if (x > 1.0f) {
        out = ReadGrain<Quality, Stereo>(a, frames);
    } else {
        out = MixGrains<Quality, Stereo>(a, b, x, frames);
        AdvanceGrain(b);
    }
    AdvanceGrain(a);
    return out;
}

// Four voices' output, left and right.
struct TGroupOut {
    V4f left, right;
};

// SoundGrains of four voices at once where every grain that sounds reads
// where ReadGrainFrames reads and moves on inside its window: stores what
// SoundGrains stores (grain B only where it crossfades), puts the output in
// `out` and answers true; otherwise changes nothing and answers false.
// Audio thread.
template <int Quality, bool Stereo> bool SoundGrainsGroup(const TGroupLane& lane, TTickFrames& frames, TGroupOut& out)
{
    using R = TResynthSlot;
    using G = TGrainSlot;
    const V4f x = lane.Get(R::fade) + lane.Get(R::fadeStep);
    const V4i crossfading = Not(x > 1.0f);
    // The grains sound where they stand, then move on.
    const auto read = [&](int grain) {
        return ReadGrains<Quality, Stereo>(lane, grain, lane.GetInt(grain + G::pos), lane.Get(grain + G::frac), frames);
    };
    const TGrainsRead readA = read(R::grainA), readB = read(R::grainB);
    const TGrainsStep a = AdvanceGrains(lane, R::grainA), b = AdvanceGrains(lane, R::grainB);
    if (_mm_movemask_ps(__m128(And(And(a.inside, readA.inside), Or(And(b.inside, readB.inside), Not(crossfading))))) !=
        0xF)
        return false;
    const V4i counter = lane.GetInt(R::periodCounter);
    lane.SetInt(R::periodCounter,
                Sel(counter > std::numeric_limits<int32_t>::min(), V4i(V4u(counter) - 1u), counter));
    lane.Set(R::fade, x);
    StoreGrainsStep(lane, R::grainA, a, V4i{} - 1);
    StoreGrainsStep(lane, R::grainB, b, crossfading);
    out.left = Sel(crossfading, x * readA.left + (1.0f - x) * readB.left, readA.left);
    out.right = Sel(crossfading, x * readA.right + (1.0f - x) * readB.right, readA.right);
    return true;
}

// Whether a group's voices may tick at once: no gate waiting and no chunk
// boundary due (those are each voice's own tick). Audio thread.
inline bool GrainsMayGroup(const TGroupLane& lane)
{
    using R = TResynthSlot;
    return !AnyPending(lane, R::pendingGate) && _mm_movemask_ps(__m128(lane.GetInt(R::periodCounter) == 0)) == 0;
}

// ---------------------------------------------------------------- gates

// A gate at the map voice, which ignores it without an entry: a release
// opens the window (ReleaseWindow); a positive gate places the traversal at
// "St" in the loop window and starts it in the entry's direction. Answers
// whether the traversal restarted.
template <class S> bool RestartAtGate(S s, float value)
{
    using V = TVoiceSlot;
    const TSampleVoice<S> voice = MapVoiceOf(s);
    if (!voice.Entry())
        return false;
    voice.SetF(V::gate, value);
    if (value <= 0.0f) {
        ReleaseWindow(voice);
        return false;
    }
    RestartAt(voice, s.In(TResynthInput::start), InputLoopWindow(s));
    return true;
}

} // namespace qv::sampling
