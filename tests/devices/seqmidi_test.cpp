// The MIDI driver's ALSA sequencer ports, against a sequencer of our own
// (machines without /dev/snd/seq cannot load the real one): the port list
// with the names users know, opening and restoring ports, and the MIDI
// thread that takes events to the ensemble and sends to the ports.
#include "devices/multimediamidi.h"

#include "base/messagerecorder.h"
#include "base/shortagemessage.h"
#include "model/allocationcount.h"

#include "jackserver.h"
#include "midiensemble.h"
#include "scratchsettings.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <deque>
#include <mutex>

using namespace qv;
using namespace qv::test;

namespace {

// What the fake sequencer saw and what it hands out; the test keeps it
// while the driver owns the sequencer.
struct TSeqState {
    std::vector<TSeqPort> ports;
    std::mutex lock;
    std::deque<std::vector<uint8_t>> incoming;
    std::vector<std::pair<int, int>> connected;
    bool refuse = false;
    std::vector<std::vector<uint8_t>> sent;   // client, port, then the bytes
    int readyFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    ~TSeqState() { close(readyFd); }
    void Play(std::vector<uint8_t> bytes)
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            incoming.push_back(std::move(bytes));
        }
        const uint64_t one = 1;
        (void)!write(readyFd, &one, sizeof one);
    }
    size_t SentCount()
    {
        std::lock_guard<std::mutex> hold(lock);
        return sent.size();
    }
};

class TFakeSequencer : public ISequencer {
public:
    explicit TFakeSequencer(TSeqState& state) : mState(state) {}
    std::vector<TSeqPort> Ports() override { return mState.ports; }
    bool ConnectInput(int client, int port) override
    {
        if (mState.refuse)
            return false;
        mState.connected.emplace_back(client, port);
        return true;
    }
    bool DisconnectInput(int client, int port) override
    {
        std::erase(mState.connected, std::pair{client, port});
        return true;
    }
    int PollDescriptors(pollfd* fds, int capacity) override
    {
        if (capacity < 1)
            return 0;
        fds[0] = {mState.readyFd, POLLIN, 0};
        return 1;
    }
    int Receive(uint8_t* bytes, int capacity) override
    {
        std::lock_guard<std::mutex> hold(mState.lock);
        if (mState.incoming.empty()) {
            uint64_t count = 0;
            (void)!read(mState.readyFd, &count, sizeof count);
            return -1;
        }
        const std::vector<uint8_t> event = std::move(mState.incoming.front());
        mState.incoming.pop_front();
        if (int(event.size()) > capacity)
            return 0;
        std::copy(event.begin(), event.end(), bytes);
        return int(event.size());
    }
    void Send(int client, int port, const uint8_t* bytes, int length) override
    {
        std::lock_guard<std::mutex> hold(mState.lock);
        std::vector<uint8_t> record{uint8_t(client), uint8_t(port)};
        record.insert(record.end(), bytes, bytes + length);
        mState.sent.push_back(std::move(record));
    }

private:
    TSeqState& mState;
};

// A keyboard that both sends and takes MIDI, the kernel's through port, and
// a software synth's input and output.
std::vector<TSeqPort> MachinePorts()
{
    return {{20, 0, "Keystation 61:Keystation 61 MIDI 1", true, true},
            {14, 0, "Midi Through:Midi Through Port-0", true, true},
            {128, 0, "FluidSynth:Synth input port", false, true},
            {129, 1, "VMPK Output:out", true, false}};
}

TSeqState* gState = nullptr;

IMidiInOut* NewDriverOnFake(TEnsemble& ensemble)
{
    return new TMultiMediaMidi(&ensemble, std::make_unique<TFakeSequencer>(*gState));
}

struct TSequencerMidi : ::testing::Test {
    TSequencerMidi()
    {
        state.ports = MachinePorts();
        gState = &state;
    }
    ~TSequencerMidi() override { gState = nullptr; }
    std::unique_ptr<TMultiMediaMidi> NewDriver()
    {
        return std::make_unique<TMultiMediaMidi>(nullptr, std::make_unique<TFakeSequencer>(state));
    }
    static std::vector<std::string> Names(int count, const std::function<TStr(int)>& name)
    {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i)
            names.push_back(name(i).Std());
        return names;
    }

    TScratchSettings settings;
    TSeqState state;
};

