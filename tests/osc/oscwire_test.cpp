// The wire format: what a datagram yields, pattern matching against the
// address tree, and the bytes the builder writes.
#include "datagrams.h"

#include "osc/oscwire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace qv;
using namespace qv::test;

namespace {

// What one parsed message is compared by. The defaulted operator compares time exactly, with no
// tolerance, so expected times must be values the packet yields bit for bit, such as 2.0 or
// kOSCImmediately.
struct TParsed {
    std::string address;
    int argumentBytes;
    double time;
    bool operator==(const TParsed&) const = default;
};

// A rejected datagram and one that parses to no messages both come back as an empty list, so tests
// that need to tell them apart call packet.Parse themselves. The address is copied into a string
// because the packet is local and ends with this call.
std::vector<TParsed> Parse(const TBytes& bytes)
{
    TOSCPacket packet;
    std::vector<TParsed> parsed;
    if (packet.Parse(bytes.data(), int(bytes.size())))
        for (int i = 0; i < packet.Count(); ++i)
            parsed.push_back({std::string(packet[i].address), packet[i].argumentBytes, packet[i].time});
    return parsed;
}

} // namespace

TEST(OSCPacket, MessagesTakeTheirBundlesTimeAndBareOnesTheImmediateTime)
{
    // Two 32-bit integers make the 8 argument bytes.
    EXPECT_EQ(Parse(Message("/MIDI/channel/3/note-on", {60, 100})),
              (std::vector<TParsed>{{"/MIDI/channel/3/note-on", 8, kOSCImmediately}}));
    // The outer bundle runs at 2.0. The inner one at 3.0 is later and keeps its own time, while
    // the one at 1.0 lies before its enclosing bundle, so its message is left out and the others
    // still count.
    const TBytes nested = Bundle(2.0, {Message("/a", {1}), Bundle(3.0, {Message("/b")}), Bundle(1.0, {Message("/c")})});
    EXPECT_EQ(Parse(nested), (std::vector<TParsed>{{"/a", 4, 2.0}, {"/b", 0, 3.0}})); // /c would run early: skipped
}

TEST(OSCPacket, ABundleStampedWithNoNumberIsDroppedAndTheRestOfTheDatagramKept)
{
    for (double time : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        EXPECT_TRUE(Parse(Bundle(time, {Message("/a")})).empty()) << time;
        // Here the bad time sits on an inner bundle: /b goes with it, but /a before it in the
        // outer bundle must survive.
        EXPECT_EQ(Parse(Bundle(1.0, {Message("/a"), Bundle(time, {Message("/b")})})),
                  (std::vector<TParsed>{{"/a", 0, 1.0}}))
            << time;
    }
}

