// The settings every MIDI device shares: the input filters, the channel mask
// and the system-exclusive queue.
#include "devices/midiinout.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qv;

namespace {

// One row of the default-filter table; what labels the row in a failure message, and passes is the
// answer expected from PassesFilter.
struct TFilterCase {
    const char* what;
    int kind, channel, data1, data2;
    bool passes;
};

TEST(MidiFilter, TheDefaultsPassSevenBitChannelMessagesAndClockButNotActiveSensing)
{
    TNoMidi midi(nullptr);
    // For kMidiSystem rows the channel field holds the low four bits of the status byte, not a
    // channel: 8 stands for 0xF8 (clock), 10 for 0xFA (start) and 14 for 0xFE (active sensing).
    const TFilterCase cases[] = {
        {"note on", kMidiNoteOn, 0, 60, 100, true},
        {"note off on channel 16", kMidiNoteOff, 15, 60, 0, true},
        {"poly aftertouch", kMidiPolyAftertouch, 3, 60, 20, true},
        {"controller", kMidiControlChange, 0, 7, 127, true},
        {"program change", kMidiProgramChange, 0, 5, 0, true},
        {"pitch bend", kMidiPitchBend, 0, 0, 64, true},
        {"8-bit data", kMidiNoteOn, 0, 128, 100, false},
        {"clock", kMidiSystem, 8, 0, 0, true},
        {"start", kMidiSystem, 10, 0, 0, true},
        {"active sensing", kMidiSystem, 14, 0, 0, false},
        {"kind 8", 8, 0, 0, 0, false},
    };
    for (const TFilterCase& c : cases)
        EXPECT_EQ(midi.PassesFilter(c.kind, c.channel, c.data1, c.data2), c.passes) << c.what;
}

TEST(MidiFilter, ChannelsAndKindsAreBlockedAsSet)
{
    TNoMidi midi(nullptr);
    // SetInputChannelEnabled counts channels from 1 while PassesFilter counts from 0, so disabling
    // 9 blocks notes on 8 and leaves 7 open.
    midi.SetInputChannelEnabled(9, false);
    EXPECT_FALSE(midi.PassesFilter(kMidiSystem, 8, 0, 0)) << "the clock tests channel 9";
    EXPECT_FALSE(midi.PassesFilter(kMidiNoteOn, 8, 60, 100));
    EXPECT_TRUE(midi.PassesFilter(kMidiNoteOn, 7, 60, 100));
    // All sixteen bits are set again, so that the expectations below depend on the kind filters
    // alone.
    midi.SetInputChannelMask(0xFFFF);

    midi.SetInputFilter(kMidiPolyAftertouch, true);
    EXPECT_FALSE(midi.PassesFilter(kMidiPolyAftertouch, 0, 60, 20));
    EXPECT_TRUE(midi.PassesFilter(kMidiNoteOn, 0, 60, 100));
    EXPECT_TRUE(midi.PassesFilter(kMidiControlChange, 0, 1, 20));

    midi.SetInputFilter(kMidiSystem, true);
    EXPECT_FALSE(midi.PassesFilter(kMidiSystem, 8, 0, 0));
    EXPECT_TRUE(midi.PassesFilter(kMidiSystem, 12, 0, 0)) << "stop passes whatever the filter";

    // Controllers already pass here, so clearing their filter again must leave the word unchanged.
    const int word = midi.GetFilterWord();
    midi.SetInputFilter(kMidiControlChange, false);
    EXPECT_EQ(midi.GetFilterWord(), word);
    midi.SetOutputFilter(kMidiProgramChange, true);
    // Output messages are packed with the status in the low byte: 0x7F3C90 is status 0x90, note
    // 0x3C, velocity 0x7F.
    EXPECT_TRUE(midi.BlocksOutput(0x0000C0));
    EXPECT_FALSE(midi.BlocksOutput(0x7F3C90)) << "notes cannot be filtered";
}

TEST(MidiSysExQueue, KeepsCompleteMessagesWithoutTheirEndByte)
{
    TMidiSysExQueue queue;
    const uint8_t message[] = {0xF0, 0x01, 0x02, 0xF7};
    queue.Store(message, 4);
    // Peek gives the length of the oldest complete message, here 4 bytes less the 0xF7, and 0 when
    // none is complete.
    EXPECT_EQ(queue.Peek(), 3);
    uint8_t out[8] = {};
    // Read returns how many messages remain after the one it takes, not the bytes copied.
    EXPECT_EQ(queue.Read(out, sizeof out), 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0xF0, 0x01, 0x02}));
    EXPECT_EQ(queue.Peek(), 0);
    EXPECT_EQ(queue.Read(out, sizeof out), 0);

    // Split across blocks, closed by a flush; a second start begins again.
    const uint8_t head[] = {0xF0, 0x7D, 0xF0, 0x10};
    // The second 0xF0 discards 0xF0 0x7D, so the flush completes just 0xF0 0x10, two bytes.
    queue.Store(head, 4);
    EXPECT_EQ(queue.Peek(), 0);
    queue.Flush();
    EXPECT_EQ(queue.Peek(), 2);
    uint8_t small[1] = {};
    EXPECT_EQ(queue.Read(small, 1), 0) << "the destination's capacity bounds the copy";
    EXPECT_EQ(small[0], 0xF0);
}

TEST(MidiSysExQueue, DropsWhatDoesNotFitAndNeverWritesOverUnreadMessages)
{
    TMidiSysExQueue queue;
    std::vector<uint8_t> big(TMidiSysExQueue::kMaxBlock + 1, 0x11);
    big.front() = 0xF0;
    big.back() = 0xF7;
    queue.Store(big.data(), int(big.size()));
    EXPECT_EQ(queue.Peek(), 0) << "a block over 100000 bytes is ignored";

    std::vector<uint8_t> large(90001, 0x22);
    large.front() = 0xF0;
    large.back() = 0xF7;
    queue.Store(large.data(), int(large.size()));
    queue.Store(large.data(), int(large.size()));
    queue.Store(large.data(), int(large.size()));   // 270000 bytes: the third does not fit
    const uint8_t small[] = {0xF0, 0x05, 0xF7};
    // The small message still fits after the refused one, so three are now waiting: two large, one
    // small.
    queue.Store(small, 3);
    std::vector<uint8_t> out(100000);
    EXPECT_EQ(queue.Read(out.data(), int(out.size())), 2);
    // Each large message is kept as 90000 bytes, so its last one is filler and not 0xF7.
    EXPECT_EQ(out[90000 - 1], 0x22);
    EXPECT_EQ(queue.Read(out.data(), int(out.size())), 1);
    EXPECT_EQ(queue.Peek(), 2);
    EXPECT_EQ(queue.Read(out.data(), int(out.size())), 0);
    EXPECT_EQ(out[1], 0x05);

    // The reads above emptied the queue, so all the slots are free and the last five stores find
    // none.
    for (int i = 0; i < TMidiSysExQueue::kSlots + 5; ++i)
        queue.Store(small, 3);
    int count = 0;
    // The bound on count ends the loop even if Peek never returns to 0.
    while (queue.Peek() > 0 && count < 1000) {
        queue.Read(out.data(), 8);
        ++count;
    }
    EXPECT_EQ(count, TMidiSysExQueue::kSlots);
}

} // namespace
