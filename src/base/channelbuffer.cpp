/*
 * Keeps the sample arrays of all buffers in one heap, which lives as long as the count of buffers
 * is above zero. Three numbers rule a buffer: the channels in use, the length in use and the
 * allocated length that bounds access to the arrays. Shrinking changes only the numbers, while
 * growing past the allocated length starts over with new arrays.
 */
#include "base/channelbuffer.h"

#include "base/heap.h"

#include <algorithm>
#include <cmath>

namespace qv {
namespace {

IHeap* gSharedHeap = nullptr;
int gLiveBuffers = 0;

} // namespace

TChannelBuffer::TChannelBuffer(int channels, int capacity, int sampleRate, int length)
    : mLength(length), mSampleRate(sampleRate), mData(size_t(std::max(capacity, 0)), nullptr)
{
    if (gLiveBuffers++ == 0)
        gSharedHeap = NewHeap(0);
    // Waits for the body: mChannels is declared before mData, so in the initializer list Capacity
    // would read a vector not yet built.
    mChannels = std::clamp(channels, 0, Capacity());
    AllocChannels();
}

TChannelBuffer::~TChannelBuffer()
{
    FreeChannels();
    if (--gLiveBuffers == 0) {
        IBase::Delete(gSharedHeap);
        gSharedHeap = nullptr;
    }
}

void ClipBuffersToFullScale(const TChannelBuffer& buffer, int frames)
{
    constexpr float kClipLevel = 0.999969482f;
    constexpr float kFullScale = 32767.0f / 32768.0f;
    // frames must not exceed the allocated length. The finite test comes first because NaN fails
    // both comparisons and would pass unchanged; 1.5 becomes 32767/32768, infinity becomes 0.
    for (int c = 0; c < buffer.Channels(); ++c)
        if (float* x = buffer.Channel(c))
            for (int i = 0; i < frames; ++i)
                x[i] = !std::isfinite(x[i]) ? 0.0f
                       : x[i] > kClipLevel  ? kFullScale
                       : x[i] < -kClipLevel ? -kFullScale
                                            : x[i];
}

bool TChannelBuffer::SharedHeapExists() { return gSharedHeap != nullptr; }

float* TChannelBuffer::NewArray() const
{
    return gSharedHeap ? static_cast<float*>(gSharedHeap->AllocAligned(size_t(mAllocatedLength) * sizeof(float)))
                       : nullptr;
}

void TChannelBuffer::AllocChannels()
{
    // Set before the loop because NewArray takes its size from it.
    mAllocatedLength = mLength;
    for (int c = 0; c < mChannels; ++c) {
        if (!mData[size_t(c)])
            mData[size_t(c)] = NewArray();
        ClearChannel(c, -1, 0);
    }
}

bool TChannelBuffer::HasArrays() const
{
    return std::all_of(mData.begin(), mData.begin() + mChannels, [](const float* samples) { return samples; });
}

void TChannelBuffer::FreeChannels()
{
    // Walks every slot, not just the first mChannels, since SetChannels leaves dropped channels
    // their arrays.
    for (float*& samples : mData) {
        if (samples && gSharedHeap)
            gSharedHeap->FreeAligned(samples);
        samples = nullptr;
    }
    mChannels = mLength = mAllocatedLength = 0;
}

void TChannelBuffer::SetLength(int length)
{
    // With 512 allocated, going to 256 and back to 512 keeps the arrays; 513 replaces them.
    if (length <= mAllocatedLength) {
        mLength = std::max(length, 0);
        return;
    }
    // FreeChannels zeroes the count, so it is saved across the call.
    const int channels = mChannels;
    FreeChannels();
    mChannels = channels;
    mLength = length;
    AllocChannels();
}

void TChannelBuffer::SetChannels(int channels)
{
    channels = std::clamp(channels, 0, Capacity());
    // New arrays get the allocated length, not just the length in use, so that
    // a later SetLength up to the allocated length stays inside every array.
    for (int c = mChannels; c < channels; ++c)
        if (!mData[size_t(c)])
            mData[size_t(c)] = NewArray();
    mChannels = channels;
}

void TChannelBuffer::Resize(int length, int channels)
{
    // Channels first: if the length then grows, the added channels get zeroed arrays too.
    SetChannels(channels);
    SetLength(length);
}

int TChannelBuffer::FramesThatFit(int frame, int count) const
{
    if (frame < 0 || count < 1)
        return 0;
    // With 512 allocated, frame 500 and count 64 give 12; frame 600 gives 0.
    return std::max(0, std::min(count, mAllocatedLength - frame));
}

int TChannelBuffer::ClearChannel(int channel, int count, int offset)
{
    if (channel < 0 || channel >= Capacity() || !mData[size_t(channel)])
        return count;
    std::fill_n(mData[size_t(channel)] + offset, FramesThatFit(offset, count < 0 ? mLength : count), 0.0f);
    return 0;
}

} // namespace qv
