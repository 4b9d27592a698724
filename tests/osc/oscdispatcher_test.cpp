// The OSC object: incoming messages through the address tree to the
// schedule, the packets it sends (byte by byte, on loopback peers), its
// settings, and a note from a Python peer that an instrument plays.
#include "loopback.h"

#include "base/messagerecorder.h"
#include "base/notice.h"
#include "model/allocationcount.h"
#include "base/scratchfolder.h"
#include "base/settings.h"
#include "devices/noaudioensemble.h"
#include "devices/scratchsettings.h"
#include "devices/synth.h"
#include "engine/sources.h"
#include "model/ensemble/scheduler.h"
#include "osc/oscdispatcher.h"
#include "osc/oscsettingsedit.h"
#include "sound/programs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

// One event as the dispatcher's callback hands it over. The tests show kind 0 for note-off, 1 for
// note-on, 4 for program change and 7 for system messages. For channel messages status is the
// channel; for system messages it is the low four bits of the MIDI status byte, so clock (0xF8)
// gives 8 and song position (0xF2) gives 2. The defaulted comparison lets whole lists be compared.
struct TDeliveredMidi {
    int kind, status, data1, data2;
    bool operator==(const TDeliveredMidi&) const = default;
};

// Stores one peer under its index, as the settings keep it. Call it before Start, which reads the
// list. Indices must run from 0 without a gap, because reading stops at the first empty name. The
// own form sends messages without type tags and with the raw clock as time; when its flag is not
// stored, the peer gets standard OSC 1.0.
void StorePeer(int index, const char* host, int port, bool ownForm = false)
{
    RegistryWriteStr(FormatStr("OSCOutPort_PeerName%d", index), MakeStr(host));
    RegistryWriteInt(FormatStr("OSCOutPort_PeerPort%d", index), port);
    if (ownForm)
        RegistryWriteInt(FormatStr("OSCOutPort_PeerOwnForm%d", index), 1);
}

// An NTP time tag as seconds.
double NTPSeconds(const TBytes& bytes, size_t at)
{
    auto word = [&](size_t i) { return uint32_t(bytes[i]) << 24 | uint32_t(bytes[i + 1]) << 16 | uint32_t(bytes[i + 2]) << 8 | bytes[i + 3]; };
    // The first word counts seconds and the second is a fraction in units of 2 to the power of
    // -32, so a second word of 0x80000000 adds 0.5.
    return double(word(at)) + double(word(at + 4)) / 4294967296.0;
}

// A typed OSC 1.0 message of integers, as liblo writes it.
TBytes TypedMessage(const std::string& address, std::initializer_list<int32_t> values)
{
    TBytes bytes = Padded(address);
    // One 'i' per value after the comma: two values give ",ii", which fills four bytes with its
    // closing zero.
    Append(bytes, Padded("," + std::string(values.size(), 'i')));
    for (int32_t v : values)
        Append(bytes, BigEndian(uint32_t(v)));
    return bytes;
}

// The notices given while it lives.
struct TNoticeRecorder {
    // The lambda captures nothing, so it writes to a list that is static and shared by all
    // recorders. The destructor therefore empties the list as well as taking the display away, or
    // the next test would find old lines.
    TNoticeRecorder() { SetNoticeDisplay([](const TStr& text) { Lines().push_back(text.Std()); }); }
    ~TNoticeRecorder()
    {
        SetNoticeDisplay(nullptr);
        Lines().clear();
    }
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
};

// Runs a dispatcher whose events land in the fixture. A test stores its settings first, calls
// Start, and then either feeds datagrams in directly with Deliver or lets them arrive over a
// socket with ReceiveUntil.
struct OSCObject : ::testing::Test {
    static void Record(void* self, int kind, int status, int data1, int data2)
    {
        // self is the fixture pointer that Start gave to the dispatcher.
        static_cast<OSCObject*>(self)->delivered.push_back({kind, status, data1, data2});
    }
    // A failed ASSERT in here returns from Start alone; the test body goes on after it.
    void Start()
    {
        osc = std::make_unique<TOSCDispatcher>(this, &OSCObject::Record, scheduler);
        osc->Enable();
        ASSERT_TRUE(osc->IsEnabled());
    }
    // The events one tick delivers after the datagram came in.
    std::vector<TDeliveredMidi> Deliver(const TBytes& datagram)
    {
        delivered.clear();
        // AcceptPacket only files the events; they reach Record during ProcessDueEvents. The list
        // is emptied beforehand, so the answer holds this one tick and nothing from earlier calls.
        osc->AcceptPacket(datagram.data(), int(datagram.size()));
        osc->ProcessDueEvents(0.001);
        return delivered;
    }

    // What comes in over the wire, ticking as the program does, until done
    // says enough (or two seconds passed); then ten ticks more, for the
    // notices given once a tick.
    template <class TDone>
    std::vector<TDeliveredMidi> ReceiveUntil(TDone done)
    {
        std::vector<TDeliveredMidi> seen;
        for (int i = 0; i < 400 && !done(seen); ++i) {
            usleep(5000);
            // Each pass collects one tick's events. Without the clear, the events of earlier ticks
            // would be added to seen again.
            delivered.clear();
            osc->ProcessDueEvents(0.001);
            seen.insert(seen.end(), delivered.begin(), delivered.end());
            scheduler.Tick();
        }
        for (int i = 0; i < 10; ++i) {
            usleep(5000);
            scheduler.Tick();
        }
        return seen;
    }

