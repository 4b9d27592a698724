/*
 * Exercises a multichannel float buffer built from a channel count, a channel capacity, a sample
 * rate and a length. The tests follow what becomes of the arrays when the length or the channel
 * count changes, which samples a clear or a copy reaches, and how long the heap shared by the
 * buffers lives. Copies read from a computed sound, so an expected value tells its channel and
 * frame.
 */
#include "base/channelbuffer.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace qv;

namespace {

// A sound whose sample at (frame, channel) is channel * 1000 + frame.
struct TRampSound {
    int channels;
    int Channels() const { return channels; }
    float Sample(int frame, int channel) const { return float(channel * 1000 + frame); }
};

// Reads straight from the channel's array, so the channel must have one with at least count
// samples.
bool AllZero(const TChannelBuffer& buffer, int channel, int count)
{
    const float* samples = buffer.Channel(channel);
    return std::all_of(samples, samples + count, [](float s) { return s == 0.0f; });
}

} // namespace

TEST(ChannelBuffer, StartsZeroed)
{
    TChannelBuffer buffer(2, 4, 44100, 512);
    EXPECT_EQ(buffer.Channels(), 2);
    EXPECT_EQ(buffer.Length(), 512);
    EXPECT_EQ(buffer.SampleRate(), 44100);
    EXPECT_TRUE(AllZero(buffer, 0, 512));
    EXPECT_TRUE(AllZero(buffer, 1, 512));
    // Channel 2 is within the capacity of 4 but beyond the count of 2, so it has no array yet.
    EXPECT_EQ(buffer.Channel(2), nullptr);
}

TEST(ChannelBuffer, ShorteningKeepsSamplesAndGrowingZeroes)
{
    TChannelBuffer buffer(2, 4, 44100, 512);
    float* first = buffer.Channel(0);
    first[100] = 0.5f;
    buffer.SetLength(256);
    EXPECT_EQ(buffer.Channel(0), first);
    EXPECT_EQ(first[100], 0.5f);
    buffer.SetLength(512);
    EXPECT_EQ(first[100], 0.5f) << "within the allocated length nothing is replaced";

    // Growing past the allocated 512 loses even the 0.5 at sample 100, so the arrays are fetched
    // anew instead of through first.
    buffer.SetLength(1024);
    EXPECT_EQ(buffer.AllocatedLength(), 1024);
    EXPECT_TRUE(AllZero(buffer, 0, 1024));
    EXPECT_TRUE(AllZero(buffer, 1, 1024));
}

TEST(ChannelBuffer, AddedChannelsLeaveTheOthersAlone)
{
    TChannelBuffer buffer(2, 4, 44100, 512);
    buffer.Channel(1)[7] = 1.0f;
    float* second = buffer.Channel(1);
    buffer.SetLength(256);
    buffer.Resize(512, 4);
    EXPECT_EQ(buffer.Channels(), 4);
    EXPECT_EQ(buffer.Channel(1), second);
    EXPECT_EQ(second[7], 1.0f);
    ASSERT_NE(buffer.Channel(3), nullptr);
    std::fill_n(buffer.Channel(3), 512, 2.0f); // the whole allocated length is there

    buffer.SetChannels(8);
    EXPECT_EQ(buffer.Channels(), 4) << "the count stays within the capacity";
}

TEST(ChannelBuffer, ClearingStaysInsideTheArrays)
{
    TChannelBuffer buffer(1, 2, 44100, 8);
    std::fill_n(buffer.Channel(0), 8, 1.0f);
    // The count comes before the start: samples 3 and 4 are cleared.
    buffer.ClearChannel(0, 2, 3);
    EXPECT_EQ(buffer.Channel(0)[2], 1.0f);
    EXPECT_EQ(buffer.Channel(0)[3], 0.0f);
    EXPECT_EQ(buffer.Channel(0)[5], 1.0f);
    EXPECT_EQ(buffer.ClearChannel(0, -1, 6), 0); // the rest only, not past the end
    EXPECT_EQ(buffer.Channel(0)[7], 0.0f);
    EXPECT_EQ(buffer.ClearChannel(1, 5, 0), 5) << "a channel without array";
}

TEST(ChannelBuffer, CopiesEveryChannelOrOnlyTheFirst)
{
    TChannelBuffer stereo(2, 2, 44100, 8);
    // Three frames from source frame 10 land at sample 1 on: sample 3 gets frame 12, and channel 1
    // holds 1000 + 11 at sample 2.
    stereo.CopyFrom(TRampSound{2}, 3, 10, 1);
    EXPECT_EQ(stereo.Channel(0)[1], 10.0f);
    EXPECT_EQ(stereo.Channel(0)[3], 12.0f);
    EXPECT_EQ(stereo.Channel(1)[2], 1011.0f);
    EXPECT_EQ(stereo.Channel(0)[4], 0.0f);

    TChannelBuffer fromMono(2, 2, 44100, 8);
    fromMono.CopyFrom(TRampSound{1}, -1, 0, 0);
    EXPECT_EQ(fromMono.Channel(0)[7], 7.0f);
    EXPECT_TRUE(AllZero(fromMono, 1, 8));

    // Only samples 6 and 7 are left of the 100 asked for, so sample 7 gets frame 1.
    fromMono.CopyFrom(TRampSound{1}, 100, 0, 6); // cut at the end of the arrays
    EXPECT_EQ(fromMono.Channel(0)[7], 1.0f);
}

TEST(ChannelBuffer, TheLastBufferTakesTheSharedHeapAlong)
{
    EXPECT_FALSE(TChannelBuffer::SharedHeapExists());
    {
        TChannelBuffer a(1, 1, 44100, 64);
        {
            TChannelBuffer b(1, 1, 44100, 64);
        }
        // b is gone, but a still has its array in the heap.
        EXPECT_TRUE(TChannelBuffer::SharedHeapExists());
        a.Channel(0)[63] = 1.0f;
    }
    EXPECT_FALSE(TChannelBuffer::SharedHeapExists());
    TChannelBuffer next(1, 1, 44100, 64);
    EXPECT_TRUE(TChannelBuffer::SharedHeapExists());
    EXPECT_EQ(next.Channel(0)[63], 0.0f);
}
