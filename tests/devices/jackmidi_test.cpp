// The MIDI driver on a real JACK server: a dummy server of its own, started
// and stopped by process id, and a peer client that plays a note into the
// program and receives what the program sends.
#include "devices/multimediamidi.h"

#include "base/messagerecorder.h"

#include "jackports.h"
#include "jackserver.h"
#include "midiensemble.h"

#include <gtest/gtest.h>
#include <jack/midiport.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace qv;
using namespace qv::test;

namespace {

// A client with a MIDI output that plays one note on request and a MIDI
// input that keeps what arrives.
class TPeer {
public:
    TPeer()
    {
        mClient = OpenTestClient("peer");
        if (!mClient)
            return;
        mOut = jack_port_register(mClient, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        mIn = jack_port_register(mClient, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(mClient, &TPeer::Process, this);
        jack_activate(mClient);
    }
    ~TPeer()
    {
        if (mClient)
            jack_client_close(mClient);
    }
    bool IsOpen() const { return mClient != nullptr; }
    jack_client_t* Handle() const { return mClient; }
    void PlayNote() { mPlay.store(true); }
    // Once the connections made so far are in the server's graph, which takes
    // them from a coming period on: a note played before would not arrive.
    // Counted in the peer's periods, not in time, which a loaded machine
    // stretches.
    bool AwaitGraphTaken()
    {
        const int from = mPeriods.load();
        return WaitFor([&] { return mPeriods.load() >= from + 2; }, std::chrono::seconds(20));
    }
    int ReceivedCount() const { return mCount.load(); }
    std::array<uint8_t, 3> Received(int i) const { return mReceived[size_t(i)]; }

private:
    static int Process(jack_nframes_t frames, void* self)
    {
        auto* peer = static_cast<TPeer*>(self);
        peer->mPeriods.fetch_add(1);
        void* out = jack_port_get_buffer(peer->mOut, frames);
        jack_midi_clear_buffer(out);
        if (peer->mPlay.exchange(false)) {
            const uint8_t note[] = {0x90, 69, 100};
            jack_midi_event_write(out, 0, note, 3);
        }
        void* in = jack_port_get_buffer(peer->mIn, frames);
        for (uint32_t i = 0; i < jack_midi_get_event_count(in); ++i) {
            jack_midi_event_t event;
            const int n = peer->mCount.load();
            if (jack_midi_event_get(&event, in, i) == 0 && event.size <= 3 && n < int(peer->mReceived.size())) {
                std::copy(event.buffer, event.buffer + event.size, peer->mReceived[size_t(n)].begin());
                peer->mCount.store(n + 1);
            }
        }
        return 0;
    }

    jack_client_t* mClient = nullptr;
    jack_port_t* mOut = nullptr;
    jack_port_t* mIn = nullptr;
    std::atomic<bool> mPlay{false};
    std::atomic<int> mCount{0};
    std::atomic<int> mPeriods{0};
    std::array<std::array<uint8_t, 3>, 16> mReceived{};
};

TEST(JackMidi, ANoteFromAJackClientReachesTheInstrumentAndTheOutputReachesTheClient)
{
    if (!JackdInstalled())
        GTEST_SKIP() << "jackd is not installed on this machine (package jackd2)";
    TMessageRecorder messages;
    TDummyJackServer server;
    ASSERT_TRUE(server.Ready()) << "the dummy JACK server did not start";
    TPeer peer;
    ASSERT_TRUE(peer.IsOpen());

    TMidiEnsemble e(CreateSystemMidiInOut);
    TMultiMediaMidi* midi = e.midi;
    ASSERT_NE(midi, nullptr);
    const int input = WaitForMidiDevice(*midi, "JACK: peer:out", TMidiDirection::kInput);
    const int output = WaitForMidiDevice(*midi, "JACK: peer:in", TMidiDirection::kOutput);
    ASSERT_GE(input, 0);
    ASSERT_GE(output, 0);
    EXPECT_EQ(midi->OpenInput(input), TMultiMediaMidi::kOpened);
    EXPECT_EQ(midi->InstallInput(input), 2) << "already open";
    EXPECT_EQ(midi->OpenOutput(output), TMultiMediaMidi::kOpened);
    EXPECT_EQ(midi->CloseInput(input + 100), -1);

    e.port->Runner()->ProcessBlock();
    ASSERT_FALSE(e.GateOpen());
    ASSERT_TRUE(peer.AwaitGraphTaken()) << "the client runs";
    peer.PlayNote();
    ASSERT_TRUE(WaitFor([&] { return midi->ReceivedCount() >= 1; })) << "the note reached the MIDI thread";
    EXPECT_TRUE(e.GateOpensWithinTwoBlocks());

    midi->SendShort(0, 0x403C90);
    midi->SetOutputFilter(4, true);
    midi->SendShort(1, 0x05C0);
    midi->SendShort(2, 0x403D90);   // only one output is open
    midi->SendShort(1, 0x003C80);   // the last one: what came before it has arrived
    ASSERT_TRUE(WaitFor([&] { return peer.ReceivedCount() >= 2; })) << "the client received the notes";
    EXPECT_EQ(peer.ReceivedCount(), 2);
    EXPECT_EQ(peer.Received(0), (std::array<uint8_t, 3>{0x90, 0x3C, 0x40}));
    EXPECT_EQ(peer.Received(1), (std::array<uint8_t, 3>{0x80, 0x3C, 0x00}));
}

// A client holding a note that goes, or whose connection to the program's
// input is removed from outside, can no longer let go of the note: the
// program does, while the program's input port stays.
TEST(JackMidi, ANoteHeldByAJackClientIsReleasedWhenTheClientOrItsConnectionGoes)
{
    if (!JackdInstalled())
        GTEST_SKIP() << "jackd is not installed on this machine (package jackd2)";
    TMessageRecorder messages;
    TDummyJackServer server;
    ASSERT_TRUE(server.Ready()) << "the dummy JACK server did not start";
    auto peer = std::make_unique<TPeer>();
    TMidiEnsemble e(CreateSystemMidiInOut);
    ASSERT_NE(e.midi, nullptr);
    ASSERT_TRUE(peer->IsOpen());
    // The same client for both: its connection goes first, then the client.
    const std::function<void(std::unique_ptr<TPeer>&)> ways[] = {
        [](std::unique_ptr<TPeer>& peer) { jack_disconnect(peer->Handle(), "peer:out", "Quorvel:midi_in"); },
        [](std::unique_ptr<TPeer>& peer) { peer.reset(); },
    };
    for (size_t way = 0; way < std::size(ways); ++way) {
        SCOPED_TRACE(way == 0 ? "its connection removed" : "the client closed");
        const int input = WaitForMidiDevice(*e.midi, "JACK: peer:out", TMidiDirection::kInput);
        ASSERT_GE(input, 0);
        ASSERT_EQ(e.midi->OpenInput(input), TMultiMediaMidi::kOpened);
        const uint32_t received = e.midi->ReceivedCount();
        ASSERT_TRUE(peer->AwaitGraphTaken()) << "the client runs";
        peer->PlayNote();
        ASSERT_TRUE(WaitFor([&] { return e.midi->ReceivedCount() > received; })) << "the note reached the MIDI thread";
        ASSERT_TRUE(e.GateOpensWithinTwoBlocks());

        ways[way](peer);
        EXPECT_TRUE(WaitFor([&] {
            e.port->Runner()->ProcessBlock();
            return !e.GateOpen();
        }, std::chrono::seconds(10))) << "the held note is released";
        e.midi->CloseInput(input);
    }
}

} // namespace
