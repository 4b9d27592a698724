// The OSC wire format, in both forms this system speaks, and the address
// space that incoming messages are matched against.
//
// The program's own form: a message is its address (ASCII, a zero byte, zero
// padding to a multiple of four) followed directly by big-endian 32-bit
// integers, with no type-tag string. A bundle is "#bundle", a zero byte, an
// 8-byte time tag and elements, each a big-endian size (a positive multiple
// of four) and that many bytes of a message or a nested bundle. Its time tags
// are IEEE doubles in seconds, written as the low 32 bits of the bit pattern
// and then the high 32 bits, each most significant byte first.
//
// The standard form (OSC 1.0, what liblo, oscsend and oscdump speak): after
// the address comes a type-tag string ("," and one letter per argument,
// padded like the address), then the arguments; time tags are NTP times,
// seconds since 1900 as a 32-bit whole part and a 32-bit fraction, 1 meaning
// "at once". A message whose arguments begin with "," carries type tags (no
// value of the own form starts so: it would be far outside MIDI's range); a
// bundle's time tag is read in the form of its first message.
//
// A message outside any bundle carries kOSCImmediately. Parsing validates the
// whole datagram before anything runs: a datagram that is empty, longer than
// kOSCMaxDatagram, not a multiple of four or broken anywhere (an argument
// past the end, a type tag of unknown size) runs no message at all. A nested
// bundle stamped earlier than its enclosing bundle is skipped, and so is a
// bundle whose time tag is not a finite number: it could neither be ordered
// nor reached. Address patterns (?, *, [a-z], [!a], {one,two}) are matched
// one path segment at a time, with a memo that bounds the work by the
// pattern's length times the name's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The largest payload of an IPv4 UDP datagram: OSC 1.0 senders expect a
// datagram to be read whole, whatever its size.
constexpr int kOSCMaxDatagram = 65507;
// The time that stands for "at once": the smallest normal double.
constexpr double kOSCImmediately = 2.2250738585072014e-308;

// The two forms of a packet: OSC 1.0, and the program's own.
enum class TOSCForm { Standard, Own };

void PutOSCInt(uint8_t* at, int32_t value);
int32_t GetOSCInt(const uint8_t* at);
// The own form's time tags, in seconds.
void PutOSCTimeTag(uint8_t* at, double time);
double GetOSCTimeTag(const uint8_t* at);
// NTP time tags, in seconds since 1900; 0 stands for "at once".
void PutNTPTimeTag(uint8_t* at, double seconds);
double GetNTPTimeTag(const uint8_t* at);
// The wall clock as an NTP time.
double NTPTimeNow();

struct TOSCMessage {
    std::string_view address;
    // Whether a type-tag string came with the message, and its letters.
    bool typed = false;
    std::string_view typeTags;
    // The argument bytes, after the type-tag string.
    const uint8_t* arguments = nullptr;
    int argumentBytes = 0;
    // Seconds: in the sender's time base, or when `delayed` (an NTP time tag)
    // from the moment the datagram was parsed.
    double time = kOSCImmediately;
    bool delayed = false;
};

// The message's arguments as integers, at most `capacity` of them stored:
// each int32 of the own form; of the standard form int32 and int64 (held to
// the 32-bit range), float32 and float64 rounded to the nearest integer, and
// true and false as 1 and 0. Answers the count of arguments, -1 when one is
// no number (a string, a blob, nil, a float that is not finite ...).
int OSCIntArguments(const TOSCMessage& message, int32_t* values, int capacity);

// A datagram's messages in the order they stand in it, at most kMaxMessages
// of them: a datagram with more breaks the format as far as this reader goes.
class TOSCPacket {
public:
    static constexpr int kMaxMessages = 1024;

    // False, with no messages, when the datagram breaks the format. NTP
    // time tags count from `now` (an NTP time).
    bool Parse(const uint8_t* data, int size, double now = NTPTimeNow());
    int Count() const { return mCount; }
    const TOSCMessage& operator[](int i) const { return mMessages[i]; }

private:
    bool ParseElement(const uint8_t* data, int size, double time, bool nested, TOSCForm form);
    bool ParseBundle(const uint8_t* data, int size, double enclosing, bool nested, TOSCForm form);

    TOSCMessage mMessages[kMaxMessages];
    int mCount = 0;
};

// Whether an address pattern's segment matches one name of the tree.
bool MatchOSCSegment(std::string_view pattern, std::string_view name);

// The tree of containers and methods that messages are matched against.
// Built once before any message arrives; matching only reads it.
class TOSCAddressSpace {
public:
    using TMethodFkt = void (*)(void* context, int tag, const TOSCMessage& message);
    static constexpr int kRoot = 0;

    TOSCAddressSpace();
    // The new container's index. Its description is what a query about it
    // answers.
    int AddContainer(const char* name, int parent, const char* description = "");
    void AddMethod(const char* name, int container, TMethodFkt method, void* context, int tag);
    // Calls every method whose address the message's pattern matches;
    // answers how many.
    int Dispatch(const TOSCMessage& message) const;
    // The description of the container at the address (no pattern); empty
    // for none.
    std::string Description(std::string_view address) const;

private:
    struct TNode {
        std::string name;
        std::string description;
        std::vector<int> children;
        TMethodFkt method = nullptr;
        void* context = nullptr;
        int tag = 0;
    };
    int AddNode(const char* name, int parent);
    int Visit(int node, std::string_view rest, const TOSCMessage& message) const;

    std::vector<TNode> mNodes;
};

// Builds one outgoing packet in a fixed buffer: a bare message, or a bundle
// holding messages, with integer arguments. Writing never allocates, so any
// thread may build.
class TOSCPacketBuilder {
public:
    static constexpr int kCapacity = 128;

    explicit TOSCPacketBuilder(TOSCForm form = TOSCForm::Own) : mForm(form) {}

    // The time in seconds: the own form's, or an NTP time.
    void OpenBundle(double time);
    // Starts a message of `integers` arguments (the standard form writes
    // their type tags); inside a bundle its size word is filled in by the
    // next message or by CloseBundle.
    void OpenMessage(std::string_view address, int integers);
    void AddInt(int32_t value);
    void CloseBundle();

    const uint8_t* Data() const { return mBytes; }
    // Zero when the packet did not fit.
    int Size() const { return mOverflow ? 0 : mSize; }

private:
    void CloseMessage();
    uint8_t* Take(int bytes);

    TOSCForm mForm;
    uint8_t mBytes[kCapacity] = {};
    int mSize = 0;
    int mSizeWord = -1; // where the open message's size goes, -1 when none
    bool mInBundle = false;
    bool mOverflow = false;
};

// Rewrites a packet of the own form (as TOSCPacketBuilder builds it) in the
// standard form, its bundle's time placed at `origin` (an NTP time) plus its
// own time; answers the new size, 0 when it is broken or does not fit.
int TranslateToStandardOSC(const uint8_t* data, int size, double origin, uint8_t* out, int capacity);

} // namespace qv
