/*
 * Holds the samples of a sound in their stored width and converts them to and from normalised
 * floats. SetFormat stores the fields and calls Allocate, which sets the scale, sizes the pointer
 * array, gets memory through SetLength and clears it. Load and Store do the conversion for the
 * value accessors, and GetSampleAddress is the one place that knows the layout. The stream form
 * uses the same layout but leaves the margins out. The buffers share one heap and one live count,
 * neither of them locked.
 */
#include "sound/audiobuf.h"

#include "base/channelbuffer.h"
#include "base/heap.h"
#include "base/message.h"
#include "base/stream.h"
#include "sound/samplewords.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qv {
namespace {

IHeap* gSampleHeap = nullptr;
int gLiveBuffers = 0;

// Above this a request is taken for a damaged size, not a sound.
constexpr uint64_t kMaxArrayBytes = uint64_t(1) << 40;
// The widest channel count a stream form may carry.
constexpr int kMaxStreamChannels = 64;
// The largest 16-bit sample as a float; SetValue uses it as the ceiling for every width.
constexpr float kTopValue = 32767.0f / 32768.0f;

bool IsSampleWidth(int bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

} // namespace

// The sample heap comes with the first buffer and goes with the last. A heap
// that memory did not suffice for fails this buffer alone, counted by none:
// the next buffer asks for the heap again.
TAudioBuf::TAudioBuf() : mBuffers(size_t(mChannels), nullptr)
{
    if (gLiveBuffers == 0)
        gSampleHeap = NewHeap(0);
    ++gLiveBuffers;
}

TAudioBuf::~TAudioBuf()
{
    // The arrays must go back before the heap they came from is deleted below.
    FreeSamples();
    if (--gLiveBuffers == 0) {
        IBase::Delete(gSampleHeap);
        gSampleHeap = nullptr;
    }
}

double TAudioBuf::GetDurationMs() const { return mRate > 0 ? mLength * 1000.0 / mRate : 0.0; }

void TAudioBuf::FreeSamples()
{
    // Each pointer is nulled once freed, so repeated calls are harmless; SetFormat, Allocate and
    // SetLength all rely on that.
    for (unsigned char*& samples : mBuffers) {
        if (samples && gSampleHeap)
            gSampleHeap->FreeAligned(samples);
        samples = nullptr;
    }
}

// The buffer must have at least one array. The new one has to come from the sample heap, because
// FreeSamples returns it there; the caller takes over the old one.
unsigned char* TAudioBuf::ExchangeFirstArray(unsigned char* samples)
{
    std::swap(mBuffers.front(), samples);
    return samples;
}

// Negative channels and margins become 0, but a negative length is left for SetLength to refuse.
// The scale and the arrays still belong to the old format until Allocate runs.
void TAudioBuf::SetFormatFields(int isFloat, int interleaved, int bits, int channels, int rate, int length,
                                int margin)
{
    mIsFloat = isFloat;
    mInterleaved = interleaved;
    mBits = bits;
    mChannels = std::max(channels, 0);
    mRate = rate;
    mLength = length;
    mMargin = std::max(margin, 0);
}

void TAudioBuf::SetFormat(int isFloat, int interleaved, int bits, int channels, int rate, int length, int margin)
{
    FreeSamples();
    SetFormatFields(isFloat, interleaved, bits, channels, rate, length, margin);
    Allocate();
}

void TAudioBuf::Allocate()
{
    // A power of two: integer samples become floats and back without loss.
    mScale = mIsFloat ? 1.0f : float(1.0 / std::ldexp(1.0, std::clamp(mBits, 1, 32) - 1));
    // The assign below overwrites the pointers, so arrays still held would be lost without this.
    FreeSamples();
    mBuffers.assign(mInterleaved ? 1 : size_t(mChannels), nullptr);
    SetLength(mLength);
    Clear();
}

void TAudioBuf::SetLength(int frames)
{
    if (frames < 0)
        RaiseError(kMsgMemoryLow);
    mLength = frames;
    // An empty buffer with a margin still has its margin frames, which
    // interpolating readers touch; without a margin it keeps its arrays.
    if (frames == 0 && mMargin == 0)
        return;
    // For 1000 stereo 16-bit frames with a margin of 4, an interleaved buffer takes one array of
    // 1008 x 2 x 2 = 4032 bytes, a split one two arrays of 2016.
    const uint64_t bytes = uint64_t(AllocatedFrames()) * uint64_t(GetBytesPerSample())
        * uint64_t(mInterleaved ? mChannels : 1);
    FreeSamples();
    for (unsigned char*& samples : mBuffers) {
        // At least one byte is requested, so a null answer means failure even for a buffer without
        // channels.
        samples = bytes <= kMaxArrayBytes && gSampleHeap
            ? static_cast<unsigned char*>(gSampleHeap->AllocAligned(size_t(std::max<uint64_t>(bytes, 1))))
            : nullptr;
        if (!samples) {
            // If one array fails, those already made go back too, and the buffer is left empty
            // before the error is raised.
            FreeSamples();
            mLength = 0;
            RaiseError(kMsgMemoryLow);
        }
    }
}

unsigned char* TAudioBuf::GetSampleAddress(int frame, int channel) const
{
    // With a margin of 4, frame 10 is stored frame 14. In interleaved 16-bit stereo its channel 1
    // lies at byte 2 x (2 x 14 + 1) = 58, in split arrays at byte 28 of the second; frame -4 is at
    // the very start.
    const int64_t f = int64_t(frame) + mMargin;
    const int64_t bytes = GetBytesPerSample();
    if (mInterleaved)
        return mBuffers[0] + bytes * (mChannels * f + channel);
    return mBuffers[size_t(channel)] + bytes * f;
}

float TAudioBuf::Load(const unsigned char* address) const
{
    if (mIsFloat) {
        float value;
        std::memcpy(&value, address, sizeof value);
        return value;
    }
    // A 16-bit word of -16384 times 1/32768 gives -0.5. A width above 32 matches no branch and
    // reads as silence.
    int32_t sample = 0;
    if (mBits <= 8) {
        sample = int8_t(address[0]);
    } else if (mBits <= 16) {
        int16_t word;
        std::memcpy(&word, address, sizeof word);
        sample = word;
    } else if (mBits <= 24) {
        sample = LoadInt24(address);
    } else if (mBits <= 32) {
        std::memcpy(&sample, address, sizeof sample);
    }
    return float(sample) * mScale;
}

void TAudioBuf::Store(unsigned char* address, float value) const
{
    if (mIsFloat) {
        std::memcpy(address, &value, sizeof value);
        return;
    }
    // Dividing in double keeps the low bits of wide samples until they are rounded: 0.5 in 16 bits
    // becomes 16384.
    StoreInteger(address, RoundToSampleWidth(double(value) / double(mScale), StoredWidth()));
}

// Must group widths as Load and StoreInteger do. A 12-bit sample occupies a 16-bit word, though
// its scale is still 1/2^11.
int TAudioBuf::StoredWidth() const { return mBits <= 8 ? 8 : (mBits <= 16 ? 16 : (mBits <= 24 ? 24 : 32)); }

// The sample must already fit the width, since the casts simply drop the high bits.
void TAudioBuf::StoreInteger(unsigned char* address, int32_t sample) const
{
    if (mBits <= 8) {
        address[0] = uint8_t(sample);
    } else if (mBits <= 16) {
        const int16_t word = int16_t(sample);
        std::memcpy(address, &word, sizeof word);
    } else if (mBits <= 24) {
        StoreInt24(address, sample);
    } else if (mBits <= 32) {
        std::memcpy(address, &sample, sizeof sample);
    }
}

float TAudioBuf::GetValue(int frame, int channel) const
{
    if (mLength <= 0)
        return 0.0f;
    // In 64 bits even the lowest int can be negated. For 100 frames, 250 wraps to 50, -1 to 99 and
    // -100 to 0; the outer remainder turns that last 100 into 0. Margin frames are therefore not
    // reachable here.
    int64_t f = frame;
    f = f >= 0 ? f % mLength : (mLength - (-f) % mLength) % mLength;
    if (channel == -1) {
        float sum = 0.0f;
        for (int c = 0; c < mChannels; ++c)
            sum += Load(GetSampleAddress(int(f), c));
        return mChannels > 0 ? sum / float(mChannels) : 0.0f;
    }
    return Load(GetSampleAddress(int(f), channel));
}

void TAudioBuf::SetValue(int frame, float value, int channel)
{
    if (mLength <= 0 || frame < -mMargin || frame >= mLength + mMargin)
        return;
    // Comparisons with NaN are false, so the clamp below would let it through.
    if (std::isnan(value))
        value = 0.0f;
    // The ceiling is the same in wider formats: 1.0 in a 24-bit buffer is stored as 8388352, not
    // 8388607.
    value = value < -1.0f ? -1.0f : (value > 0.999969482f ? kTopValue : value);
    if (channel != -1) {
        Store(GetSampleAddress(frame, channel), value);
        return;
    }
    for (int c = 0; c < mChannels; ++c)
        Store(GetSampleAddress(frame, c), value);
}

// Channel -1 has no special meaning here; it would go into the address as a plain number.
void TAudioBuf::SetValueRaw(int frame, float value, int channel) { Store(GetSampleAddress(frame, channel), value); }

void TAudioBuf::Clear()
{
    // An empty buffer with a margin still has twice the margin in frames to clear.
    if (mLength <= 0 && mMargin == 0)
        return;
    const size_t bytes = size_t(AllocatedFrames()) * size_t(GetBytesPerSample()) * size_t(mInterleaved ? mChannels : 1);
    for (unsigned char* samples : mBuffers)
        if (samples)
            std::memset(samples, 0, bytes);
}

int TAudioBuf::WriteFromChannels(const TChannelBuffer& from, int count, int frame, int index)
{
    if (!mInterleaved || frame < -mMargin || index < 0)
        return 0;
    // For 1000 frames with a margin of 4, a write from frame 900 moves at most 104. A start past
    // the end makes the count negative, so nothing moves and the answer is 0.
    count = std::min({count, mLength + mMargin - frame, from.Length() - index});
    const int channels = std::min(mChannels, from.Channels());
    const double factor = 1.0 / double(mScale);
    const int width = StoredWidth();
    for (int c = 0; c < channels; ++c) {
        const float* x = from.Channel(c);
        for (int k = 0; x && k < count; ++k) {
            unsigned char* address = GetSampleAddress(frame + k, c);
            if (mIsFloat)
                std::memcpy(address, &x[index + k], sizeof(float));
            else
                StoreInteger(address, RoundToSampleWidth(double(x[index + k]) * factor, width));
        }
    }
    return std::max(count, 0);
}

int TAudioBuf::ReadToChannels(TChannelBuffer& to, int count, int frame, int index) const
{
    if (!mInterleaved || frame < -mMargin || index < 0)
        return 0;
    // The limit is the target's allocated length, not its current one, so samples beyond that
    // current length may be filled.
    count = std::min({count, mLength + mMargin - frame, to.AllocatedLength() - index});
    const int channels = std::min(mChannels, to.Channels());
    for (int c = 0; c < channels; ++c) {
        float* x = to.Channel(c);
        for (int k = 0; x && k < count; ++k)
            x[index + k] = Load(GetSampleAddress(frame + k, c));
    }
    return std::max(count, 0);
}

void TAudioBuf::CopyFrames(const IAudioBuf& source, int count, int sourceFrame, int destinationFrame)
{
    if (count == -1)
        count = mLength;
    // The sound is not resampled, so differing rates copy nothing.
    if (count <= 0 || source.GetRate() != mRate)
        return;
    if (source.GetChannels() == mChannels) {
        // GetValue wraps the source, so 250 frames from a sound of 100 repeat it two and a half
        // times; SetValue clamps the values and drops frames outside this buffer.
        for (int c = 0; c < mChannels; ++c)
            for (int k = 0; k < count; ++k)
                SetValue(destinationFrame + k, source.GetValue(sourceFrame + k, c), c);
        return;
    }
    for (int k = 0; k < count; ++k)
        SetValue(destinationFrame + k, source.GetValue(sourceFrame + k, -1), -1);
}

void TAudioBuf::RefreshGuards()
{
    if (mMargin <= 0 || mLength <= 0)
        return;
    // The remainder serves sounds shorter than the margin: 3 frames with a margin of 4 are
    // followed by frames 0, 1, 2, 0. The front margin is not touched, and a later change to the
    // first frames needs a new call.
    const size_t bytes = size_t(GetBytesPerSample());
    for (int c = 0; c < mChannels; ++c)
        for (int k = 0; k < mMargin; ++k)
            std::memcpy(GetSampleAddress(mLength + k, c), GetSampleAddress(k % mLength, c), bytes);
}

int64_t TAudioBuf::GetDataSize() const { return int64_t(GetBytesPerSample()) * mLength * mChannels; }

namespace {

// Samples move through the stream in runs, so that a count beyond the range
// of one stream call (an interleaved stereo sound of a billion frames) still
// goes whole.
constexpr int64_t kStreamRun = int64_t(1) << 20;

// Count samples of the width from the stream into the array, in the stream's
// byte order; 24-bit samples are three bytes, low byte first in memory.
void ReadSamples(TInOut& stream, unsigned char* samples, int64_t count, int bytes)
{
    for (int64_t done = 0; done < count;) {
        const int run = int(std::min(count - done, kStreamRun));
        unsigned char* at = samples + done * bytes;
        if (bytes == 2)
            stream.ReadInt16Array(reinterpret_cast<int16_t*>(at), run);
        else if (bytes == 4)
            stream.ReadInt32Array(reinterpret_cast<int32_t*>(at), run);
        else
            stream.ReadRaw(at, run * bytes);
        // Raw bytes arrive in stream order, so 12 34 56 must become 56 34 12 for LoadInt24; the
        // array calls above need no such step.
        for (int k = 0; bytes == 3 && stream.ByteOrder() == 1 && k < run; ++k)
            std::swap(at[3 * k], at[3 * k + 2]);
        done += run;
    }
}

void WriteSamples(TInOut& stream, const unsigned char* samples, int64_t count, int bytes)
{
    for (int64_t done = 0; done < count;) {
        const int run = int(std::min(count - done, kStreamRun));
        const unsigned char* at = samples + done * bytes;
        if (bytes == 2) {
            stream.WriteInt16Array(reinterpret_cast<const int16_t*>(at), run);
        } else if (bytes == 4) {
            stream.WriteInt32Array(reinterpret_cast<const int32_t*>(at), run);
        } else if (bytes == 1 || stream.ByteOrder() == 0) {
            stream.WriteRaw(at, run * bytes);
        } else {
            // The source is const, so each sample is reversed in a small copy, not in place.
            for (int k = 0; k < run; ++k) {
                const unsigned char swapped[3] = {at[3 * k + 2], at[3 * k + 1], at[3 * k]};
                stream.WriteRaw(swapped, 3);
            }
        }
        done += run;
    }
}

} // namespace

// An interleaved buffer writes its frames in order, one array per channel
// otherwise: the size the stream form announces is the size it takes.
void TAudioBuf::WriteToStream(TInOut& stream) const
{
    // ReadFromStream and TAnalysisChunk::Read expect the six words in this order.
    for (int value : {mLength, mChannels, mRate, mInterleaved, mBits, mIsFloat})
        stream.WriteInt32(value);
    if (mInterleaved) {
        WriteSamples(stream, GetSampleAddress(0, 0), int64_t(mLength) * mChannels, GetBytesPerSample());
        return;
    }
    for (int c = 0; c < mChannels; ++c)
        WriteSamples(stream, GetSampleAddress(0, c), mLength, GetBytesPerSample());
}

void TAudioBuf::ReadFromStream(TInOut& stream)
{
    SetPercent(2.0f);
    stream.RequireRemaining(24);
    int32_t length = 0, channels = 0, rate = 0, interleaved = 0, bits = 0, isFloat = 0;
    for (int32_t* value : {&length, &channels, &rate, &interleaved, &bits, &isFloat})
        stream.ReadInt32(value);
    // These limits also keep the size below within 64 bits: 4 bytes x 2^31 frames x 64 channels is
    // 2^39. Floats must have 32 bits because Load copies four bytes.
    const bool plausible = length >= 0 && channels >= 1 && channels <= kMaxStreamChannels
        && (interleaved == 0 || interleaved == 1) && IsSampleWidth(bits) && (isFloat == 0 || (isFloat == 1 && bits == 32));
    if (!plausible)
        stream.FailRead();
    // Interleaved or not, the samples must all be in the stream before any
    // memory is taken for them.
    const int bytes = (bits + 7) / 8;
    stream.RequireRemaining(int64_t(bytes) * length * channels);
    // The margin is not in the stream, so the buffer keeps its own. Its frames come out cleared,
    // and stay silent until RefreshGuards runs.
    SetFormat(isFloat, interleaved, bits, channels, rate, length, mMargin);
    SetPercent(5.0f);
    if (interleaved) {
        ReadSamples(stream, GetSampleAddress(0, 0), int64_t(length) * channels, bytes);
    } else {
        for (int c = 0; c < channels; ++c)
            ReadSamples(stream, GetSampleAddress(0, c), length, bytes);
    }
    SetPercent(100.0f);
}

IAudioBuf* NewAudioBuf(int isFloat, int interleaved, int bits, int channels, int rate, int length, int margin)
{
    auto* buffer = new (std::nothrow) TAudioBuf;
    if (!buffer)
        return nullptr;
    // SetFormat may raise for lack of memory; the half-made buffer is deleted before the error
    // travels on.
    try {
        buffer->SetFormat(isFloat, interleaved, bits, channels, rate, length, margin);
    } catch (...) {
        delete buffer;
        throw;
    }
    return buffer;
}

IAudioBuf* NewAudioBufSafe() { return NewObject<TAudioBuf>(); }

IAudioBuf* CastToAudioBuf(IBase* object) { return Query<IAudioBuf>(object); }

void StoreSoundValue(IAudioBuf& destination, int frame, float value, int channel)
{
    // The float path checks neither frame nor channel, so both must be valid. A value of 1.25
    // stays 1.25 in a float buffer and becomes 32767 in a 16-bit one.
    if (destination.IsFloat())
        destination.SetValueRaw(frame, std::isfinite(value) ? value : 0.0f, channel);
    else
        destination.SetValue(frame, value, channel);
}

} // namespace qv