    // The dispatcher is declared last and so destroyed first. It writes its settings back when it
    // goes and holds a reference to the scheduler, so both the scratch settings and the scheduler
    // have to outlive it.
    TScratchSettings settings;
    TMessageRecorder messages;
    TPumpedScheduler scheduler;
    std::vector<TDeliveredMidi> delivered;
    std::unique_ptr<TOSCDispatcher> osc;
};

} // namespace

TEST_F(OSCObject, MatchingMessagesBecomeEventsAtTheNextTick)
{
    Start();
    // The first event sets the schedule's clock to its time.
    EXPECT_EQ(Deliver(Bundle(7.0, {Message("/MIDI/channel/0/note-on", {60, 100}), Message("/MIDI/channel/0/note-off", {60, 0})})),
              (std::vector<TDeliveredMidi>{{1, 0, 60, 100}, {0, 0, 60, 0}}));
    EXPECT_EQ(Deliver(Message("/MIDI/channel/3/note-on", {60, 100})), (std::vector<TDeliveredMidi>{{1, 3, 60, 100}}));
    EXPECT_EQ(Deliver(Message("/MIDI/channel/15/program-change", {5})), (std::vector<TDeliveredMidi>{{4, 15, 5, 0}}));
    EXPECT_EQ(Deliver(Message("/MIDI/system/realtime/clock")), (std::vector<TDeliveredMidi>{{7, 8, 0, 0}}));
    EXPECT_EQ(Deliver(Message("/MIDI/system/common/song-position", {1, 2})), (std::vector<TDeliveredMidi>{{7, 2, 1, 2}}));
    // The pattern [0-5] after the 1 matches channels 10 to 15, which makes six events from one
    // message.
    EXPECT_EQ(Deliver(Message("/MIDI/channel/1[0-5]/pitch-bend", {0, 64})).size(), 6u);

    TBytes typeTagged = Padded("/MIDI/channel/3/note-on");
    Append(typeTagged, Padded(",ii"));
    Append(typeTagged, BigEndian(60));
    Append(typeTagged, BigEndian(100));
    EXPECT_EQ(Deliver(typeTagged), (std::vector<TDeliveredMidi>{{1, 3, 60, 100}})); // OSC 1.0
    TBytes wrongTypes = Padded("/MIDI/channel/3/note-on");
    Append(wrongTypes, Padded(",is"));
    Append(wrongTypes, BigEndian(60));
    Append(wrongTypes, Padded("loud"));
    TBytes thirty = Message("/MIDI/channel/3/note-on", {60, 100});
    // The whole message has 32 bytes: 24 for the padded address and 4 for each number. At 30 the
    // second number is cut in half, and the message must be dropped rather than read with a
    // shorter value.
    thirty.resize(30);
    // Each entry departs from a valid message in one way: type tags that do not fit, a cut end, a
    // channel above 15, an argument too many or too few, or a value outside 0 to 127.
    const TBytes ignored[] = {
        wrongTypes,
        thirty,
        Message("/MIDI/channel/16/note-on", {60, 100}),
        Message("/MIDI/system/realtime/clock", {1}),
        Message("/MIDI/channel/3/note-on", {60}),
        Message("/MIDI/channel/3/note-on", {128, 100}), // not a data byte
        Message("/MIDI/channel/3/control-change", {7, -1}),
        Message("/MIDI/system/common/song-position", {0, 0x7FFFFFFF}),
    };
    for (const TBytes& datagram : ignored)
        EXPECT_TRUE(Deliver(datagram).empty()) << datagram.size();
    // An empty tick could also mean that an event was filed for later; the count shows that
    // nothing was filed at all.
    EXPECT_EQ(osc->Scheduler()->PendingCount(), 0);
}

TEST_F(OSCObject, TheContainersOfTheAddressTreeCarryTheirDescriptions)
{
    Start();
    const TOSCAddressSpace& tree = osc->AddressSpace();
    const std::pair<const char*, const char*> containers[] = {
        {"/MIDI", "MIDI messages"},
        {"/MIDI/channel", "Channel messages"},
        {"/MIDI/system", "System messages"},
        {"/MIDI/system/realtime", "System realtime messages"},
        {"/MIDI/system/common", "System common messages"},
        {"/quorvel", "Quorvel specific messages"},
        {"/quorvel/internal", "internal messages"},
        {"/MIDI/channel/3", ""}, // channels carry none
        {"/MIDI/channel/*", ""}, // an address, no pattern
        {"/MIDI/nothing", ""},
        {"MIDI", ""},
    };
    for (const auto& [address, description] : containers)
        EXPECT_EQ(tree.Description(address), description) << address;
}

