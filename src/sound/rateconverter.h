// Rate conversion of a stream of float frames for loading and saving sounds.
// Ratios the fixed-ratio resampler has a filter for (1:1, 2:1, 3:2 and the
// other small ones) go through it, block by block exactly as the engine's
// port does; any other ratio, such as 44.1 kHz sounds in a 48 kHz engine, goes
// through a band-limited windowed-sinc converter (libsamplerate), which holds
// back a few frames of look-ahead until Flush. UI thread; allocates.
#pragma once

#include "base/channelbuffer.h"
#include "base/fraction.h"
#include "devices/resampler.h"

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

} // namespace qv