// Typed messages as oscsend writes them (liblo's file output), and by hand
// for the tags it cannot send.
TEST(OSCPacket, TypedMessagesAreReadByTheirTags)
{
    struct TCase {
        const char* what;
        TBytes bytes;
        int count;
        std::vector<int32_t> values;
    };
    // Builds address, tag string and raw argument bytes in that order. It does not check that the
    // tags fit the bytes, which lets the broken cases below pass in mismatched pairs.
    auto typed = [](const std::string& tags, const TBytes& arguments) {
        TBytes bytes = Padded("/MIDI/channel/3/note-on");
        Append(bytes, Padded(tags));
        Append(bytes, arguments);
        return bytes;
    };
    TBytes ints = BigEndian(60);
    Append(ints, BigEndian(uint32_t(-7)));
    TBytes floats = BigEndian(0x42700000); // 60.0
    Append(floats, BigEndian(0x42C74CCD));  // 99.65
    // A blob is a byte count followed by its data, padded to a multiple of four: 5 bytes of data
    // take 8.
    TBytes blob = BigEndian(5);
    Append(blob, {1, 2, 3, 4, 5, 0, 0, 0});
    TBytes wide = {0, 0, 0, 1, 0, 0, 0, 0};              // int64 2^32: held to the 32-bit range
    Append(wide, {0x40, 0x4E, 0, 0, 0, 0, 0, 0});       // double 60.0
    const TBytes nanFloat = BigEndian(0x7FC00000);
    // The string fills four bytes with its terminator, so the integer behind it is well placed.
    // The expected count is still -1: one argument that gives no integer spoils the whole message.
    TBytes stringThenInt = Padded("abc");
    Append(stringThenInt, BigEndian(1));
    // A count of -1 means the datagram is well formed but its arguments cannot be read as
    // integers. That differs from 0, a message with no arguments. Rows with -1 list no values, so
    // the value loop is skipped for them.
    const TCase cases[] = {
        {"ints", typed(",ii", ints), 2, {60, -7}},
        {"floats rounded", typed(",ff", floats), 2, {60, 100}},
        {"true and false", typed(",TF", {}), 2, {1, 0}},
        {"int64 and double", typed(",hd", wide), 2, {INT32_MAX, 60}},
        {"no arguments", typed(",", {}), 0, {}},
        {"a float that is no number", typed(",f", nanFloat), -1, {}},
        {"a string", typed(",si", stringThenInt), -1, {}},
        {"a blob", typed(",b", blob), -1, {}},
        {"nil", typed(",N", {}), -1, {}},
    };
    for (const TCase& c : cases) {
        TOSCPacket packet;
        ASSERT_TRUE(packet.Parse(c.bytes.data(), int(c.bytes.size()))) << c.what;
        ASSERT_EQ(packet.Count(), 1) << c.what;
        EXPECT_TRUE(packet[0].typed) << c.what;
        int32_t values[4] = {};
        ASSERT_EQ(OSCIntArguments(packet[0], values, 4), c.count) << c.what;
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(values[i], c.values[i]) << c.what << ", argument " << i;
    }
    // Arguments that run past the end, an unknown tag and an unended tag
    // string break the datagram.
    for (const TBytes& broken : {typed(",iii", ints), typed(",x", ints), typed(",b", BigEndian(100)),
                                 [] { TBytes b = Padded("/a"); Append(b, {',', 'i', 'i', 'i'}); return b; }()}) {
        // These must already fail in Parse, not later in OSCIntArguments. The tags ",iii" call for
        // 12 bytes where 8 follow, the blob announces 100 bytes and has none, and the last tag
        // string fills the datagram to its end without a terminating zero.
        TOSCPacket packet;
        EXPECT_FALSE(packet.Parse(broken.data(), int(broken.size()))) << broken.size();
    }
}

// A bundle of typed messages carries an NTP time: filed at its distance from
// the moment it arrived, and 1 means at once.
TEST(OSCPacket, TheTimeOfABundleOfTypedMessagesIsAnNTPTimeFromNow)
{
    // Writes the time as two 32-bit halves, whole seconds and fractions of 1/2^32 second. As it
    // returns plain bytes, its result can be passed back in as the element of an outer bundle.
    auto ntpBundle = [](uint32_t seconds, uint32_t fraction, const TBytes& element) {
        TBytes bytes = Padded("#bundle");
        Append(bytes, BigEndian(seconds));
        Append(bytes, BigEndian(fraction));
        Append(bytes, BigEndian(uint32_t(element.size())));
        Append(bytes, element);
        return bytes;
    };
    TBytes message = Padded("/a");
    Append(message, Padded(",i"));
    Append(message, BigEndian(5));
    const double now = 3900000000.25;
    TOSCPacket packet;
    // The fraction 0x80000000 is half a second, so the bundle is due at 3900000001.5, which is
    // 1.25 after now.
    TBytes later = ntpBundle(3900000001u, 0x80000000u, message);
    ASSERT_TRUE(packet.Parse(later.data(), int(later.size()), now));
    ASSERT_EQ(packet.Count(), 1);
    EXPECT_TRUE(packet[0].delayed);
    EXPECT_NEAR(packet[0].time, 1.25, 1e-6);
    TBytes atOnce = ntpBundle(0, 1, message);
    // The same packet is parsed into again, so index 0 must now hold the new message. Left-over
    // results would still show 1.25.
    ASSERT_TRUE(packet.Parse(atOnce.data(), int(atOnce.size()), now));
    EXPECT_EQ(packet[0].time, 0.0);
    // Nested: the inner bundle's first message decides for the whole datagram.
    TBytes nested = ntpBundle(3900000001u, 0, ntpBundle(3900000002u, 0, message));
    ASSERT_TRUE(packet.Parse(nested.data(), int(nested.size()), now));
    // The inner time gives 3900000002 - 3900000000.25 = 1.75; the outer one would have given 0.75.
    EXPECT_NEAR(packet[0].time, 1.75, 1e-6);
    // An untyped bare message is no NTP time.
    const TBytes bare = Message("/a", {5});
    ASSERT_TRUE(packet.Parse(bare.data(), int(bare.size()), now));
    // Passing now is not enough to mark a message as delayed. The packet was used for timed
    // bundles before, so this also shows that the mark does not linger.
    EXPECT_FALSE(packet[0].delayed);
}

