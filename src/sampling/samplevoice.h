// The sample voice: which sample of a module's map a voice plays, how fast and
// where.
//
// Every sample-playing module keeps, per voice, a sample voice record in its
// state (statelayout.h): the map and the attached entry, the sound's length
// and rate, the pitch and the speed derived from it, the traversal position
// and direction, and the loop settings. The routines here attach an entry,
// follow pitch events through the shared pitch table, bind the record to its
// module and answer where a voice plays; the kernels that move a voice belong
// to each module. What a voice needs of the map, an entry and its sound is
// read through the few functions of soundaccess.h, once per attachment or
// loop turn, never per sample.
//
// TSampleVoice<S> is written once over the state form (state.h): the mono
// routine and its poly twin for voice v are its two instances.
#pragma once

#include "sampling/soundaccess.h"
#include "sampling/state.h"
#include "sampling/statelayout.h"

#include "engine/tables.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace qv {
class TSModul;
}

namespace qv::sampling {

// x rounded toward zero, for positions, times and counts that come from
// events and inputs: values beyond the int32 range give its nearest end, NaN
// gives 0. Any thread.
inline int32_t trunc_i32(double x)
{
    if (!(x == x))
        return 0;
    if (x >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (x <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return int32_t(x);
}

// A position in frames split into its whole part (trunc_i32) and the
// fraction left over; a position that is not finite gives fraction 0.
struct TFramePosition {
    int32_t whole;
    float frac;
};
inline TFramePosition SplitPosition(double frames)
{
    const double whole = std::trunc(frames);
    const double frac = frames - whole;
    return {trunc_i32(frames), frac == frac ? float(frac) : 0.0f};
}

// The frequency ratio of x semitones, 2^(x / 12), from the shared pitch table.
inline float PitchToRate(float x) { return SemitonesToRatio(x); }

// The amplitude factor of a gain in dB; 0 below the table (about -120.4 dB).
inline float LevelFactor(float gainDb) { return DecibelToGain(gainDb); }

// The sample value between the frames y0 .. y3 at the fraction t, by quality:
// y0 itself (0), linear between y0 and y1 (1), or the Catmull-Rom curve
// between y1 and y2 (2), which sounds one frame later than the other two.
// F is a float or a vector of four (one voice per lane), computed alike lane
// by lane, so a vector read gives the bits of four scalar ones. Audio thread.
template <int Quality, class F> inline F Interpolate(F y0, F y1, F y2, F y3, F t)
{
    if constexpr (Quality == 0) {
        return y0;
    } else if constexpr (Quality == 1) {
        return y0 + t * (y1 - y0);
    } else {
        const F c1 = 0.5f * (y2 - y0);
        const F c3 = 0.5f * (3.0f * (y1 - y2) - y0 + y3);
        const F c2 = y0 - y1 + c1 - c3;
        return y1 + t * (c1 + t * (c2 + t * c3));
    }
}

// The sample value at frame p[0] plus the fraction t (Interpolate). Reads up
// to three frames past p. Audio thread.
template <int Quality> inline float ReadSample(const float* p, float t)
{
    return Interpolate<Quality>(p[0], p[1], p[2], p[3], t);
}

template <class S> class TSampleVoice {
public:
    using V = TVoiceSlot;

    TSampleVoice(S state, int baseSlot) : s(state), base(baseSlot) {}

    float F(int field) const { return s.GetF(base + field); }
    void SetF(int field, float v) const { s.SetF(base + field, v); }
    int32_t I(int field) const { return s.GetI(base + field); }
    void SetI(int field, int32_t v) const { s.SetI(base + field, v); }
    const IAudioFileMapEntry* Entry() const { return s.template GetP<const IAudioFileMapEntry>(base + V::entry); }
    IAudioFileMap* Map() const { return s.template GetP<IAudioFileMap>(base + V::map); }
    TSModul* Module() const { return s.template GetP<TSModul>(base + V::module); }

    // pitch := x and pitchHz from the table; a playing voice changes speed at once.
    void SetPitch(float x) const
    {
        SetF(V::pitch, x);
        SetF(V::pitchHz, MidiPitchToHz(x));
        RefreshDirection();
    }

    // signedFactor and increment follow factor in the current direction; a
    // stopped voice stays as it is.
    void RefreshDirection() const
    {
        const int32_t direction = I(V::direction);
        if (direction == 0)
            return;
        const float signedFactor = direction > 0 ? F(V::factor) : -F(V::factor);
        SetF(V::signedFactor, signedFactor);
        SetF(V::increment, F(V::pitchHz) * signedFactor);
        SetI(V::direction, direction > 0 ? 1 : -1);
    }

    // Starts the voice from its position in the direction its entry asks for.
    void Start() const
    {
        SetI(V::direction, I(V::backward) ? -1 : 1);
        RefreshDirection();
    }

    // The voice stops where it is: its outputs become the decaying offsets.
    void Stop() const
    {
        SetF(V::signedFactor, 0.0f);
        SetF(V::increment, 0.0f);
        SetF(V::frac, 0.0f);
        SetI(V::direction, 0);
        SetF(V::offsetL, F(V::outL));
        SetF(V::offsetR, F(V::outR));
    }

    // Attaches the entry (or none) and takes its sound's length and rate.
    void AttachSample(const IAudioFileMapEntry* entry) const
    {
        s.SetP(base + V::entry, entry);
        const TSoundFacts facts = FactsOf(entry);
        SetI(V::length, facts.length);
        SetF(V::samplesPerMs, facts.samplesPerMs);
        NoteCurrentSample(Module(), entry);
    }

    // AttachSample, then direction and speed from the entry, or a full stop.
    void Reset(const IAudioFileMapEntry* entry) const
    {
        AttachSample(entry);
        if (!entry) {
            SetI(V::pos, 0);
            Stop();
            return;
        }
        SetI(V::backward, IsBackward(entry));
        SetF(V::factor, RateFactorOf(entry));
        RefreshDirection();
    }

    // Reset, then the entry's loop settings, the window and position clamped
    // to the new sound, and the loop-in-release start.
    void SetSample(const IAudioFileMapEntry* entry) const
    {
        Reset(entry);
        if (!entry) {
            SetI(V::loopStart, 0);
            SetI(V::loopEnd, 1);
            return;
        }
        const TLoopSettings loop = LoopSettingsOf(entry);
        SetI(V::loopOn, loop.on);
        SetI(V::alternating, loop.alternating);
        SetI(V::loopInRelease, loop.inRelease);
        const int32_t length = I(V::length);
        if (I(V::loopEnd) >= length)
            SetI(V::loopEnd, length - 1);
        if (I(V::loopEnd) < I(V::loopStart))
            SetI(V::loopStart, I(V::loopEnd));
        if (I(V::pos) >= length)
            SetI(V::pos, length - 1);
        if (I(V::oscMode) == 0)
            SetF(V::factor, RateFactorOf(entry));
        RefreshDirection();
        if (loop.on && loop.inRelease && I(V::direction) == 0)
            Start();
    }

    // Map, rate and module: the voice's head, all a Lookup keeps of it.
    void BindFields(TSModul& module, const TMem& block) const
    {
        s.SetP(base + V::map, MapOf(module));
        SetF(V::rate, block.mRateFactor);
        s.SetP(base + V::module, &module);
    }

    // BindFields and the module's oscillator mode, which turns the loop on
    // until an entry says otherwise.
    void BindModule(TSModul& module, const TMem& block) const
    {
        BindFields(module, block);
        const int32_t oscMode = IsOscillatorMode(module);
        SetI(V::oscMode, oscMode);
        if (oscMode) {
            SetI(V::loopOn, 1);
            SetF(V::oscRate, block.mRateFactor);
        }
    }

    // The play position in frames, or -1 while no sound is attached.
    float GetPlayFrame() const { return I(V::length) == 0 ? -1.0f : float(I(V::pos)); }

    // The loop window's ends, each -1 when it lies outside the sound.
    void GetLoopPoints(float& start, float& end) const
    {
        const int32_t length = I(V::length);
        auto inside = [length](int32_t frame) { return frame >= 0 && frame < length ? float(frame) : -1.0f; };
        start = length <= 0 ? -1.0f : inside(I(V::loopStart));
        end = length <= 0 ? -1.0f : inside(I(V::loopEnd));
    }

    // ---- the grain form (TGrainSlot names its fields)

    // A grain without sound: silent (gains 0), still, at its first frame.
    void ClearGrain() const
    {
        using G = TGrainSlot;
        SetF(G::accumulator, 0.0f);
        SetI(G::length, 0);
        SetF(G::increment, 0.0f);
        SetF(G::gainL, 0.0f);
        SetF(G::gainR, 0.0f);
        SetI(G::pos, 0);
        SetI(G::startOffset, 0);
        SetI(G::endCount, 1);
    }

    // Reset, then a grain whose window does not fit the new sound starts at
    // the sound's beginning; without an entry the grain holds at its start.
    void SetGrainSample(const IAudioFileMapEntry* entry) const
    {
        using G = TGrainSlot;
        Reset(entry);
        if (!entry) {
            SetI(G::endCount, 1);
            SetI(G::pos, 0);
            return;
        }
        const int32_t length = I(G::length);
        if (int64_t(I(G::startOffset)) + I(G::endCount) > length) {
            SetI(G::startOffset, 0);
            SetI(G::pos, 0);
            SetF(G::accumulator, 0.0f);
            SetI(G::endCount, length);
        }
    }

    // The grain bound to the module, playing the entry of its key at velocity 0.
    void RebindGrain(TSModul& module, const TMem& block) const
    {
        BindFields(module, block);
        SetGrainSample(FindEntry(Map(), F(TGrainSlot::key), 0));
    }

    // Every word of another record of the same form (its loop flag included).
    void CopyGrainFrom(const TSampleVoice& other) const
    {
        for (int slot = 0; slot < TGrainSlot::slots; ++slot)
            SetI(slot, other.I(slot));
    }

private:
    S s;
    int base;
};

} // namespace qv::sampling