TEST_F(TSequencerMidi, PortsAreListedByTheirClientAndPortNames)
{
    auto midi = NewDriver();
    const auto in = Names(midi->InDeviceCount(), [&](int i) { return midi->InDeviceName(i); });
    const auto out = Names(midi->OutDeviceCount(), [&](int i) { return midi->OutDeviceName(i); });
    // A JACK server may run beside: its ports come first.
    ASSERT_GE(in.size(), 3u);
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(in.end() - 3, in.end()),
              (std::vector<std::string>{"ALSA: Keystation 61:Keystation 61 MIDI 1", "ALSA: Midi Through:Midi Through Port-0",
                                        "ALSA: VMPK Output:out"}));
    EXPECT_EQ(std::vector<std::string>(out.end() - 3, out.end()),
              (std::vector<std::string>{"ALSA: Keystation 61:Keystation 61 MIDI 1", "ALSA: Midi Through:Midi Through Port-0",
                                        "ALSA: FluidSynth:Synth input port"}));
}

TEST_F(TSequencerMidi, OpenPortsAreSubscribedClosedAndRestoredByName)
{
    {
        auto midi = NewDriver();
        midi->Start();
        const int keyboard = midi->InDeviceId(MakeStr("ALSA: Keystation 61:Keystation 61 MIDI 1"));
        const int vmpk = midi->InDeviceId(MakeStr("ALSA: VMPK Output:out"));
        const int synth = midi->OutDeviceId(MakeStr("ALSA: FluidSynth:Synth input port"));
        EXPECT_EQ(midi->OpenInput(keyboard), TMultiMediaMidi::kOpened);
        EXPECT_EQ(midi->InstallInput(keyboard), 2) << "already open";
        EXPECT_EQ(midi->OpenInput(vmpk), TMultiMediaMidi::kOpened);
        EXPECT_EQ(midi->CloseInput(vmpk), 0);
        EXPECT_EQ(midi->OpenOutput(synth), TMultiMediaMidi::kOpened);
        EXPECT_EQ(state.connected, (std::vector<std::pair<int, int>>{{20, 0}}));
        state.refuse = true;
        EXPECT_EQ(midi->OpenInput(vmpk), TMultiMediaMidi::kFailed);
        EXPECT_EQ(midi->OpenInCount(), 1);
        state.refuse = false;
    }
    EXPECT_TRUE(state.connected.empty()) << "the driver unsubscribes when it goes";

    // The machine's client numbers differ after a restart: names find the ports.
    state.ports = {{24, 0, "Keystation 61:Keystation 61 MIDI 1", true, true},
                   {130, 0, "FluidSynth:Synth input port", false, true}};
    auto midi = NewDriver();
    midi->Start();
    EXPECT_EQ(state.connected, (std::vector<std::pair<int, int>>{{24, 0}}));
    ASSERT_EQ(midi->OpenOutCount(), 1);
    EXPECT_EQ(midi->OpenOutName(0).Std(), "ALSA: FluidSynth:Synth input port");
}