TEST(OSCPacket, BrokenDatagramsRunNothing)
{
    TBytes thirty = Message("/MIDI/channel/3/note-on", {60});
    // The message is 28 bytes long, 24 of address and 4 of argument. Two more make a length that
    // is not a multiple of four.
    thirty.resize(30);
    TBytes tooLong = Message("/a");
    // Rounding down after adding 4 gives the first multiple of four above the limit, so the length
    // breaks only the size limit and not the alignment.
    tooLong.resize(size_t(kOSCMaxDatagram + 4) & ~size_t(3), 0);
    TBytes sizePastEnd = Bundle(1.0, {Message("/a")});
    // Bytes 16 to 19 hold the first element's size, most significant byte first, after 8 bytes of
    // "#bundle" and 8 of time. The size now says 40 where 4 bytes remain.
    sizePastEnd[19] = 40;
    TBytes oddSize = Bundle(1.0, {Message("/a")});
    // An element size must be a multiple of four.
    oddSize[19] = 2;
    TBytes zeroSize = Bundle(1.0, {Message("/a")});
    zeroSize[19] = 0;
    TBytes negative = Bundle(1.0, {Message("/a")});
    // Setting the top bit makes the size negative when read as a signed 32-bit number, so a check
    // against the upper end alone would let it through.
    negative[16] = 0x80;
    TBytes secondBroken = Bundle(1.0, {Message("/a"), Message("/b")});
    secondBroken[24] = 'x'; // the second message's address no longer starts with a slash
    // Among the others, the empty datagram has no bytes at all, "#bundle" stops before its time,
    // and the four bytes of "/abc" leave no room for a terminating zero.
    const TBytes cases[] = {{},           thirty,       tooLong,  Padded("#bundle"), sizePastEnd, oddSize,
                            zeroSize,     negative,     secondBroken, {'/', 'a', 'b', 'c'}, Padded("no-slash")};
    for (const TBytes& bytes : cases)
        EXPECT_TRUE(Parse(bytes).empty()) << bytes.size();
}

