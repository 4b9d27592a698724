// Sounds in memory, sample files and their analysis.
//
// TAudioBuf is the in-memory sound every other part of this library builds on:
// a block of frames with its format (channels, rate, 8-, 16-, 24- or 32-bit
// integers or 32-bit floats, interleaved or one array per channel) and an
// optional guard margin of frames before frame 0 and after the last frame, so
// that an interpolating reader may run a few frames past either end. Samples
// keep their stored form; the value accessors turn them into normalised floats
// (integers times 1 / 2^(bits-1), so every step is exact and full scale is
// -1 .. 1 - 1/2^(bits-1)) and back, rounded to the nearest step, with
// clamping, and wrap frame numbers around the sound. A sound loaded and saved
// unchanged thus keeps every sample. The audio kernels do not use the accessors:
// they read the arrays through GetBuffers and GetSampleAddress.
//
// The sample arrays of every buffer come from one private heap shared by all
// buffers (made with the first, deleted with the last), so that many sounds of
// many sizes do not fragment the process heap. A buffer is reshaped on one
// thread (loading, analysis: the UI thread); once it holds a sound, kernels
// read it on the audio thread, and callers keep reshaping and reading apart.
//
// A buffer also has a stream form (six 32-bit format words, then the frames
// in order when interleaved, else each channel's samples), the body of the
// analysis chunk in sound files and of sounds embedded in other files.
// Failures raise error 20087 (memory is low) through RaiseError; a stream
// form whose samples are not all in the bytes left raises the stream's read
// failure before any memory is taken.
#pragma once

#include "base/object.h"
#include "base/progress.h"

#include <cstdint>
#include <vector>

namespace qv {

class TChannelBuffer;
class TInOut;

constexpr int kMsgMemoryLow = 20087;

class IAudioBuf : public virtual IBase {
public:
    virtual int GetLength() const = 0;
    virtual int GetChannels() const = 0;
    virtual int GetRate() const = 0;
    virtual int IsInterleaved() const = 0;
    virtual int GetBits() const = 0;
    // (bits + 7) / 8.
    virtual int GetBytesPerSample() const = 0;
    virtual int IsFloat() const = 0;
    virtual double GetDurationMs() const = 0;
    virtual int GetMargin() const = 0;
    // Relabels the rate; the samples stay as they are.
    virtual void SetRate(int rate) = 0;
    // New, uncleared arrays for the frames (plus the margins); 0 without a
    // margin keeps the arrays; below 0 raises 20087.
    virtual void SetLength(int frames) = 0;
    // Stores the format, discards the samples and allocates cleared ones.
    virtual void SetFormat(int isFloat, int interleaved, int bits, int channels, int rate, int length,
                           int margin) = 0;
    // Address of a sample; frames -margin .. length + margin - 1 are valid,
    // nothing is checked. Audio thread allowed.
    virtual unsigned char* GetSampleAddress(int frame, int channel) const = 0;
    // One array when interleaved, else one per channel; each starts with the
    // front margin. Audio thread allowed.
    virtual unsigned char* const* GetBuffers() const = 0;
    // Address of frame `length` of the channel.
    virtual unsigned char* GetEndAddress(int channel) const = 0;
    // The normalised value at the frame wrapped into 0 .. length - 1; channel
    // -1 gives the mean of all channels. An empty buffer answers 0.
    virtual float GetValue(int frame, int channel) const = 0;
    // Stores the value clamped to -1 .. 32767/32768 when -margin <= frame <
    // length + margin and the buffer is not empty; channel -1 stores into
    // every channel.
    virtual void SetValue(int frame, float value, int channel) = 0;
    // Stores without clamping and without checking the frame.
    virtual void SetValueRaw(int frame, float value, int channel) = 0;
    virtual void Clear() = 0;
    // Interleaved buffers only (others move nothing and answer 0): count
    // frames between the channel buffer's sample `index` on and this buffer's
    // frame `frame` on, over the channels both have. Writing stores without
    // clamping: callers clamp first. Both answer the frames moved.
    virtual int WriteFromChannels(const TChannelBuffer& from, int count, int frame, int index) = 0;
    virtual int ReadToChannels(TChannelBuffer& to, int count, int frame, int index) const = 0;
    // Copies count frames (-1: this buffer's length) of values from the
    // source, whose frames wrap; nothing when the rates differ. Different
    // channel counts put the mean of the source's channels into every channel.
    virtual void CopyFrames(const IAudioBuf& source, int count, int sourceFrame, int destinationFrame) = 0;
    // Copies the first `margin` frames after the end, sample for sample as
    // they are stored, for readers that run past it.
    virtual void RefreshGuards() = 0;
    virtual void ReadFromStream(TInOut& stream) = 0;
    virtual void WriteToStream(TInOut& stream) const = 0;
    // Bytes per sample x length x channels.
    virtual int64_t GetDataSize() const = 0;
    // The size of the stream form: 24 + the data size.
    virtual int64_t GetStreamSize() const = 0;
};

class TAudioBuf : public TProgressWorker, public virtual IAudioBuf {
public:
    TAudioBuf();
    ~TAudioBuf() override;
    TAudioBuf(const TAudioBuf&) = delete;
    TAudioBuf& operator=(const TAudioBuf&) = delete;

