#include "sound/rateconverter.h"

#include "base/message.h"
#include "sound/audiobuf.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>

namespace qv {

TRateConverter::TRateConverter(int channels, int toRate, int fromRate)
    : mChannels(std::clamp(channels, 1, TResampler::kMaxChannels)), mOutput(0, mChannels, toRate, 0)
{
    // The output's channels and arrays come with the first block (MakeRoom).
    mRatio.Set(std::max(toRate, 1), std::max(fromRate, 1));
    mRatio.Reduce();
    mFixed.Reset();
    if (TResampler::Supports(mRatio.numerator, mRatio.denominator))
        return;
    // Medium quality: 97 dB of stop band over 90 % of the band, several times
    // faster than the best setting; plenty for loading and saving sounds.
    int error = 0;
    mGeneral = src_new(SRC_SINC_MEDIUM_QUALITY, mChannels, &error);
    if (!mGeneral)
        RaiseError(kMsgMemoryLow);
}

TRateConverter::~TRateConverter()
{
    if (mGeneral)
        src_delete(mGeneral);
}

void TRateConverter::MakeRoom(int frames)
{
    // Length first: the channels the first block adds get arrays that fit.
    mOutput.SetLength(frames);
    mOutput.SetChannels(mChannels);
    if (!mOutput.HasArrays())
        RaiseError(kMsgMemoryLow);
}

int TRateConverter::Process(const TChannelBuffer& in, int frames)
{
    frames = std::clamp(frames, 0, in.Length());
    if (!mGeneral) {
        // The resampler may give one output more for a phase carried over.
        MakeRoom(int(int64_t(frames) * mRatio.numerator / mRatio.denominator) + 2);
        return mFixed.Process(in.Data(), mOutput.Data(), frames, std::min(mChannels, in.Channels()),
                              mRatio.numerator, mRatio.denominator);
    }
    mInterleavedIn.assign(size_t(frames) * size_t(mChannels), 0.0f);
    for (int c = 0; c < std::min(mChannels, in.Channels()); ++c)
        if (const float* x = in.Channel(c))
            for (int i = 0; i < frames; ++i)
                mInterleavedIn[size_t(i) * size_t(mChannels) + size_t(c)] = x[i];
    return RunGeneral(mInterleavedIn.data(), frames, false);
}

int TRateConverter::Flush()
{
    // The converter gives nothing for a null input, even an empty one.
    static const float kNoInput = 0.0f;
    return mGeneral ? RunGeneral(&kNoInput, 0, true) : 0;
}

int TRateConverter::RunGeneral(const float* interleaved, int frames, bool last)
{
    // Room for every output of this block plus what the converter held back.
    const int room = int(std::ceil(frames * Ratio())) + 256;
    int written = 0;
    SRC_DATA data{};
    data.data_in = interleaved;
    data.input_frames = frames;
    data.end_of_input = last ? 1 : 0;
    data.src_ratio = Ratio();
    for (;;) {
        mInterleavedOut.resize(size_t(written + room) * size_t(mChannels));
        data.data_out = mInterleavedOut.data() + size_t(written) * size_t(mChannels);
        data.output_frames = room;
        if (src_process(mGeneral, &data) != 0)
            RaiseError(kMsgMemoryLow);
        written += int(data.output_frames_gen);
        data.data_in += data.input_frames_used * mChannels;
        data.input_frames -= data.input_frames_used;
        const bool stuck = data.input_frames_used == 0 && data.output_frames_gen == 0;
        if (stuck || (data.input_frames == 0 && !last))
            break;
    }
    MakeRoom(written);
    for (int c = 0; c < mChannels; ++c) {
        float* x = mOutput.Channel(c);
        for (int i = 0; i < written; ++i)
            x[i] = mInterleavedOut[size_t(i) * size_t(mChannels) + size_t(c)];
    }
    return written;
}

TPullConverter::TPullConverter(int channels, int toRate, int fromRate, int maxFrames)
    : mChannels(std::clamp(channels, 1, TResampler::kMaxChannels)), mToRate(std::max(toRate, 1)),
      mFromRate(std::max(fromRate, 1)), mMaxFrames(std::max(maxFrames, 1)),
      mChunk(mChannels, mChannels, mFromRate, kChunkFrames),
      mInterleavedIn(size_t(kChunkFrames) * size_t(mChannels)),
      mInterleavedOut(size_t(mMaxFrames) * size_t(mChannels))
{
    mChunk.AllocChannels();
    // The fastest sinc converter: it runs in the audio thread, and still keeps
    // 97 dB of stop band over 80 % of the band.
    int error = 0;
    mState = src_callback_new(&TPullConverter::Feed, SRC_SINC_FASTEST, mChannels, &error, this);
    if (!mState)
        RaiseError(kMsgMemoryLow);
}

TPullConverter::~TPullConverter() { src_delete(mState); }

void TPullConverter::Reset() { src_reset(mState); }

long TPullConverter::Feed(void* self, float** data)
{
    auto* converter = static_cast<TPullConverter*>(self);
    TChannelBuffer& chunk = converter->mChunk;
    if (!converter->mSource(converter->mSourceData, chunk, kChunkFrames))
        converter->mSourceFailed = true;
    const int channels = converter->mChannels;
    for (int c = 0; c < channels; ++c) {
        const float* x = chunk.Channel(c);
        for (int i = 0; i < kChunkFrames; ++i)
            converter->mInterleavedIn[size_t(i * channels + c)] = x[i];
    }
    *data = converter->mInterleavedIn.data();
    return kChunkFrames;
}

bool TPullConverter::Pull(float* const* out, int frames, TSource source, void* data)
{
    frames = std::clamp(frames, 0, mMaxFrames);
    mSource = source;
    mSourceData = data;
    mSourceFailed = false;
    const double ratio = double(mToRate) / double(mFromRate);
    const long got = src_callback_read(mState, ratio, frames, mInterleavedOut.data());
    for (int c = 0; c < mChannels; ++c) {
        for (int i = 0; i < int(got); ++i)
            out[c][i] = mInterleavedOut[size_t(i * mChannels + c)];
        std::fill(out[c] + std::max(got, 0L), out[c] + frames, 0.0f);
    }
    return !mSourceFailed && got == frames;
}

} // namespace qv
