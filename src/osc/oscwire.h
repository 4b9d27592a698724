// The OSC wire format this system speaks, and the address space that
// incoming messages are matched against.
//
// A message is its address (ASCII, a zero byte, zero padding to a multiple of
// four) followed directly by big-endian 32-bit integers: there is no
// type-tag string, so a message that carries one has the wrong number of
// argument bytes for every method and is ignored. A bundle is "#bundle", a
// zero byte, an 8-byte time tag and elements, each a big-endian size (a
// positive multiple of four) and that many bytes of a message or a nested
// bundle. Time tags are IEEE doubles in seconds, written as the low 32 bits
// of the bit pattern and then the high 32 bits, each most significant byte
// first. A message outside any bundle carries kOSCImmediately.
//
// Parsing validates the whole datagram before anything runs: a datagram that
// is empty, longer than kOSCMaxDatagram, not a multiple of four or broken
// anywhere runs no message at all. A nested bundle stamped earlier than its
// enclosing bundle is skipped; a time tag that is not a finite number counts
// as immediate, so that it can neither block nor reorder the schedule.
// Address patterns (?, *, [a-z], [!a], {one,two}) are matched one path
// segment at a time, with a memo that bounds the work by the pattern's
// length times the name's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

constexpr int kOSCMaxDatagram = 256;
// The time that stands for "at once": the smallest normal double.
constexpr double kOSCImmediately = 2.2250738585072014e-308;

void PutOSCInt(uint8_t* at, int32_t value);
int32_t GetOSCInt(const uint8_t* at);
void PutOSCTimeTag(uint8_t* at, double time);
double GetOSCTimeTag(const uint8_t* at);

struct TOSCMessage {
    std::string_view address;
    const uint8_t* arguments = nullptr;
    int argumentBytes = 0;
    double time = kOSCImmediately;
};

// A datagram's messages in the order they stand in it; a datagram of at most
// kOSCMaxDatagram bytes holds at most kMaxMessages.
class TOSCPacket {
public:
    static constexpr int kMaxMessages = kOSCMaxDatagram / 4;

    // False, with no messages, when the datagram breaks the format.
    bool Parse(const uint8_t* data, int size);
    int Count() const { return mCount; }
    const TOSCMessage& operator[](int i) const { return mMessages[i]; }

private:
    bool ParseElement(const uint8_t* data, int size, double time, bool nested);
    bool ParseBundle(const uint8_t* data, int size, double enclosing, bool nested);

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
    // The new container's index.
    int AddContainer(const char* name, int parent);
    void AddMethod(const char* name, int container, TMethodFkt method, void* context, int tag);
    // Calls every method whose address the message's pattern matches;
    // answers how many.
    int Dispatch(const TOSCMessage& message) const;

private:
    struct TNode {
        std::string name;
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
// holding messages. Writing never allocates, so any thread may build.
class TOSCPacketBuilder {
public:
    static constexpr int kCapacity = 128;

    void OpenBundle(double time);
    // Starts a message; inside a bundle its size word is filled in by the
    // next message or by CloseBundle.
    void OpenMessage(std::string_view address);
    void AddInt(int32_t value);
    void CloseBundle();

    const uint8_t* Data() const { return mBytes; }
    // Zero when the packet did not fit.
    int Size() const { return mOverflow ? 0 : mSize; }

private:
    void CloseMessage();
    uint8_t* Take(int bytes);

    uint8_t mBytes[kCapacity] = {};
    int mSize = 0;
    int mSizeWord = -1; // where the open message's size goes, -1 when none
    bool mInBundle = false;
    bool mOverflow = false;
};

} // namespace qv
