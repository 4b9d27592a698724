/*
 * Checks the sample buffer through its interface and, where that would hide a mistake, through its
 * raw bytes. Buffers are made float or integer, interleaved or not, in several widths, some with a
 * margin of extra frames on both sides of the sound. Values go in and out as floats by frame and
 * channel, and the stream tests carry a whole buffer out and back into another. Reading wraps
 * around the sound, while writing stops at the margins.
 */
#include "base/memorystream.h"
#include "base/message.h"
#include "sound/audiobuf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace qv;

namespace {

EPtr<IAudioBuf> Buffer(int isFloat, int interleaved, int bits, int channels, int rate, int length, int margin)
{
    return EPtr<IAudioBuf>(NewAudioBuf(isFloat, interleaved, bits, channels, rate, length, margin));
}

// The bytes are copied because GetSampleAddress gives a byte address, which need not be aligned
// for a 16-bit read.
int16_t Int16At(const IAudioBuf& buffer, int frame, int channel)
{
    int16_t sample;
    std::memcpy(&sample, buffer.GetSampleAddress(frame, channel), sizeof sample);
    return sample;
}

} // namespace

TEST(AudioBuf, FramesWrapAroundTheSound)
{
    auto buffer = Buffer(1, 0, 32, 1, 44100, 100, 0);
    // Each frame holds its own number divided by 1000, so the value names the frame read: -101
    // wraps to 99 and 250 to 50.
    for (int f = 0; f < 100; ++f)
        buffer->SetValue(f, float(f) / 1000.0f, 0);
    EXPECT_FLOAT_EQ(buffer->GetValue(-1, 0), 0.099f);
    EXPECT_FLOAT_EQ(buffer->GetValue(-100, 0), 0.0f);
    EXPECT_FLOAT_EQ(buffer->GetValue(100, 0), 0.0f);
    EXPECT_FLOAT_EQ(buffer->GetValue(-101, 0), 0.099f);
    EXPECT_FLOAT_EQ(buffer->GetValue(250, 0), 0.050f);
}

TEST(AudioBuf, WritesOnlyInsideTheMargins)
{
    auto buffer = Buffer(1, 0, 32, 1, 44100, 100, 3);
    // With a margin of 3 the writable frames are -3 to 102, so these are the first ones outside on
    // either side.
    for (int f : {-4, 103})
        buffer->SetValue(f, 0.5f, 0);
    buffer->SetValue(-3, 0.25f, 0);
    float first;
    std::memcpy(&first, buffer->GetBuffers()[0], sizeof first);
    EXPECT_EQ(first, 0.25f);
    // The array holds 3 + 100 + 3 = 106 frames of four bytes, beginning with frame -3.
    for (int k = 1; k < 106; ++k) {
        float value;
        std::memcpy(&value, buffer->GetBuffers()[0] + 4 * k, sizeof value);
        EXPECT_EQ(value, 0.0f) << "frame " << k - 3;
    }
}

// Steps of 1/2^(bits-1): full scale is -1 .. 1 - one step, every step is
// exact, and a value between steps goes to the nearer one.
TEST(AudioBuf, ClampsAndRoundsStoredValues)
{
    struct TCase {
        int bits;
        int isFloat;
        float value;
        float readBack;
        int32_t stored; // integer buffers only
    };
    // Worked for 8 bits: 0.3 * 128 = 38.4 is stored as 38, while 1.0 would be 128 and is held at
    // 127. Float buffers clamp too, at 32767 / 32768.
    const TCase cases[] = {
        {16, 0, 1.5f, 32767.0f / 32768.0f, 32767},
        {16, 0, -2.0f, -1.0f, -32768},
        {16, 0, 100.6f / 32768.0f, 101.0f / 32768.0f, 101},
        {16, 0, -100.6f / 32768.0f, -101.0f / 32768.0f, -101},
        {8, 0, 1.0f, 127.0f / 128.0f, 127},
        {8, 0, -1.0f, -1.0f, -128},
        {8, 0, 0.3f, 38.0f / 128.0f, 38},
        {32, 1, 1.5f, 0.999969482421875f, 0},
        {32, 1, -2.0f, -1.0f, 0},
        {24, 0, 0.5f, 0.5f, 4194304},
    };
    for (const TCase& c : cases) {
        auto buffer = Buffer(c.isFloat, 1, c.bits, 2, 44100, 10, 0);
        buffer->SetValue(4, c.value, 1);
        EXPECT_FLOAT_EQ(buffer->GetValue(4, 1), c.readBack) << c.bits << " bits, " << c.value;
        // The neighbouring channel of the interleaved frame must stay untouched.
        EXPECT_EQ(buffer->GetValue(4, 0), 0.0f);
        if (c.bits == 16) {
            EXPECT_EQ(Int16At(*buffer, 4, 1), c.stored);
        }
        if (c.bits == 8) {
            EXPECT_EQ(int8_t(*buffer->GetSampleAddress(4, 1)), c.stored);
        }
    }
}

TEST(AudioBuf, NotANumberIsStoredAsSilence)
{
    auto buffer = Buffer(0, 1, 16, 1, 44100, 4, 0);
    // A NaN compares false with both limits, so clamping by comparison alone could let it through
    // to the integer conversion, which C++ leaves undefined for it.
    buffer->SetValue(1, std::numeric_limits<float>::quiet_NaN(), 0);
    EXPECT_EQ(Int16At(*buffer, 1, 0), 0);
}