// Without a descriptor left for the ports' events OSC cannot start: it says
// so once, and stays off for the run.
TEST_F(OSCObject, AStartThatFailsSaysSoAndLeavesOSCOff)
{
    // The sanitizers check an object's type through a pipe of their own the
    // first time they meet it: a start, a message and a failure with
    // descriptors to spare first.
    Start();
    ShowMessage(TMessage(MakeStr("spare")), kBoxOk);
    messages.shown.clear();
    try {
        RaiseError(kGeneralErrorId);
    } catch (const std::exception& error) {
        EXPECT_NE(error.what(), nullptr);
    }
    // A fresh dispatcher, because the one from Start is already on. It is built before the
    // assignment destroys the old one, so for a moment both exist.
    osc = std::make_unique<TOSCDispatcher>(this, &OSCObject::Record, scheduler);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // dup answers the lowest free descriptor, so all numbers below it are in use. If 0 to 6 are
    // open it answers 7, and a limit of 7 then allows only the numbers 0 to 6, which leaves
    // nothing for OSC to open.
    const int lowestFree = dup(0);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit none = limit;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    none.rlim_cur = rlim_t(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    osc->Enable();
    // Put back before the first check, since reporting a failure, or any test that follows, may
    // need to open a descriptor.
    setrlimit(RLIMIT_NOFILE, &limit);
    EXPECT_FALSE(osc->IsEnabled());
    EXPECT_EQ(osc->PortManager(), nullptr);
    // The second attempt must neither turn OSC on nor add a second message; with the descriptors
    // back it could otherwise succeed.
    osc->Enable();
    EXPECT_FALSE(osc->IsEnabled());
    EXPECT_EQ(messages.Texts(), (std::vector<std::string>{"OSC initialization failed"}));
}

// A send the system refuses ends OSC's sending; the UI thread shows it as
// an OSC error.
TEST_F(OSCObject, ARefusedSendIsShownAsAnOSCError)
{
    StorePeer(0, "255.255.255.255", 9); // broadcast, which a socket may not send to unasked
    Start(); // sends the reset message
    // The failure is shown from a scheduler tick, not from the call that sent, so the test has to
    // keep ticking until the message turns up, for at most 400 x 5 ms.
    for (int i = 0; i < 400 && messages.shown.empty(); ++i) {
        usleep(5000);
        scheduler.Tick();
    }
    ASSERT_EQ(messages.shown.size(), 1u);
    // Only the beginning is compared, because the error number that follows depends on the system.
    EXPECT_EQ(messages.Texts()[0].rfind("OSC Error: Network Error: send (error ", 0), 0u) << messages.Texts()[0];
}

TEST_F(OSCObject, TheResetMessageAndAStopOfProcessingDropWhatIsPending)
{
    Start();
    const TBytes later = Bundle(9.0, {Message("/MIDI/channel/0/note-on", {61, 100})});
    EXPECT_EQ(Deliver(Message("/MIDI/channel/0/note-on", {60, 100})).size(), 1u);
    osc->AcceptPacket(later.data(), int(later.size()));
    // No tick has run since the bundle was accepted, so its event is still waiting when the reset
    // message comes in.
    EXPECT_EQ(osc->Scheduler()->PendingCount(), 1);
    EXPECT_TRUE(Deliver(Message("/quorvel/internal/reset")).empty());
    EXPECT_EQ(osc->Scheduler()->PendingCount(), 0);

    osc->AcceptPacket(later.data(), int(later.size()));
    osc->Reset();
    // A step of 100 seconds goes far past the event's time of 9.0. Had it survived the reset, it
    // would be delivered here.
    osc->ProcessDueEvents(100.0);
    EXPECT_EQ(osc->Scheduler()->PendingCount(), 0);
    EXPECT_EQ(osc->SendClock(), 0.0 + 100.0); // the tick after the reset counts from 0

    osc->Disable();
    EXPECT_TRUE(Deliver(Message("/MIDI/channel/3/note-on", {60, 100})).empty());
    // Deliver also ran a tick of 0.001, so an unchanged clock shows that ticks do not advance it
    // while OSC is off.
    EXPECT_EQ(osc->SendClock(), 100.0);
}

TEST_F(OSCObject, EveryPeerReceivesEachPacketInItsFormInOrder)
{
    TLoopbackPeer a, b;
    // Peer a gets the program's own form and b the standard form, so each send below is checked in
    // both.
    StorePeer(0, "127.0.0.1", a.Port(), true);
    StorePeer(1, "localhost", b.Port());
    Start();
    ASSERT_EQ(osc->PortManager()->PeerCount(), 2);

    TBytes noteOn = Padded("#bundle");
    // The clock stands at 0 for the first send, yet the tag is the smallest normal double, not
    // zero. Its bits are 0x0010000000000000, and the low half goes first: four zero bytes, then 00
    // 10 00 00.
    Append(noteOn, {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00}); // 2.2250738585072014e-308
    Append(noteOn, BigEndian(32));
    Append(noteOn, Padded("/MIDI/channel/0/note-on"));
    Append(noteOn, BigEndian(60));
    Append(noteOn, BigEndian(100));
    ASSERT_EQ(noteOn.size(), 52u);
    // Taken before the first send, as the wall-clock time against which b's first NTP tag is
    // compared further down.
    const double started = NTPTimeNow();
    osc->SendChannelMessage(1, 0, 60, 100);
    osc->ProcessDueEvents(0.75);
    osc->ProcessDueEvents(0.75);
    osc->SendChannelMessage(1, 0, 60, 100);
    osc->SendRealtime(0xFC);
    // Were it sent, it would reach a between the stop and the last reset, and the comparison with
    // that reset would fail.
    osc->SendRealtime(0xFE); // not sent as OSC
    osc->Reset();

    EXPECT_EQ(a.Receive(), Padded("/quorvel/internal/reset")); // OSC came on
    EXPECT_EQ(a.Receive(), noteOn);
    const TBytes later = a.Receive().value_or(TBytes{});
    ASSERT_EQ(later.size(), 52u);
    // Two ticks of 0.75 make 1.5, exact in binary. Its bits are 0x3FF8000000000000, so the low
    // half is zero and 3F F8 00 00 follows it.
    EXPECT_EQ(TBytes(later.begin() + 8, later.begin() + 16), (TBytes{0, 0, 0, 0, 0x3F, 0xF8, 0, 0}));
    const TBytes stop = a.Receive().value_or(TBytes{});
    // 8 bytes of "#bundle", 8 of time and 4 of element size come before the message, hence the
    // offset of 20. The address has 26 characters and is padded to 28, which gives 48.
    EXPECT_EQ(stop.size(), 48u);
    EXPECT_EQ(TBytes(stop.begin() + 20, stop.end()), Padded("/MIDI/system/realtime/stop"));
    EXPECT_EQ(a.Receive(), Padded("/quorvel/internal/reset")); // processing stopped

    // The standard form: type tags, and NTP times 1.5 s apart near the wall clock.
    TBytes reset = Padded("/quorvel/internal/reset");
    // The standard form carries a type tag string even without arguments: a lone comma, padded to
    // four bytes.
    Append(reset, Padded(","));
    EXPECT_EQ(b.Receive(), reset);
    const TBytes first = b.Receive().value_or(TBytes{});
    // Four bytes more than in the own form, for the tag string ",ii": 20 + 24 + 4 + 8.
    ASSERT_EQ(first.size(), 56u);
    TBytes tagged = Padded("/MIDI/channel/0/note-on");
    Append(tagged, Padded(",ii"));
    Append(tagged, BigEndian(60));
    Append(tagged, BigEndian(100));
    EXPECT_EQ(TBytes(first.begin() + 20, first.end()), tagged);
    EXPECT_NEAR(NTPSeconds(first, 8), started, 1.0);
    const TBytes second = b.Receive().value_or(TBytes{});
    ASSERT_EQ(second.size(), 56u);
    // Present NTP times lie above 2 to the power of 31 seconds, where neighbouring doubles are
    // about 0.48 microseconds apart. The tolerance leaves room for that rounding and little more.
    EXPECT_NEAR(NTPSeconds(second, 8) - NTPSeconds(first, 8), 1.5, 1e-6);
    TBytes stopTagged = Padded("/MIDI/system/realtime/stop");
    Append(stopTagged, Padded(","));
    const TBytes standardStop = b.Receive().value_or(TBytes{});
    ASSERT_EQ(standardStop.size(), 20u + stopTagged.size());
    EXPECT_EQ(TBytes(standardStop.begin() + 20, standardStop.end()), stopTagged);
    EXPECT_EQ(b.Receive(), reset);
    EXPECT_EQ(osc->SendClock(), 0.0);

    osc->Disable();
    osc->SendChannelMessage(1, 0, 60, 100);
    osc->Enable();
    // Datagrams arrive in order here, so a note sent while OSC was off would be read before this
    // reset.
    EXPECT_EQ(a.Receive(), Padded("/quorvel/internal/reset")); // nothing from while it was off
}

TEST_F(OSCObject, TheAudioThreadsStepsNeitherAllocateNorFree)
{
    TLoopbackPeer a;
    StorePeer(0, "127.0.0.1", a.Port());
    Start();
    const TBytes notes = Bundle(0.0, {Message("/MIDI/channel/0/note-on", {60, 100}), Message("/MIDI/channel/0/note-off", {60, 0})});
    // The datagram is taken in before the counter exists, because receiving is not one of the
    // steps under test.
    osc->AcceptPacket(notes.data(), int(notes.size()));
    // Room for both events, or the push_back in Record would allocate during the counted stretch
    // and spoil the result.
    delivered.reserve(2);
    TCountAllocations count;
    for (int tick = 0; tick < 4; ++tick) {
        osc->ProcessDueEvents(0.001);
        osc->SendChannelMessage(3, 0, 7, tick);
        osc->SendRealtime(0xF8);
    }
    EXPECT_EQ(count.Allocations(), 0);
    EXPECT_EQ(count.Frees(), 0);
    EXPECT_EQ(delivered.size(), 2u);
}

TEST_F(OSCObject, SettingsKeepAPeerThatCannotBeLookedUpAndStopAtTheFirstGap)
{
    TLoopbackPeer a;
    RegistryWriteStr(MakeStr("OSCEventScheduler_TimeOffset"), MakeStr("0.05"));
    // Four entries cover the cases: one that works, one whose lookup fails but which is kept
    // disabled, an empty name that ends the list, and a valid one behind it that is not read.
    // Hence two peers.
    StorePeer(0, "127.0.0.1", a.Port());
    StorePeer(1, "no-such-host.invalid", 9000, true);
    StorePeer(2, "", 9000);
    StorePeer(3, "127.0.0.1", 9001);
    TNoticeRecorder notices;
    Start();
    TOSCPortManager& ports = *osc->PortManager();
    ASSERT_EQ(ports.PeerCount(), 2);
    EXPECT_TRUE(ports.Peer(0).IsEnabled());
    EXPECT_FALSE(ports.Peer(1).IsEnabled());
    EXPECT_TRUE(messages.shown.empty()); // the failed lookup is said in one line
    EXPECT_EQ(notices.Lines(), (std::vector<std::string>{"Network Error: host \"no-such-host.invalid\" not found"}));
    EXPECT_FLOAT_EQ(float(osc->Scheduler()->GetTimeOffset()), 0.05f);
    EXPECT_EQ(ports.ListeningPort(), -1); // no in port stored

    // Leaves the unknown host alone at index 0. The first add puts a behind it, and the second
    // finds the same address and port and does not make a third entry.
    ports.RemoveOutPortAt(0);
    ports.AddOutPort(MakeStr("127.0.0.1"), a.Port());
    ports.AddOutPort(MakeStr("127.0.0.1"), a.Port()); // already there: one entry, at the end
    ASSERT_EQ(ports.PeerCount(), 2);
    EXPECT_EQ(ports.Peer(1).GetPort(), a.Port());
    // 0.125 is exact in binary, so the stored text can be compared literally.
    osc->Scheduler()->SetTimeOffset(0.125);
    // Destroying the dispatcher writes the settings back, so the registry may be read only after
    // this.
    osc.reset();

    EXPECT_EQ(RegistryReadStr(MakeStr("OSCEventScheduler_TimeOffset"), TStr()).Std(), "0.125");
    EXPECT_EQ(RegistryReadStr(MakeStr("OSCOutPort_PeerName0"), TStr()).Std(), "no-such-host.invalid");
    EXPECT_EQ(RegistryReadInt(MakeStr("OSCOutPort_PeerPort1"), 0), a.Port());
    EXPECT_EQ(RegistryReadInt(MakeStr("OSCOutPort_PeerOwnForm0"), 0), 1); // the form goes with its peer
    // This index held a 1 before, stored for the unknown host. Reading 0 shows that the old flag
    // does not pass to the peer that has moved into its place.
    EXPECT_EQ(RegistryReadInt(MakeStr("OSCOutPort_PeerOwnForm1"), 0), 0);
}

// The settings as the dialog shows and changes them.
TEST_F(OSCObject, SettingsEditOpensTheInPortKeepsTheOffsetInWholeMsAndReplacesPeers)
{
    TLoopbackPeer a, b;
    // 12.5 ms, which the edit shows as 12. Showing it changes nothing; the half millisecond is
    // lost once Apply writes the 12 back as 0.012.
    RegistryWriteStr(MakeStr("OSCEventScheduler_TimeOffset"), MakeStr("0.0125"));
    StorePeer(0, "no-such-host.invalid", 9000);
    Start();
    messages.shown.clear();
    // The edit works on the running port manager and scheduler, so its changes take effect at once
    // and it must not be used after osc is gone.
    TOSCSettingsEdit edit(*osc->PortManager(), *osc->Scheduler());
    EXPECT_EQ(edit.InPortAddress().Std(), "<no inport>");
    EXPECT_FALSE(edit.InPortNumber());
    EXPECT_EQ(edit.TimeOffsetMs(), 12);

    const int inPort = TLoopbackPeer::FreePort();
    edit.Apply(inPort, edit.TimeOffsetMs());
    EXPECT_EQ(osc->PortManager()->ListeningPort(), inPort) << "the in port and its receive socket";
    EXPECT_EQ(edit.InPortNumber(), inPort);
    EXPECT_NE(edit.InPortAddress().Std(), "<no inport>");
    EXPECT_DOUBLE_EQ(osc->Scheduler()->GetTimeOffset(), 0.012);
    edit.Apply(std::nullopt, 0);
    EXPECT_EQ(osc->PortManager()->ListeningPort(), inPort) << "no number keeps the in port";

    const auto line = [](const TLoopbackPeer& p) { return "127.0.0.1 [" + std::to_string(p.Port()) + "]"; };
    // The first two arguments name the entry to replace, an empty name and -1 meaning none; the
    // last two give the new one. With x for the unknown host, the list goes from x to x, a, then
    // x, a, 9001, then x, a, b. Storing a again moves it to the end, x, b, a, and the last call
    // changes nothing because its new name is empty.
    edit.StorePeer(TStr(), -1, MakeStr("127.0.0.1"), a.Port());
    edit.StorePeer(TStr(), -1, MakeStr("127.0.0.1"), 9001);
    edit.StorePeer(MakeStr("127.0.0.1"), 9001, MakeStr("127.0.0.1"), b.Port());
    edit.StorePeer(TStr(), -1, MakeStr("127.0.0.1"), a.Port());
    edit.StorePeer(MakeStr("127.0.0.1"), b.Port(), TStr(), 5);
    std::vector<std::string> lines;
    for (const TStr& l : edit.PeerLines())
        lines.push_back(l.Std());
    EXPECT_EQ(lines, (std::vector<std::string>{"no-such-host.invalid [9000] (disabled)", line(b), line(a)}));
    EXPECT_TRUE(messages.shown.empty());

    // The old entry is removed before the new host is looked up, so a failed lookup costs the
    // edited peer. Here the failure comes as a message, whereas at the start it was a one-line
    // notice.
    edit.StorePeer(MakeStr("127.0.0.1"), b.Port(), MakeStr("no-such-host.invalid"), 9002);
    EXPECT_EQ(messages.shown.size(), 1u) << "the lookup failure";
    EXPECT_EQ(edit.PeerLines().size(), 2u) << "the edited peer is gone, the new one missing";
    // Index 5 lies past the end and is ignored; the next call then takes the unknown host off the
    // front and leaves a.
    edit.RemovePeerAt(5);
    edit.RemovePeerAt(0);
    ASSERT_EQ(edit.PeerLines().size(), 1u);
    EXPECT_EQ(edit.PeerLines()[0].Std(), line(a));
}

TEST_F(OSCObject, ANoteFromAPythonPeerReachesTheInstrumentAndJunkIsDropped)
{
    InstallSourceRoutines();
    const int inPort = TLoopbackPeer::FreePort();
    RegistryWriteInt(MakeStr("OSCInPort_Port"), inPort);
    TEnsembleOnNoAudio player;
    messages.shown.clear(); // the stored audio port is missing here
    BuildSynth(*player.ensemble);
    player.ensemble->SetSampleRate(44100.0f);
    player.ensemble->GetTopModule()->ApplyVoiceSettings();
    player.port->RebuildLists(player.ensemble->GetTopModule());
    // This dispatcher is not the fixture's own, and osc stays null in this test. It belongs to the
    // program-wide pair NewOSCDispatcher and DeleteOSCDispatcher, so it has to be deleted by that
    // call below.
    TOSCDispatcher* dispatcher = NewOSCDispatcher(*player.ensemble, player.scheduler);
    ASSERT_NE(dispatcher, nullptr);
    dispatcher->Enable();
    ASSERT_EQ(dispatcher->PortManager()->ListeningPort(), inPort);

    // Silence before the note, so that the peak measured later can only come from it.
    EXPECT_LT(Peak(player.Render(4), 0), 1e-6f);
    ASSERT_EQ(RunPythonSender(inPort, {"junk:300", "note-on:0:69:100"}), 0);
    // Nothing renders in this loop, so a filed note stays pending and can be counted. Rendering
    // delivers it, as the count of 0 after the second Render shows. A count of exactly one also
    // shows that the junk filed no event.
    for (int i = 0; i < 400 && dispatcher->Scheduler()->PendingCount() == 0; ++i)
        usleep(5000);
    ASSERT_EQ(dispatcher->Scheduler()->PendingCount(), 1);
    EXPECT_GT(Peak(player.Render(16), 0), 0.3f);
    EXPECT_TRUE(messages.shown.empty()) << messages.Texts()[0];
    EXPECT_EQ(dispatcher->Scheduler()->PendingCount(), 0);
    DeleteOSCDispatcher();
    SetInstrEngine(nullptr);
}

TEST_F(OSCObject, StartsAndStopsWhilePacketsFlowInAndOut)
{
    const int inPort = TLoopbackPeer::FreePort();
    RegistryWriteInt(MakeStr("OSCInPort_Port"), inPort);
    TLoopbackPeer peer;
    StorePeer(0, "127.0.0.1", peer.Port());
    std::atomic<bool> flowing{true};
    std::thread sender([&] {
        TLoopbackPeer source;
        const TBytes note = Message("/MIDI/channel/0/note-on", {60, 100});
        while (flowing.load())
            source.SendTo(inPort, note);
    });
    // Hides the fixture's list of the same name. It is a plain int without a lock, which works
    // because the callback runs inside ProcessDueEvents, on this thread and not on the sender's.
    int delivered = 0;
    for (int round = 0; round < 100; ++round) {
        // Built and destroyed in each of the hundred rounds while the sender keeps writing to the
        // same port, so each round opens and closes the in port under traffic.
        TOSCDispatcher dispatcher(&delivered, [](void* count, int, int, int, int) { ++*static_cast<int*>(count); },
                                  scheduler);
        dispatcher.Enable();
        // Ticks go on until this round delivered a note, so every round sees traffic.
        const int before = delivered;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // At least 20 ticks in any case, then more until a note has come in or two seconds are
        // over. The deadline keeps a round without traffic from hanging; the assertion after the
        // loop then reports it.
        for (int tick = 0; tick < 20 || (delivered == before && std::chrono::steady_clock::now() < deadline); ++tick) {
            dispatcher.ProcessDueEvents(0.001);
            dispatcher.SendChannelMessage(1, 0, 60, tick % 128);
            std::this_thread::yield();
        }
        ASSERT_GT(delivered, before) << round;
        scheduler.Tick();
    }
    // The sender uses flowing and inPort by reference, so it has to be stopped and joined before
    // they go out of scope.
    flowing = false;
    sender.join();
    EXPECT_TRUE(messages.shown.empty());
}

// liblo's tools as outside peers: oscsend's typed messages play, and oscdump
// reads every bundle the program sends, with its type tags.
TEST_F(OSCObject, LibloToolsSendToItAndReadWhatItSends)
{
    // A negative answer means that the tool could not be run; any exit status of its own counts as
    // installed.
    if (RunProgram({"oscsend", "-h"}, "/dev/null") < 0 || RunProgram({"oscdump", "-h"}, "/dev/null") < 0)
        GTEST_SKIP() << "liblo-tools is not installed (scripts/deps installs it)";
    const int inPort = TLoopbackPeer::FreePort();
    // oscdump opens this port itself, so it must be free. A TLoopbackPeer listening there would
    // hold it.
    const int dumpPort = TLoopbackPeer::FreePort();
    RegistryWriteInt(MakeStr("OSCInPort_Port"), inPort);
    StorePeer(0, "127.0.0.1", dumpPort);
    TScratchFolder folder;
    const std::string dumped = folder / "dump.txt";
    TChildProcess dump({"oscdump", "-L", std::to_string(dumpPort)}, dumped);
    Start();
    ASSERT_EQ(osc->PortManager()->ListeningPort(), inPort);

    const std::string port = std::to_string(inPort);
    ASSERT_EQ(RunProgram({"oscsend", "127.0.0.1", port, "/MIDI/channel/2/note-on", "ii", "60", "100"}), 0);
    // Floats are taken as whole numbers: 60.0 and 0.4 arrive as 60 and 0, the second event checked
    // below.
    ASSERT_EQ(RunProgram({"oscsend", "127.0.0.1", port, "/MIDI/channel/2/note-off", "ff", "60.0", "0.4"}), 0);
    ASSERT_EQ(RunProgram({"oscsend", "127.0.0.1", port, "/MIDI/channel/2/note-on", "si", "x", "1"}), 0); // no number
    ASSERT_EQ(RunProgram({"oscsend", "127.0.0.1", port, "/MIDI/channel/*/program-change", "i", "5"}), 0);
    std::vector<TDeliveredMidi> seen;
    // One note-on, one note-off and sixteen program changes, one for each channel that the *
    // matches, make 18. The note-on with a string adds none.
    for (int i = 0; i < 400 && seen.size() < 18; ++i) {
        usleep(5000);
        delivered.clear();
        osc->ProcessDueEvents(0.001);
        seen.insert(seen.end(), delivered.begin(), delivered.end());
    }
    ASSERT_EQ(seen.size(), 18u);
    EXPECT_EQ(seen[0], (TDeliveredMidi{1, 2, 60, 100}));
    EXPECT_EQ(seen[1], (TDeliveredMidi{0, 2, 60, 0}));
    EXPECT_EQ(seen[2], (TDeliveredMidi{4, 0, 5, 0}));

    // oscdump may still be starting: send until it has shown a bundle.
    std::string text;
    // The stop is sent after the note in each pass, so once its line is in the dump a note should
    // be there too. 200 passes of 10 ms bound the wait at about two seconds.
    for (int i = 0; i < 200 && text.find("/MIDI/system/realtime/stop") == std::string::npos; ++i) {
        osc->SendChannelMessage(1, 15, 64, 90);
        osc->SendRealtime(0xFC);
        usleep(10000);
        text = TScratchFolder::Get(dumped);
    }
    dump.Stop();
    EXPECT_NE(text.find("/MIDI/channel/15/note-on ii 64 90"), std::string::npos) << text;
    EXPECT_NE(text.find("/MIDI/system/realtime/stop"), std::string::npos) << text;
    // Leaving out the first letter finds the word with a capital or a small i in what oscdump
    // wrote to its error output.
    EXPECT_EQ(TScratchFolder::Get(dumped + ".err").find("nvalid"), std::string::npos) << TScratchFolder::Get(dumped + ".err");
}

// Datagrams are read whole: a typed bundle of twenty notes and a message
// with long strings (sent by liblo's oscsend) are taken; a datagram that is
// no OSC is said once, in one line with its sender and size.
TEST_F(OSCObject, WholeDatagramsAreReadAndOneItCannotReadIsSaidOnce)
{
    TNoticeRecorder notices;
    const int inPort = TLoopbackPeer::FreePort();
    RegistryWriteInt(MakeStr("OSCInPort_Port"), inPort);
    Start();
    ASSERT_EQ(osc->PortManager()->ListeningPort(), inPort);

    TBytes bundle = Padded("#bundle");
    Append(bundle, {0, 0, 0, 0, 0, 0, 0, 1}); // NTP "at once"
    // Each typed note takes 36 bytes and 4 more for its size, so twenty of them and the 16 bytes
    // in front make 816, well over the 256 asserted below.
    for (int key = 40; key < 60; ++key) {
        const TBytes note = TypedMessage("/MIDI/channel/1/note-on", {key, 100});
        Append(bundle, BigEndian(uint32_t(note.size())));
        Append(bundle, note);
    }
    ASSERT_GT(bundle.size(), 256u);
    TLoopbackPeer source;
    source.SendTo(inPort, bundle);
    source.SendTo(inPort, TypedMessage("/MIDI/channel/4/note-on", {62, 80}));
    // Two datagrams that are no OSC, of different size and content. The notice has to name the
    // first, with its 300 bytes, and the second must not add another.
    source.SendTo(inPort, TBytes(300, 0));
    source.SendTo(inPort, TBytes(13, 1));
    // After the first one that cannot be read: no second notice.
    const bool liblo = RunProgram({"oscsend", "-h"}, "/dev/null") >= 0;
    if (liblo) {
        ASSERT_EQ(RunProgram({"oscsend", "127.0.0.1", std::to_string(inPort), "/MIDI/channel/3/note-on", "ssii",
                              std::string(3000, 'a'), std::string(3000, 'b'), "61", "90"}),
                  0);
    }

    // The events and the notice come by different ways, so the wait is for both: twenty notes from
    // the bundle, the single one on channel 4, and a line in the recorder. The ten further ticks
    // give a second notice the chance to appear.
    const std::vector<TDeliveredMidi> seen = ReceiveUntil(
        [](const std::vector<TDeliveredMidi>& sofar) { return sofar.size() >= 21 && !TNoticeRecorder::Lines().empty(); });
    ASSERT_EQ(seen.size(), 21u);
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ(seen[size_t(k)], (TDeliveredMidi{1, 1, 40 + k, 100})) << k;
    EXPECT_EQ(seen[20], (TDeliveredMidi{1, 4, 62, 80}));
    ASSERT_EQ(notices.Lines().size(), 1u);
    EXPECT_NE(notices.Lines()[0].find("datagram of 300 bytes from 127.0.0.1:" + std::to_string(source.Port())),
              std::string::npos)
        << notices.Lines()[0];
    EXPECT_EQ(notices.Lines()[0].find("at most"), std::string::npos) << "300 bytes are within the size limit";
    EXPECT_NE(notices.Lines()[0].find("every later datagram it cannot read"), std::string::npos)
        << "the later ones of other kinds go too: " << notices.Lines()[0];
    EXPECT_TRUE(messages.shown.empty());
    // Skipped only at the end, so that all checks that need no liblo have already run.
    if (!liblo)
        GTEST_SKIP() << "liblo-tools is not installed (scripts/deps installs it): no long strings were sent";
}

// A note-on whose arguments are two long strings and then the numbers is no
// message this program reads: it is dropped, and the one-time notice says so.
TEST_F(OSCObject, AMessageWithStringsWhereNumbersBelongIsSaidOnce)
{
    TNoticeRecorder notices;
    const int inPort = TLoopbackPeer::FreePort();
    RegistryWriteInt(MakeStr("OSCInPort_Port"), inPort);
    Start();
    // The tags agree with the data, so the message is well formed OSC of 6048 bytes: 24 for the
    // address, 8 for the tags, 3004 for each string and 8 for the numbers. It is refused for its
    // argument types alone.
    TBytes strings = Padded("/MIDI/channel/3/note-on");
    Append(strings, Padded(",ssii"));
    Append(strings, Padded(std::string(3000, 'a')));
    Append(strings, Padded(std::string(3000, 'b')));
    Append(strings, BigEndian(61));
    Append(strings, BigEndian(90));
    TLoopbackPeer source;
    source.SendTo(inPort, strings);
    // Sent twice, so that a notice given for each datagram would show up as a second line.
    source.SendTo(inPort, strings);
    const std::vector<TDeliveredMidi> seen =
        ReceiveUntil([](const std::vector<TDeliveredMidi>&) { return !TNoticeRecorder::Lines().empty(); });
    EXPECT_TRUE(seen.empty());
    ASSERT_EQ(notices.Lines().size(), 1u);
    EXPECT_NE(notices.Lines()[0].find("datagram of " + std::to_string(strings.size()) + " bytes"), std::string::npos)
        << notices.Lines()[0];
}

// A second instance finds the stored in port taken: one line says so, no box
// waits for a click, and OSC still comes on.
TEST_F(OSCObject, AStoredInPortThatIsTakenIsSaidInOneLine)
{
    TNoticeRecorder notices;
    // Holds the port for the whole test, so the dispatcher's own attempt to open it has to fail.
    TLoopbackPeer holder;
    RegistryWriteInt(MakeStr("OSCInPort_Port"), holder.Port());
    Start();
    EXPECT_TRUE(messages.shown.empty()) << messages.Texts()[0];
    ASSERT_EQ(notices.Lines().size(), 1u);
    EXPECT_EQ(notices.Lines()[0], "Network Error: port " + std::to_string(holder.Port()) + " already in use");
}