TEST(OSCPacket, TheLargestDatagramIsReadToItsLastMessage)
{
    TBytes bytes;
    // 64 messages of 4 bytes make 256. The first address takes 4, which leaves 252 as its
    // arguments.
    for (int i = 0; i < 64; ++i)
        Append(bytes, Message("/a"));
    // Bare messages end at the first one: the rest are its arguments.
    EXPECT_EQ(Parse(bytes), (std::vector<TParsed>{{"/a", 252, kOSCImmediately}}));
    // A whole UDP datagram is read.
    TBytes whole = Message("/a");
    // Rounded down this time, to the largest aligned length within the limit. The zeros added
    // count as argument bytes.
    whole.resize(size_t(kOSCMaxDatagram) & ~size_t(3), 0);
    EXPECT_EQ(Parse(whole), (std::vector<TParsed>{{"/a", int(whole.size()) - 4, kOSCImmediately}}));
    // A bundle of as many messages as a packet holds; one more breaks it.
    TBytes bundle = Bundle(1.0, {});
    // Each element is a size of 4 and the padded address "/b", added by hand behind an empty
    // bundle's header.
    for (int i = 0; i < TOSCPacket::kMaxMessages; ++i)
        Append(bundle, TBytes{0, 0, 0, 4, '/', 'b', 0, 0});
    EXPECT_EQ(Parse(bundle).size(), size_t(TOSCPacket::kMaxMessages));
    // Going over the limit loses the whole datagram; the messages that did fit are not kept.
    Append(bundle, TBytes{0, 0, 0, 4, '/', 'b', 0, 0});
    EXPECT_TRUE(Parse(bundle).empty());
}