TEST(AudioBuf, CopiesOnlyAtTheSameRateAndMixesDownToMono)
{
    auto stereo = Buffer(1, 0, 32, 2, 44100, 8, 0);
    for (int f = 0; f < 8; ++f) {
        stereo->SetValue(f, 0.5f, 0);
        stereo->SetValue(f, -0.25f, 1);
    }
    auto mono = Buffer(1, 0, 32, 1, 44100, 8, 0);
    mono->CopyFrames(*stereo, -1, 0, 0);
    // (0.5 - 0.25) / 2 = 0.125: the channels are averaged, not summed.
    EXPECT_FLOAT_EQ(mono->GetValue(7, 0), 0.125f);

    auto other = Buffer(1, 0, 32, 1, 48000, 8, 0);
    other->CopyFrames(*stereo, -1, 0, 0);
    EXPECT_EQ(other->GetValue(7, 0), 0.0f);
}

TEST(AudioBuf, GuardsRepeatTheStartAfterTheEnd)
{
    auto buffer = Buffer(1, 0, 32, 1, 44100, 10, 2);
    buffer->SetValue(0, 0.1f, 0);
    buffer->SetValue(1, 0.2f, 0);
    buffer->RefreshGuards();
    // Read from memory, since GetValue(10, 0) would wrap to frame 0 and look right without any
    // guard.
    float guard[2];
    std::memcpy(guard, buffer->GetSampleAddress(10, 0), sizeof guard);
    EXPECT_EQ(guard[0], 0.1f);
    EXPECT_EQ(guard[1], 0.2f);
}

TEST(AudioBuf, StreamFormRoundTripsEveryWidthInterleavedOrNot)
{
    for (int interleaved : {0, 1}) {
        for (int bits : {8, 16, 24, 32}) {
            auto buffer = Buffer(0, interleaved, bits, 2, 22050, 5, 0);
            for (int f = 0; f < 5; ++f) {
                buffer->SetValue(f, 0.1f * float(f), 0);
                buffer->SetValue(f, -0.1f * float(f) - 0.01f, 1);
            }
            for (int order : {0, 1}) {
                TMemoryStream stream;
                stream.SetByteOrder(order);
                buffer->WriteToStream(stream);
                EXPECT_EQ(int64_t(stream.bytes.size()), buffer->GetStreamSize());
                // Starts with another shape, so the values checked below must have come from the
                // stream.
                auto copy = Buffer(1, 0, 32, 1, 44100, 0, 0);
                copy->ReadFromStream(stream);
                ASSERT_EQ(copy->GetLength(), 5);
                EXPECT_EQ(copy->GetBits(), bits);
                EXPECT_EQ(copy->IsInterleaved(), interleaved);
                EXPECT_EQ(copy->GetRate(), 22050);
                EXPECT_EQ(stream.Remaining(), 0);
                for (int f = 0; f < 5; ++f)
                    for (int c = 0; c < 2; ++c)
                        EXPECT_EQ(copy->GetValue(f, c), buffer->GetValue(f, c))
                            << bits << " bits, interleaved " << interleaved << ", order " << order;
            }
        }
    }
}

TEST(AudioBuf, RefusesAStreamFormLargerThanItsBytes)
{
    struct TCase {
        // In order: length, channels, rate, interleaved, bits, float.
        int32_t words[6];
    };
    const TCase cases[] = {
        {{1000, 1, 44100, 0, 16, 0}},      // samples missing
        {{0x7fffffff, 2, 44100, 0, 32, 1}}, // a huge count
        {{1000, 2, 44100, 1, 16, 0}},       // interleaved, samples missing
        {{0x7fffffff, 64, 44100, 1, 32, 1}}, // interleaved, a huge count
        {{-1, 1, 44100, 0, 16, 0}},
        {{1, 0, 44100, 0, 16, 0}},
        {{1, 1, 44100, 0, 12, 0}},
        {{1, 1, 44100, 0, 16, 1}},
    };
    for (const TCase& c : cases) {
        TMemoryStream stream;
        for (int32_t w : c.words)
            stream.WriteInt32(w);
        // Two bytes are enough for one 16-bit mono frame, so the cases with a length of 1 are
        // refused for their channel count or format and not for missing data.
        stream.WriteInt16(0);
        auto buffer = Buffer(1, 0, 32, 1, 44100, 3, 0);
        EXPECT_THROW(buffer->ReadFromStream(stream), TError) << c.words[0];
        EXPECT_EQ(buffer->GetLength(), 3) << "a refused stream leaves the buffer as it was";
    }
}

TEST(AudioBuf, LengthZeroKeepsTheArrays)
{
    auto buffer = Buffer(1, 0, 32, 1, 44100, 10, 0);
    unsigned char* samples = buffer->GetBuffers()[0];
    buffer->SetLength(0);
    EXPECT_EQ(buffer->GetLength(), 0);
    EXPECT_EQ(buffer->GetBuffers()[0], samples);
    // There is no length to wrap around here; an empty sound reads as silence.
    EXPECT_EQ(buffer->GetValue(5, 0), 0.0f);
    EXPECT_THROW(buffer->SetLength(-1), TError);
    EXPECT_EQ(LastErrorId(), kMsgMemoryLow);
}
