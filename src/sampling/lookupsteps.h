// The Lookup's read of one voice at one tick and of four at once, shared by
// the sample modules' own kernels and the kernel library's: both read whole
// groups with ReadGroup and, where it declines, tap voice by voice
// (Interpolate computes a vector lane by lane as the scalar form does, so
// all give the same bits).
//
// The position in ms times the sound's samples per ms is split into a frame
// and a fraction; the frame is held inside the sound (a position before the
// first frame reads the first, one at or past the end the last), the
// fraction is the position's own. Reads go at most three frames past the
// last frame, into the sound's guard frames.
// Audio thread: no allocation, no locks.
#pragma once

#include "sampling/liveframes.h"
#include "sampling/playergroup.h"
#include "sampling/samplevoice.h"
#include "sampling/statelayout.h"

#include <algorithm>

namespace qv::sampling::lookup {

inline constexpr int kAmplInput = 0;  // "A"
inline constexpr int kPosInput = 1;   // "Pos"

// Where one voice reads this tick: its two channels from the read frame on
// (a mono sound's channel twice) and the fraction.
struct TTap {
    const float* left;
    const float* right;
    float frac;
};

// The voice's tap; stores the read frame and fraction in the state. The
// frames come from `frames`, whose silence stands in for a voice without a
// sound.
template <class S> TTap Tap(S s, TTickFrames& frames)
{
    using L = TLookupSlot;
    const TFramePosition position =
        SplitPosition(double(s.GetF(L::voice + TVoiceSlot::samplesPerMs)) * double(s.In(kPosInput)));
    const TLiveFrames& sound = frames.Of(TSampleVoice(s, L::voice).Entry());
    const int32_t last = std::max(sound.length - 1, int32_t(0));
    const int32_t index = std::clamp(position.whole, int32_t(0), last);
    s.SetI(L::index, index);
    s.SetF(L::frac, position.frac);
    return {sound.left + index, sound.right + index, position.frac};
}

// The value at a channel's tap times the amplitude.
template <int Quality, class F> F Read(F y0, F y1, F y2, F y3, F frac, F ampl)
{
    return Interpolate<Quality>(y0, y1, y2, y3, frac) * ampl;
}

// The read of four voices at once (Tap and Read lane by lane, so the same
// bits) where every position in frames lies inside the int32 range: stores
// what the voice-by-voice tick stores and answers true; otherwise changes
// nothing and answers false.
template <int Quality, bool Stereo> bool ReadGroup(const TGroupLane& lane, TTickFrames& frames)
{
    using L = TLookupSlot;
    const V4f ms = lane.In(kPosInput), samplesPerMs = lane.Get(L::voice + TVoiceSlot::samplesPerMs);
    const TSplitPositions position = SplitPositions(samplesPerMs, ms);
    if (!position.inRange)
        return false;
    const TGroupFrames sound = GroupFramesOf(lane, L::voice + TVoiceSlot::entry, frames);
    const V4i last = Sel(sound.length > 0, sound.length - 1, 0);
    const V4i index = Sel(position.whole < 0, 0, Sel(position.whole > last, last, position.whole));
    lane.SetInt(L::index, index);
    lane.Set(L::frac, position.frac);
    const V4f ampl = lane.In(kAmplInput);
    const V4f left = InterpolateAt<Quality>(sound.left, index, position.frac) * ampl;
    lane.Set(L::left, left);
    lane.Set(L::right, Stereo ? InterpolateAt<Quality>(sound.right, index, position.frac) * ampl : left);
    return true;
}

} // namespace qv::sampling::lookup