    int GetLength() const override { return mLength; }
    int GetChannels() const override { return mChannels; }
    int GetRate() const override { return mRate; }
    int IsInterleaved() const override { return mInterleaved; }
    int GetBits() const override { return mBits; }
    int GetBytesPerSample() const override { return (mBits + 7) / 8; }
    int IsFloat() const override { return mIsFloat; }
    double GetDurationMs() const override;
    int GetMargin() const override { return mMargin; }
    void SetRate(int rate) override { mRate = rate; }
    void SetLength(int frames) override;
    void SetFormat(int isFloat, int interleaved, int bits, int channels, int rate, int length, int margin) override;
    unsigned char* GetSampleAddress(int frame, int channel) const override;
    unsigned char* const* GetBuffers() const override { return mBuffers.data(); }
    unsigned char* GetEndAddress(int channel) const override { return GetSampleAddress(mLength, channel); }
    float GetValue(int frame, int channel) const override;
    void SetValue(int frame, float value, int channel) override;
    void SetValueRaw(int frame, float value, int channel) override;
    void Clear() override;
    int WriteFromChannels(const TChannelBuffer& from, int count, int frame, int index) override;
    int ReadToChannels(TChannelBuffer& to, int count, int frame, int index) const override;
    void CopyFrames(const IAudioBuf& source, int count, int sourceFrame, int destinationFrame) override;
    void RefreshGuards() override;
    void ReadFromStream(TInOut& stream) override;
    void WriteToStream(TInOut& stream) const override;
    int64_t GetDataSize() const override;
    int64_t GetStreamSize() const override { return GetDataSize() + 24; }

protected:
    // Computes the scale, makes the pointer array, allocates and clears.
    virtual void Allocate();
    int64_t AllocatedFrames() const { return int64_t(mLength) + 2 * int64_t(mMargin); }
    void FreeSamples();
    // Puts another array in place of the first one and answers the one it
    // replaced (the buffer then shows, and frees, the new one).
    unsigned char* ExchangeFirstArray(unsigned char* samples);
    void SetFormatFields(int isFloat, int interleaved, int bits, int channels, int rate, int length, int margin);

private:
    // Stores value / scale (or the float) without any check.
    void Store(unsigned char* address, float value) const;
    // The low bytes of the sample, in the buffer's width.
    void StoreInteger(unsigned char* address, int32_t sample) const;
    // The bits of the integer word a sample takes: 8, 16, 24 or 32.
    int StoredWidth() const;
    float Load(const unsigned char* address) const;

    int mLength = 0;
    int mChannels = 2;
    int mRate = 44100;
    int mInterleaved = 0;
    int mBits = 32;
    int mIsFloat = 1;
    int mMargin = 0;
    float mScale = 1.0f;
    std::vector<unsigned char*> mBuffers;
};

// A buffer of the format; null when the object cannot be made (a failure of
// the sample memory raises 20087).
IAudioBuf* NewAudioBuf(int isFloat, int interleaved, int bits, int channels, int rate, int length, int margin);
// A buffer of the default format (stereo, 44100 Hz, float, empty, one array
// per channel) under the allocation idiom; null on failure.
IAudioBuf* NewAudioBufSafe();
IAudioBuf* CastToAudioBuf(IBase* object);
// Stores a value read from a sound: a float buffer keeps it as it is, full
// scale and beyond included, so that a sound saved again is the sound that
// was read (only what is no number becomes silence); an integer buffer clamps
// as SetValue does.
void StoreSoundValue(IAudioBuf& destination, int frame, float value, int channel);

} // namespace qv
