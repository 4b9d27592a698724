// The ALSA sequencer translation both ways, and a sequencer that cannot be
// opened (no /dev/snd/seq here) reported without a crash.
#include "devices/alsaseq.h"

#include "base/messagerecorder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

using namespace qv;

namespace {

std::vector<uint8_t> ToMidi(const snd_seq_event_t& event, int capacity = 16)
{
    // The buffer has exactly the offered capacity and is then cut to the number of bytes written,
    // so a refused event gives an empty vector.
    std::vector<uint8_t> bytes(static_cast<size_t>(capacity), 0);
    bytes.resize(size_t(SeqEventToMidi(event, bytes.data(), capacity)));
    return bytes;
}

TEST(AlsaSequencer, MessagesCrossToEventsAndBackUnchanged)
{
    // The bends cover both ends and the centre of the 14-bit range, low seven bits first: 0x7F,
    // 0x7F is 16383 and 0, 64 is 8192.
    const std::vector<std::vector<uint8_t>> messages = {
        {0x90, 69, 100}, {0x83, 60, 0}, {0xA1, 60, 33}, {0xB2, 7, 127}, {0xC4, 5},    {0xD5, 90},
        {0xE6, 0, 64},   {0xEF, 0x7F, 0x7F}, {0xE0, 0, 0}, {0xF2, 0x10, 0x02}, {0xF8}, {0xFA},
        {0xFB},          {0xFC},         {0xFE},          {0xF0, 0x7E, 0x01, 0xF7},
    };
    for (const auto& m : messages) {
        snd_seq_event_t event;
        ASSERT_TRUE(MidiToSeqEvent(m.data(), int(m.size()), event)) << int(m[0]);
        EXPECT_EQ(ToMidi(event), m) << int(m[0]);
    }
    snd_seq_event_t bend;
    // MIDI's centre 64 * 128 = 8192 is shifted down to 0. The round trip above would not notice if
    // both directions left the shift out.
    MidiToSeqEvent(std::vector<uint8_t>{0xE0, 0, 64}.data(), 3, bend);
    EXPECT_EQ(bend.data.control.value, 0) << "the centre is 0 in the sequencer";
}

TEST(AlsaSequencer, WhatIsNoCompleteMessageOrDoesNotFitIsRefused)
{
    // In turn: nothing at all, a data byte in front, a missing velocity, a data byte above 127, a
    // system exclusive without its closing 0xF7, and two undefined status bytes.
    const std::vector<std::vector<uint8_t>> refused = {
        {}, {0x45, 1, 2}, {0x90, 60}, {0x90, 60, 0x80}, {0xF0, 1, 2}, {0xF4}, {0xF9},
    };
    for (const auto& m : refused) {
        snd_seq_event_t event;
        EXPECT_FALSE(MidiToSeqEvent(m.data(), int(m.size()), event)) << m.size();
    }
    snd_seq_event_t note;
    snd_seq_ev_clear(&note);
    snd_seq_ev_set_noteon(&note, 0, 60, 100);
    // A note needs three bytes, and with room for two none may be written.
    EXPECT_TRUE(ToMidi(note, 2).empty()) << "no room";
    snd_seq_event_t unknown;
    snd_seq_ev_clear(&unknown);
    // A subscription notice is sequencer housekeeping and has no MIDI bytes.
    unknown.type = SND_SEQ_EVENT_PORT_SUBSCRIBED;
    EXPECT_TRUE(ToMidi(unknown).empty());
}

TEST(AlsaSequencer, AMissingSequencerIsReportedOnce)
{
    if (access("/dev/snd/seq", F_OK) == 0)
        GTEST_SKIP() << "this machine has a sequencer";
    TMessageRecorder messages;
    EXPECT_EQ(OpenAlsaSequencer(), nullptr);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Cannot open the ALSA sequencer (/dev/snd/seq) !"});
}

} // namespace
