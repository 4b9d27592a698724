// Fixed-ratio resampling between the audio port's rate and the engine's rate.
//
// The engine runs at the port rate times 1/2, 3/4, 1, 3/2, 2 or 3, so every
// conversion the system needs is one of eleven small ratios (output : input).
// Each ratio has its own short filter of at most four taps, written out as a
// sequence of steps over the input samples; a phase says which step the next
// input sample takes. The phase and a short history per channel carry over
// from one call to the next, so a stream converts block by block exactly as
// it would in one piece. A resampler belongs to one stream and one ratio.
#pragma once

namespace qv {

class TResampler {
public:
    static constexpr int kMaxChannels = 16;
    static constexpr int kHistory = 6;

    // Clears the phase and the history: the next call starts a new stream.
    void Reset();

    // Converts `frames` input frames of the first `channels` channels of
    // source into destination, for an output : input ratio of a : b (the
    // fraction need not be reduced). Outputs start at index 0 of each
    // destination channel, which must hold frames * a / b outputs plus one for
    // a phase carried over. A ratio outside the eleven supported ones writes
    // nothing. Answers the number of outputs written per channel.
    // Audio thread (also any single owner); never allocates.
    int Process(const float* const* source, float* const* destination, int frames, int channels, int a, int b);

    // Whether a : b is one of the eleven ratios.
    static bool Supports(int a, int b) { return Match(a, b) != nullptr; }

private:
    // Converts one channel from a phase; answers the phase at the end.
    using TConvert = int (*)(const float* in, float* out, int frames, float* history, int phase, int& written);
    // The conversion of one of the eleven ratios; null for any other.
    static TConvert Match(int a, int b);

    float mHistory[kMaxChannels][kHistory] = {};
    int mSavedPhase = 0;
};

} // namespace qv
