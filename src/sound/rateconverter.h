// Rate conversion of a stream of float frames for loading and saving sounds.
// Ratios the fixed-ratio resampler has a filter for (1:1, 2:1, 3:2 and the
// other small ones) go through it, block by block exactly as the engine's
// port does; any other ratio, such as 44.1 kHz sounds in a 48 kHz engine, goes
// through a band-limited windowed-sinc converter (libsamplerate), which holds
// back a few frames of look-ahead until Flush. UI thread; allocates.
//
// A player that needs a fixed number of frames at a time from a source at a
// ratio the fixed resampler lacks (a 44.1 kHz file under a 48 kHz engine)
// uses the same converter the other way round: TPullConverter asks its source
// for input frames whenever the converter runs short.
#pragma once

#include "base/channelbuffer.h"
#include "base/fraction.h"
#include "sound/resampler.h"

#include <vector>

typedef struct SRC_STATE_tag SRC_STATE;

namespace qv {

class TRateConverter {
public:
    TRateConverter(int channels, int toRate, int fromRate);
    ~TRateConverter();
    TRateConverter(const TRateConverter&) = delete;
    TRateConverter& operator=(const TRateConverter&) = delete;

    // Converts the first `frames` frames of `in`; answers the frames now in Output().
    int Process(const TChannelBuffer& in, int frames);
    // Ends the stream: answers the frames held back, now in Output().
    int Flush();
    const TChannelBuffer& Output() const { return mOutput; }
    // Output frames per input frame.
    double Ratio() const { return double(mRatio.numerator) / mRatio.denominator; }
    bool IsGeneral() const { return mGeneral != nullptr; }

private:
    int RunGeneral(const float* interleaved, int frames, bool last);
    void MakeRoom(int frames);

    int mChannels;
    TFraction mRatio; // output : input
    TResampler mFixed;
    SRC_STATE* mGeneral = nullptr;
    TChannelBuffer mOutput;
    std::vector<float> mInterleavedIn, mInterleavedOut;
};

// Output frames on demand from a source at another rate. Made and deleted on
// the UI thread; Pull and Reset run on the audio thread (one owner at a time)
// and never allocate.
class TPullConverter {
public:
    // Fills frames 0 .. frames-1 of `into`; answers false when it could not
    // (the frames it misses are silent).
    using TSource = bool (*)(void* data, TChannelBuffer& into, int frames);

    // Frames the source is asked for at a time.
    static constexpr int kChunkFrames = 64;

    // Pull gives at most maxFrames frames at a time.
    TPullConverter(int channels, int toRate, int fromRate, int maxFrames);
    ~TPullConverter();
    TPullConverter(const TPullConverter&) = delete;
    TPullConverter& operator=(const TPullConverter&) = delete;

    // Writes `frames` frames (at most maxFrames) into out's first channels;
    // answers false when the source failed on the way.
    bool Pull(float* const* out, int frames, TSource source, void* data);
    // The next Pull starts a new stream.
    void Reset();
    bool Converts(int toRate, int fromRate) const { return toRate == mToRate && fromRate == mFromRate; }

private:
    static long Feed(void* self, float** data);

    int mChannels;
    int mToRate, mFromRate;
    int mMaxFrames;
    SRC_STATE* mState = nullptr;
    TChannelBuffer mChunk;
    std::vector<float> mInterleavedIn, mInterleavedOut;
    TSource mSource = nullptr;
    void* mSourceData = nullptr;
    bool mSourceFailed = false;
};

} // namespace qv
