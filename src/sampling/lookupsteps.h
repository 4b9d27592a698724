// The Lookup's read of one voice at one tick, shared by the sample modules'
// own kernels and the kernel library's, which gather four voices' frames and
// interpolate them at once (Interpolate computes a vector lane by lane as
// the scalar form does, so both give the same bits).
//
// The position in ms times the sound's samples per ms is split into a frame
// and a fraction; the frame is held inside the sound (a position before the
// first frame reads the first, one at or past the end the last), the
// fraction is the position's own. Reads go at most three frames past the
// last frame, into the sound's guard frames.
// Audio thread: no allocation, no locks.
#pragma once

#include "sampling/liveframes.h"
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

} // namespace qv::sampling::lookup