TEST(OSCPattern, SegmentsMatchAsOSCAddressPatternsDo)
{
    struct TCase {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // A question mark takes exactly one character, so it fails on "15". In "{a,st}*t" the
    // alternative "st" matches, the star takes "ar" and the final "t" closes "start". An unclosed
    // bracket or brace matches nothing, not even the same text.
    const TCase cases[] = {
        {"note-on", "note-on", true},      {"note-on", "note-off", false},  {"note-*", "note-off", true},
        {"*", "channel", true},            {"*on", "note-on", true},        {"*on", "note-off", false},
        {"note-o?", "note-on", true},      {"?", "15", false},              {"1[0-5]", "15", true},
        {"1[!0-4]", "15", true},           {"1[!0-5]", "15", false},        {"[", "[", false},
        {"{clock,stop}", "stop", true},    {"{clock,stop}", "start", false}, {"{a,st}*t", "start", true},
        {"{note-on", "note-on", false},    {"**********x", "clock", false},  {"", "clock", false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(MatchOSCSegment(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
}

TEST(OSCAddressSpace, APatternReachesEveryMatchingMethodAndNothingCrossesASlash)
{
    TOSCAddressSpace space;
    const int midi = space.AddContainer("MIDI", TOSCAddressSpace::kRoot);
    std::vector<int> calls;
    // The lambda captures nothing, so it can serve as a plain function pointer; the list to write
    // to travels through the context pointer instead. The tag pushed is the channel number given
    // to AddMethod, which shows which method ran.
    auto record = [](void* context, int tag, const TOSCMessage&) { static_cast<std::vector<int>*>(context)->push_back(tag); };
    for (int channel = 0; channel < 3; ++channel) {
        const int c = space.AddContainer(std::to_string(channel).c_str(), midi);
        space.AddMethod("note-on", c, record, &calls, channel);
    }
    // Clears the list first, so the returned copy holds only the calls of this one address.
    auto dispatch = [&](const char* address) {
        calls.clear();
        TOSCMessage message;
        message.address = address;
        space.Dispatch(message);
        return calls;
    };
    EXPECT_EQ(dispatch("/MIDI/1/note-on"), (std::vector<int>{1}));
    // The comparison is ordered: matching methods must run in the order their channels were added.
    EXPECT_EQ(dispatch("/MIDI/*/note-on"), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(dispatch("/MIDI/{0,2}/note-*"), (std::vector<int>{0, 2}));
    EXPECT_TRUE(dispatch("/MIDI/*").empty());       // a container is no method
    EXPECT_TRUE(dispatch("/*/note-on").empty());    // * stays inside one segment
    EXPECT_TRUE(dispatch("/MIDI/3/note-on").empty());
    EXPECT_TRUE(dispatch("MIDI/1/note-on").empty());
    // A long pattern of stars is bounded by its length times the name's.
    std::string stars = "/MIDI/" + std::string(240, '*') + "x/note-on";
    EXPECT_TRUE(dispatch(stars.c_str()).empty());
}

TEST(OSCPacketBuilder, BundlesCarryTheirMessageSizeAndBareMessagesNone)
{
    TOSCPacketBuilder bundle;
    // The order of calls matters: open the bundle, open a message with its argument count, add
    // that many integers, then close the bundle before reading the bytes.
    bundle.OpenBundle(1.5);
    bundle.OpenMessage("/MIDI/channel/0/note-on", 2);
    bundle.AddInt(60);
    bundle.AddInt(-1);
    bundle.CloseBundle();
    TBytes expected = Bundle(1.5, {Message("/MIDI/channel/0/note-on", {60, -1})});
    EXPECT_EQ(TBytes(bundle.Data(), bundle.Data() + bundle.Size()), expected);

    TOSCPacketBuilder bare;
    // A bare message needs no closing call; its bytes are complete once the announced arguments,
    // here none, are in.
    bare.OpenMessage("/quorvel/internal/reset", 0);
    EXPECT_EQ(TBytes(bare.Data(), bare.Data() + bare.Size()), Padded("/quorvel/internal/reset"));

    TOSCPacketBuilder full;
    full.OpenMessage(std::string(200, 'a'), 0);
    EXPECT_EQ(full.Size(), 0); // did not fit: nothing to send
}

// The standard form of what the program sends: type tags, and the own
// form's time placed after the origin as an NTP time.
TEST(OSCPacketBuilder, TheOwnFormTranslatesIntoOSC10)
{
    TOSCPacketBuilder own;
    // The time is 1.5 seconds past the immediate time. With the origin 3900000000.25 it becomes
    // 3900000001.75, so the seconds are 3900000001 and the fraction is 0.75 times 2^32, or
    // 0xC0000000.
    own.OpenBundle(kOSCImmediately + 1.5);
    own.OpenMessage("/MIDI/channel/0/note-on", 2);
    own.AddInt(60);
    own.AddInt(100);
    own.CloseBundle();
    uint8_t out[TOSCPacketBuilder::kCapacity];
    const int size = TranslateToStandardOSC(own.Data(), own.Size(), 3900000000.25, out, int(sizeof out));
    TBytes expected = Padded("#bundle");
    Append(expected, BigEndian(3900000001u));
    Append(expected, BigEndian(0xC0000000u));
    TBytes message = Padded("/MIDI/channel/0/note-on");
    Append(message, Padded(",ii"));
    Append(message, BigEndian(60));
    Append(message, BigEndian(100));
    // The size has to count the added tag string: 24 bytes of address, 4 of tags and 8 of
    // arguments make 36, against 32 in the own form.
    Append(expected, BigEndian(uint32_t(message.size())));
    Append(expected, message);
    EXPECT_EQ(TBytes(out, out + size), expected);

    TOSCPacketBuilder reset;
    reset.OpenMessage("/quorvel/internal/reset", 0);
    // A bare message carries no time, so the origin has no effect on the expected bytes.
    const int resetSize = TranslateToStandardOSC(reset.Data(), reset.Size(), 0.0, out, int(sizeof out));
    TBytes bareExpected = Padded("/quorvel/internal/reset");
    // A message without arguments still gets a tag string, a lone comma padded to four bytes. It
    // is what makes the message read back as typed below.
    Append(bareExpected, Padded(","));
    EXPECT_EQ(TBytes(out, out + resetSize), bareExpected);

    // The standard form reads back to the same values.
    TOSCPacket packet;
    ASSERT_TRUE(packet.Parse(out, resetSize));
    EXPECT_TRUE(packet[0].typed);
    // With no arguments to store, a null buffer of capacity 0 is enough, and the result must be 0
    // and not the -1 of unreadable arguments.
    EXPECT_EQ(OSCIntArguments(packet[0], nullptr, 0), 0);
}
