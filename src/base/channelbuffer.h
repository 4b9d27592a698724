// TChannelBuffer: float samples in several channels, one array per channel,
// for audio handled a block at a time (the driver's input, output and
// resampling blocks, disk streaming, some modules). The arrays of all buffers
// come from one shared private heap, made by the first buffer and deleted with
// the last, so that the many block-sized arrays do not fragment the process
// heap. Growing a buffer beyond its allocated length replaces its arrays with
// zeroed ones; shortening it keeps them and their samples.
//
// Buffers are made, reshaped and destroyed on one thread at a time (the
// shared heap and the count of buffers are not locked); a buffer is filled and
// read by its one owner, which may be the audio thread (reading and writing
// samples only: reshaping allocates).
#pragma once

#include <algorithm>
#include <concepts>
#include <vector>

namespace qv {

// What CopyFrom needs of a source sound: its channel count and one sample as
// a float by frame and channel.
template <typename T>
concept CSampleSource = requires(const T& source, int frame, int channel) {
    { source.Channels() } -> std::convertible_to<int>;
    { source.Sample(frame, channel) } -> std::convertible_to<float>;
};

class TChannelBuffer {
public:
    // capacity: the number of channel slots; channel counts stay within it.
    TChannelBuffer(int channels, int capacity, int sampleRate, int length);
    ~TChannelBuffer();
    TChannelBuffer(const TChannelBuffer&) = delete;
    TChannelBuffer& operator=(const TChannelBuffer&) = delete;

    // Gives every channel below the count an array of length samples and
    // clears them all.
    void AllocChannels();
    // Returns every array to the shared heap; channels and lengths become 0.
    void FreeChannels();
    // Beyond the allocated length: new zeroed arrays (old samples lost);
    // otherwise only the length changes.
    void SetLength(int length);
    // Added channels get arrays whose contents are undefined until written;
    // dropped channels keep theirs until FreeChannels.
    void SetChannels(int channels);
    void Resize(int length, int channels);
    // Zeroes count samples from offset (count -1: the length); a channel
    // without array is left alone, and then the answer is count, else 0.
    int ClearChannel(int channel, int count, int offset);
    // Copies count frames (-1: the length; below 1 nothing) from the source's
    // frame sourceFrame on into every channel from destinationFrame on; when
    // the channel counts differ, only the source's first channel into channel 0.
    template <CSampleSource TSource>
    void CopyFrom(const TSource& source, int count, int sourceFrame, int destinationFrame);

    int Length() const { return mLength; }
    int AllocatedLength() const { return mAllocatedLength; }
    int Channels() const { return mChannels; }
    int Capacity() const { return int(mData.size()); }
    int SampleRate() const { return mSampleRate; }
    void SetSampleRate(int rate) { mSampleRate = rate; }
    // The channel's array, or null when it has none.
    float* Channel(int channel) const { return mData[size_t(channel)]; }
    float* const* Data() const { return mData.data(); }
    // Whether every channel has its array: the shared heap may have had no
    // memory for one, which leaves it null.
    bool HasArrays() const;

    // Whether the shared heap exists, i.e. whether any buffer lives.
    static bool SharedHeapExists();

private:
    float* NewArray() const;
    // count frames from frame on, cut to what the arrays hold.
    int FramesThatFit(int frame, int count) const;

    int mLength = 0;
    int mAllocatedLength = 0;
    int mChannels = 0;
    int mSampleRate = 0;
    std::vector<float*> mData;
};

// Clips the first frames of every channel to the full scale of a 16-bit
// device, plus or minus 32767/32768; NaN and the infinities, which no device
// or host should receive, become 0. Audio thread allowed.
void ClipBuffersToFullScale(const TChannelBuffer& buffer, int frames);

template <CSampleSource TSource>
void TChannelBuffer::CopyFrom(const TSource& source, int count, int sourceFrame, int destinationFrame)
{
    count = FramesThatFit(destinationFrame, count < 0 ? mLength : count);
    const int channels = int(source.Channels()) == mChannels ? mChannels : std::min(mChannels, 1);
    for (int c = 0; c < channels; ++c) {
        float* samples = mData[size_t(c)];
        for (int i = 0; samples && i < count; ++i)
            samples[destinationFrame + i] = float(source.Sample(sourceFrame + i, c));
    }
}

} // namespace qv
