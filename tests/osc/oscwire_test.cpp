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

struct TParsed {
    std::string address;
    int argumentBytes;
    double time;
    bool operator==(const TParsed&) const = default;
};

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
    EXPECT_EQ(Parse(Message("/MIDI/channel/3/note-on", {60, 100})),
              (std::vector<TParsed>{{"/MIDI/channel/3/note-on", 8, kOSCImmediately}}));
    // The type-tag string counts as argument bytes.
    TBytes tagged = Padded("/MIDI/channel/3/note-on");
    Append(tagged, Padded(",ii"));
    Append(tagged, BigEndian(60));
    Append(tagged, BigEndian(100));
    EXPECT_EQ(Parse(tagged)[0].argumentBytes, 12);

    const TBytes nested = Bundle(2.0, {Message("/a", {1}), Bundle(3.0, {Message("/b")}), Bundle(1.0, {Message("/c")})});
    EXPECT_EQ(Parse(nested), (std::vector<TParsed>{{"/a", 4, 2.0}, {"/b", 0, 3.0}})); // /c would run early: skipped
}

TEST(OSCPacket, ATimeTagThatIsNoNumberCountsAsImmediate)
{
    for (double time : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
        EXPECT_EQ(Parse(Bundle(time, {Message("/a")})), (std::vector<TParsed>{{"/a", 0, kOSCImmediately}})) << time;
}

TEST(OSCPacket, BrokenDatagramsRunNothing)
{
    TBytes thirty = Message("/MIDI/channel/3/note-on", {60});
    thirty.resize(30);
    TBytes tooLong = Message("/a");
    tooLong.resize(260, 0);
    TBytes sizePastEnd = Bundle(1.0, {Message("/a")});
    sizePastEnd[19] = 40;
    TBytes oddSize = Bundle(1.0, {Message("/a")});
    oddSize[19] = 2;
    TBytes zeroSize = Bundle(1.0, {Message("/a")});
    zeroSize[19] = 0;
    TBytes negative = Bundle(1.0, {Message("/a")});
    negative[16] = 0x80;
    TBytes secondBroken = Bundle(1.0, {Message("/a"), Message("/b")});
    secondBroken[24] = 'x'; // the second message's address no longer starts with a slash
    const TBytes cases[] = {{},           thirty,       tooLong,  Padded("#bundle"), sizePastEnd, oddSize,
                            zeroSize,     negative,     secondBroken, {'/', 'a', 'b', 'c'}, Padded("no-slash")};
    for (const TBytes& bytes : cases)
        EXPECT_TRUE(Parse(bytes).empty()) << bytes.size();
}

TEST(OSCPacket, TheLargestDatagramIsReadToItsLastMessage)
{
    TBytes bytes;
    for (int i = 0; i < 64; ++i)
        Append(bytes, Message("/a"));
    // Bare messages end at the first one: the rest are its arguments.
    EXPECT_EQ(Parse(bytes), (std::vector<TParsed>{{"/a", 252, kOSCImmediately}}));
    TBytes bundle = Bundle(1.0, {Message("/a")});
    while (bundle.size() + 8 <= size_t(kOSCMaxDatagram))
        Append(bundle, TBytes{0, 0, 0, 4, '/', 'b', 0, 0});
    EXPECT_EQ(Parse(bundle).size(), 30u); // (256 - 16) / 8
}

TEST(OSCPattern, SegmentsMatchAsOSCAddressPatternsDo)
{
    struct TCase {
        const char* pattern;
        const char* name;
        bool matches;
    };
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
    auto record = [](void* context, int tag, const TOSCMessage&) { static_cast<std::vector<int>*>(context)->push_back(tag); };
    for (int channel = 0; channel < 3; ++channel) {
        const int c = space.AddContainer(std::to_string(channel).c_str(), midi);
        space.AddMethod("note-on", c, record, &calls, channel);
    }
    auto dispatch = [&](const char* address) {
        calls.clear();
        space.Dispatch({address, nullptr, 0, kOSCImmediately});
        return calls;
    };
    EXPECT_EQ(dispatch("/MIDI/1/note-on"), (std::vector<int>{1}));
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
    bundle.OpenBundle(1.5);
    bundle.OpenMessage("/MIDI/channel/0/note-on");
    bundle.AddInt(60);
    bundle.AddInt(-1);
    bundle.CloseBundle();
    TBytes expected = Bundle(1.5, {Message("/MIDI/channel/0/note-on", {60, -1})});
    EXPECT_EQ(TBytes(bundle.Data(), bundle.Data() + bundle.Size()), expected);

    TOSCPacketBuilder bare;
    bare.OpenMessage("/quorvel/internal/reset");
    EXPECT_EQ(TBytes(bare.Data(), bare.Data() + bare.Size()), Padded("/quorvel/internal/reset"));

    TOSCPacketBuilder full;
    full.OpenMessage(std::string(200, 'a'));
    EXPECT_EQ(full.Size(), 0); // did not fit: nothing to send
}