// Received: a note the instrument plays at the next block, and thru;
// SysEx in two pieces delivered once. Sent: to every open output or to one.
TEST_F(TSequencerMidi, TheMidiThreadCarriesEventsBothWays)
{
    TMessageRecorder messages;
    TMidiEnsemble e(NewDriverOnFake);
    TMultiMediaMidi* midi = e.midi;
    ASSERT_NE(midi, nullptr);
    midi->Start();
    ASSERT_EQ(midi->OpenInput(midi->InDeviceId(MakeStr("ALSA: VMPK Output:out"))), TMultiMediaMidi::kOpened);
    ASSERT_EQ(midi->OpenOutput(midi->OutDeviceId(MakeStr("ALSA: Midi Through:Midi Through Port-0"))), TMultiMediaMidi::kOpened);
    ASSERT_EQ(midi->OpenOutput(midi->OutDeviceId(MakeStr("ALSA: FluidSynth:Synth input port"))), TMultiMediaMidi::kOpened);
    e.port->Runner()->ProcessBlock();
    ASSERT_FALSE(e.GateOpen());

    midi->SetThru(true);
    state.Play({0x90, 69, 100});
    ASSERT_TRUE(WaitFor([&] { return midi->ReceivedCount() == 1; }));
    EXPECT_TRUE(e.GateOpensWithinTwoBlocks()) << "the note reached the instrument";
    ASSERT_TRUE(WaitFor([&] { return state.SentCount() == 2; })) << "thru to both outputs";
    midi->SetThru(false);

    state.Play({0xF0, 0x41, 0x10});
    state.Play({0x42, 0xF7});
    state.Play({0x80, 69, 0});   // the last: the pieces before it have arrived
    ASSERT_TRUE(WaitFor([&] { return midi->ReceivedCount() == 3; }));
    EXPECT_EQ(midi->ReceivedCount(), 3u) << "the two pieces are one message";

    midi->SendShort(2, 0x403C90);
    midi->SendShort(3, 0x403D90);   // only two outputs are open
    midi->SendShort(0, 0x003C80);
    ASSERT_TRUE(WaitFor([&] { return state.SentCount() == 5; }));
    std::lock_guard<std::mutex> hold(state.lock);
    EXPECT_EQ(state.sent, (std::vector<std::vector<uint8_t>>{{14, 0, 0x90, 69, 100},
                                                              {128, 0, 0x90, 69, 100},
                                                              {128, 0, 0x90, 0x3C, 0x40},
                                                              {14, 0, 0x80, 0x3C, 0x00},
                                                              {128, 0, 0x80, 0x3C, 0x00}}));
}

// A key held, or a note the sustain pedal keeps, when the input goes (its
// device is closed, the driver stops for a port switch) is released as an
// all-notes-off does: its key-up can no longer come.
TEST_F(TSequencerMidi, WhatTheInputHeldIsReleasedWhenTheInputGoes)
{
    struct TCase {
        const char* name;
        std::vector<std::vector<uint8_t>> played;
        bool closeDevice;
    };
    const TCase cases[] = {
        {"a key held, the device closed", {{0x90, 69, 100}}, true},
        {"a key the pedal keeps, the driver stopped", {{0xB0, 64, 127}, {0x90, 69, 100}, {0x80, 69, 0}}, false},
        {"a key the pedal keeps, the device closed", {{0xB0, 64, 127}, {0x90, 69, 100}, {0x80, 69, 0}}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TMidiEnsemble e(NewDriverOnFake);
        TMultiMediaMidi* midi = e.midi;
        ASSERT_NE(midi, nullptr);
        const int vmpk = midi->InDeviceId(MakeStr("ALSA: VMPK Output:out"));
        ASSERT_EQ(midi->OpenInput(vmpk), TMultiMediaMidi::kOpened);
        for (const std::vector<uint8_t>& bytes : c.played)
            state.Play(bytes);
        ASSERT_TRUE(WaitFor([&] { return midi->ReceivedCount() == c.played.size(); }));
        ASSERT_TRUE(e.GateOpensWithinTwoBlocks());
        if (c.closeDevice)
            midi->CloseInput(vmpk);
        else
            midi->Stop();
        EXPECT_TRUE(WaitFor([&] {
            e.port->Runner()->ProcessBlock();
            return !e.GateOpen();
        })) << "the note still sounds";
    }
}

// The MIDI thread's start is its first allocation: when it fails the driver
// stays stopped, opens none of the stored ports (nothing would read them) and
// says so once; the next start is a whole one.
TEST_F(TSequencerMidi, AStartShortOfMemoryLeavesTheDriverStoppedAndSaysSoOnce)
{
    if (!TFailAllocation::Possible())
        GTEST_SKIP() << "allocations cannot be made to fail here";
    {
        auto midi = NewDriver();
        midi->Start();
        ASSERT_EQ(midi->OpenInput(midi->InDeviceId(MakeStr("ALSA: Keystation 61:Keystation 61 MIDI 1"))),
                  TMultiMediaMidi::kOpened);
    }
    TMessageRecorder messages;
    auto midi = NewDriver();
    {
        const TFailAllocation failing(1);
        RunUserEdit([&] { midi->Start(); });
        ASSERT_TRUE(failing.Failed());
    }
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Out of Memory !!!"});
    EXPECT_TRUE(state.connected.empty());
    midi->Start();
    EXPECT_EQ(state.connected, (std::vector<std::pair<int, int>>{{20, 0}}));
}

} // namespace
