/*
 * Parses, matches, builds and translates OSC packets in two forms: the standard one with type tags
 * and NTP times, and the program's own, with untagged 32-bit integers and times stored as doubles.
 * Parse settles the form from the first message; ParseElement and ParseBundle then call each other
 * down through nested bundles and collect one flat list of messages. These hold views into the
 * datagram, so its bytes must outlive them. Dispatch walks the address tree one pattern segment
 * per level. TranslateToStandardOSC feeds the parser's result to the builder.
 */
#include "osc/oscwire.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace qv {

namespace {

constexpr char kBundleHead[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0'};
constexpr int kBundleHeadBytes = 16; // "#bundle\0" and the time tag

// The length of a text with its closing null, filled up to a multiple of four: 3 gives 4, while 4
// gives 8 because the null needs room too.
int PaddedLength(int textLength) { return (textLength + 4) & ~3; }

constexpr double kNTPFractionUnit = 4294967296.0; // 2^32
constexpr double kUnixEpochAsNTP = 2208988800.0;   // 1970 in seconds since 1900

bool IsBundle(const uint8_t* data, int size)
{
    // Eight bytes are enough to tell a bundle; ParseBundle checks that the time tag follows.
    return size >= 8 && std::memcmp(data, kBundleHead, sizeof kBundleHead) == 0;
}

// The bytes the argument of a type tag takes at `at`, -1 for an unknown tag
// or an argument that runs past `left` bytes.
int ArgumentSize(char tag, const uint8_t* at, int left)
{
    int size = -1;
    switch (tag) {
    case 'i': case 'f': case 'c': case 'r': case 'm': size = 4; break;
    case 'h': case 'd': case 't': size = 8; break;
    case 'T': case 'F': case 'N': case 'I': case '[': case ']': size = 0; break;
    case 's':
    case 'S':
        // The search ends at `left`, so a string without a closing null keeps the size -1.
        if (const void* end = std::memchr(at, 0, size_t(std::max(left, 0))))
            size = PaddedLength(int(static_cast<const uint8_t*>(end) - at));
        break;
    case 'b':
        // A count word and the data padded to four: 5 bytes of data take 4 + 8 = 12. The count is
        // held to `left` before it is rounded up, so the addition cannot overflow; the last line
        // catches padding that runs past the end.
        if (left >= 4 && GetOSCInt(at) >= 0 && GetOSCInt(at) <= left - 4)
            size = 4 + ((GetOSCInt(at) + 3) & ~3);
        break;
    default: break;
    }
    return size <= left ? size : -1;
}

// Whether the first message of the datagram, inside however many bundles,
// carries a type-tag string: the bundles' time tags are then NTP times.
bool FirstMessageIsTyped(const uint8_t* data, int size)
{
    // The form has to be known before parsing, since an outer bundle's time tag is read ahead of
    // the messages inside it. Only the first element is followed at each level, and an empty
    // bundle counts as the program's own form.
    while (IsBundle(data, size)) {
        if (size < kBundleHeadBytes + 4)
            return false;
        const int32_t length = GetOSCInt(data + kBundleHeadBytes);
        if (length <= 0 || length > size - kBundleHeadBytes - 4)
            return false;
        data += kBundleHeadBytes + 4;
        size = length;
    }
    const void* end = size > 0 ? std::memchr(data, 0, size_t(size)) : nullptr;
    if (!end)
        return false;
    const int at = PaddedLength(int(static_cast<const uint8_t*>(end) - data));
    return at < size && data[at] == ',';
}

// A number of the standard form rounded to the nearest integer and held to
// the 32-bit range; false when it is not a finite number.
bool RoundToInt32(double x, int32_t& value)
{
    if (!std::isfinite(x))
        return false;
    // Clamped before rounding, because lround has no defined result for a value its type cannot
    // hold: 1e12 becomes 2147483647. Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3.
    value = int32_t(std::lround(std::clamp(x, double(INT32_MIN), double(INT32_MAX))));
    return true;
}

// The low half passes through uint32_t so that its top bit is not spread over the upper 32 bits as
// a sign.
uint64_t GetOSCInt64(const uint8_t* at) { return uint64_t(uint32_t(GetOSCInt(at))) << 32 | uint32_t(GetOSCInt(at + 4)); }

// ---- pattern matching ----

// One segment against one name: memoised on (pattern position, name
// position), so no pattern costs more than their product.
class TSegmentMatcher {
public:
    static constexpr int kMaxName = 32;
    static constexpr int kMaxPattern = 256;

    TSegmentMatcher(std::string_view pattern, std::string_view name) : mPattern(pattern), mName(name)
    {
        // Clears just the cells this pair can reach. MatchOSCSegment has held both lengths to the
        // limits the array is sized for.
        std::memset(mFailed, 0, size_t(pattern.size() + 1) * (name.size() + 1));
    }

    bool Match(size_t p, size_t n)
    {
        if (p == mPattern.size())
            return n == mName.size();
        // One row per pattern position, each one cell wider than the name. Only failures are
        // noted: a success is passed straight up and ends the search, so it is never asked for
        // twice.
        uint8_t& failed = mFailed[p * (mName.size() + 1) + n];
        if (failed)
            return false;
        const bool matched = Step(p, n);
        failed = !matched;
        return matched;
    }

private:
    bool Step(size_t p, size_t n)
    {
        const bool more = n < mName.size();
        switch (mPattern[p]) {
        // The star either ends here or takes one more character and stays. At the end of the name
        // it can only end.
        case '*': return Match(p + 1, n) || (more && Match(p, n + 1));
        case '?': return more && Match(p + 1, n + 1);
        case '[': return more && MatchSet(p, n);
        case '{': return MatchAlternatives(p, n);
        // A ']' or '}' without its opening partner lands here and matches itself.
        default: return more && mName[n] == mPattern[p] && Match(p + 1, n + 1);
        }
    }

    bool MatchSet(size_t p, size_t n)
    {
        const size_t close = mPattern.find(']', p + 1);
        if (close == std::string_view::npos)
            return false;
        size_t i = p + 1;
        // "[!]" is a negated empty set and matches any one character, while "[]" matches none.
        const bool negated = i < close && mPattern[i] == '!';
        i += negated;
        const char c = mName[n];
        bool inSet = false;
        for (; i < close; ++i) {
            // A range needs a character on both sides within the brackets. "[0-3x]" takes 0 to 3
            // and x, but in "[a-]" the minus stands for itself.
            if (i + 2 < close && mPattern[i + 1] == '-') {
                inSet |= c >= mPattern[i] && c <= mPattern[i + 2];
                i += 2;
            } else {
                inSet |= c == mPattern[i];
            }
        }
        return inSet != negated && Match(close + 1, n + 1);
    }

    bool MatchAlternatives(size_t p, size_t n)
    {
        const size_t close = mPattern.find('}', p + 1);
        if (close == std::string_view::npos)
            return false;
        // Running up to and including `close` lets an empty last alternative count: "{a,}" matches
        // "a" or nothing.
        for (size_t start = p + 1; start <= close;) {
            size_t end = mPattern.find(',', start);
            if (end == std::string_view::npos || end > close)
                end = close;
            const std::string_view alternative = mPattern.substr(start, end - start);
            // Each alternative is plain text and is tried together with the rest of the pattern,
            // so "{a,ab}c" matches "abc" through its second one after the first has failed.
            if (mName.substr(n).starts_with(alternative) && Match(close + 1, n + alternative.size()))
                return true;
            start = end + 1;
        }
        return false;
    }

    std::string_view mPattern;
    std::string_view mName;
    uint8_t mFailed[(kMaxPattern + 1) * (kMaxName + 1)];
};

} // namespace

// ---- numbers ----

void PutOSCInt(uint8_t* at, int32_t value)
{
    const auto v = uint32_t(value);
    at[0] = uint8_t(v >> 24);
    at[1] = uint8_t(v >> 16);
    at[2] = uint8_t(v >> 8);
    at[3] = uint8_t(v);
}

int32_t GetOSCInt(const uint8_t* at)
{
    // Each byte is widened to unsigned before the shift, so one of 128 or more does not run into
    // an int's sign bit.
    return int32_t(uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | uint32_t(at[3]));
}

// Writes the double's bits with the low half first, each half in big-endian order. 1.0 has the
// bits 3FF00000 00000000 and becomes 00 00 00 00 3F F0 00 00; GetOSCTimeTag undoes exactly this.
void PutOSCTimeTag(uint8_t* at, double time)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &time, sizeof bits);
    PutOSCInt(at, int32_t(uint32_t(bits)));
    PutOSCInt(at + 4, int32_t(uint32_t(bits >> 32)));
}

double GetOSCTimeTag(const uint8_t* at)
{
    const uint64_t bits = uint64_t(uint32_t(GetOSCInt(at + 4))) << 32 | uint32_t(GetOSCInt(at));
    double time = 0.0;
    std::memcpy(&time, &bits, sizeof time);
    return time;
}

void PutNTPTimeTag(uint8_t* at, double seconds)
{
    // Written this way round, the test also catches a time that is no number. All of these become
    // the tag 1, OSC's "at once".
    if (!(seconds > 0.0)) {
        PutOSCInt(at, 0);
        PutOSCInt(at + 4, 1);
        return;
    }
    // Both halves are held below 2^32, so that the conversions to uint32_t stay defined. 10.5
    // seconds becomes the words 10 and 2147483648.
    const double whole = std::min(std::floor(seconds), kNTPFractionUnit - 1.0);
    const double fraction = std::min((seconds - whole) * kNTPFractionUnit, kNTPFractionUnit - 1.0);
    PutOSCInt(at, int32_t(uint32_t(whole)));
    PutOSCInt(at + 4, int32_t(uint32_t(fraction)));
}

double GetNTPTimeTag(const uint8_t* at)
{
    const uint64_t tag = GetOSCInt64(at);
    // Read as 0.0, which Parse keeps as no delay instead of taking it for a moment in 1900.
    if (tag == 1)
        return 0.0;
    return double(tag >> 32) + double(uint32_t(tag)) / kNTPFractionUnit;
}

double NTPTimeNow()
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return kUnixEpochAsNTP + std::chrono::duration<double>(sinceEpoch).count();
}

// Answers how many arguments the message has, even beyond `capacity`: three arguments with room
// for two store two and answer 3. The caller must compare before it uses the values.
int OSCIntArguments(const TOSCMessage& message, int32_t* values, int capacity)
{
    if (!message.typed) {
        const int count = message.argumentBytes / 4;
        for (int i = 0; i < std::min(count, capacity); ++i)
            values[i] = GetOSCInt(message.arguments + 4 * i);
        return count;
    }
    const uint8_t* at = message.arguments;
    int count = 0;
    for (char tag : message.typeTags) {
        int32_t value = 0;
        float single = 0.0f;
        double wide = 0.0;
        bool number = true;
        switch (tag) {
        case 'i': value = GetOSCInt(at); break;
        case 'h': value = int32_t(std::clamp<int64_t>(int64_t(GetOSCInt64(at)), INT32_MIN, INT32_MAX)); break;
        case 'f': {
            const uint32_t bits = uint32_t(GetOSCInt(at));
            std::memcpy(&single, &bits, sizeof single);
            number = RoundToInt32(single, value);
            break;
        }
        case 'd': {
            const uint64_t bits = GetOSCInt64(at);
            std::memcpy(&wide, &bits, sizeof wide);
            number = RoundToInt32(wide, value);
            break;
        }
        case 'T': value = 1; break;
        case 'F': value = 0; break;
        default: number = false; break;
        }
        // One argument that is no number makes the whole message unreadable; values before it may
        // already have been written.
        if (!number)
            return -1;
        if (count < capacity)
            values[count] = value;
        ++count;
        // These steps must agree with ArgumentSize for the tags that get this far, or every later
        // argument is read from the wrong place.
        at += tag == 'h' || tag == 'd' ? 8 : (tag == 'T' || tag == 'F' ? 0 : 4);
    }
    return count;
}

// ---- parsing ----

bool TOSCPacket::Parse(const uint8_t* data, int size, double now)
{
    mCount = 0;
    const bool valid = size > 0 && size <= kOSCMaxDatagram && size % 4 == 0
        && ParseElement(data, size, kOSCImmediately, false,
                        FirstMessageIsTyped(data, size) ? TOSCForm::Standard : TOSCForm::Own);
    // A fault anywhere also discards the messages collected before it, so the caller gets the
    // whole packet or nothing.
    if (!valid) {
        mCount = 0;
        return false;
    }
    // NTP times count from now; "at once" is no delay.
    for (int i = 0; i < mCount; ++i)
        if (mMessages[i].delayed)
            mMessages[i].time = mMessages[i].time == 0.0 ? 0.0 : mMessages[i].time - now;
    return true;
}

bool TOSCPacket::ParseElement(const uint8_t* data, int size, double time, bool nested, TOSCForm form)
{
    if (IsBundle(data, size))
        return ParseBundle(data, size, time, nested, form);
    const void* end = size > 0 && data[0] == '/' ? std::memchr(data, 0, size_t(size)) : nullptr;
    // A message too many fails the packet; the list is not cut short.
    if (!end || mCount == kMaxMessages)
        return false;
    const int addressLength = int(static_cast<const uint8_t*>(end) - data);
    int argumentsAt = PaddedLength(addressLength);
    if (argumentsAt > size)
        return false;
    TOSCMessage message;
    message.address = std::string_view(reinterpret_cast<const char*>(data), size_t(addressLength));
    message.time = time;
    // A message outside any bundle has no time tag of its own, so there is nothing to convert.
    message.delayed = nested && form == TOSCForm::Standard;
    if (argumentsAt < size && data[argumentsAt] == ',') {
        const uint8_t* tags = data + argumentsAt;
        const void* tagsEnd = std::memchr(tags, 0, size_t(size - argumentsAt));
        if (!tagsEnd)
            return false;
        const int tagsLength = int(static_cast<const uint8_t*>(tagsEnd) - tags);
        argumentsAt += PaddedLength(tagsLength);
        if (argumentsAt > size)
            return false;
        message.typed = true;
        message.typeTags = std::string_view(reinterpret_cast<const char*>(tags) + 1, size_t(tagsLength - 1));
        // Walks all arguments once to prove that they lie within the message. OSCIntArguments
        // relies on this and tests no bounds for typed messages.
        for (int at = argumentsAt; char tag : message.typeTags) {
            const int bytes = ArgumentSize(tag, data + at, size - at);
            if (bytes < 0)
                return false;
            at += bytes;
        }
    }
    message.arguments = data + argumentsAt;
    message.argumentBytes = size - argumentsAt;
    mMessages[mCount++] = message;
    return true;
}

bool TOSCPacket::ParseBundle(const uint8_t* data, int size, double enclosing, bool nested, TOSCForm form)
{
    if (size < kBundleHeadBytes)
        return false;
    const double time = form == TOSCForm::Standard ? GetNTPTimeTag(data + 8) : GetOSCTimeTag(data + 8);
    const int firstMessage = mCount;
    for (int at = kBundleHeadBytes; at < size;) {
        if (size - at < 4)
            return false;
        const int32_t length = GetOSCInt(data + at);
        at += 4;
        // An element has to be a positive multiple of four bytes and fit in what is left. Each
        // level is therefore shorter than the one around it, which ends the recursion.
        if (length <= 0 || length % 4 != 0 || length > size - at || !ParseElement(data + at, length, time, true, form))
            return false;
        at += length;
    }
    // A nested bundle may not move its messages before its container's time,
    // and a time that is no number can be neither ordered nor reached.
    if (!std::isfinite(time) || (nested && time < enclosing))
        mCount = firstMessage;
    return true;
}

// ---- address space ----

bool MatchOSCSegment(std::string_view pattern, std::string_view name)
{
    if (name.empty() || name.size() > TSegmentMatcher::kMaxName || pattern.size() > size_t(TSegmentMatcher::kMaxPattern))
        return false;
    // Plain names need no matcher, whose table alone takes 257 * 33 = 8481 bytes of stack.
    if (pattern.find_first_of("*?[{") == std::string_view::npos)
        return pattern == name;
    TSegmentMatcher matcher(pattern, name);
    return matcher.Match(0, 0);
}

// The first node is the root. It has no name, and matching begins with its children.
TOSCAddressSpace::TOSCAddressSpace() { mNodes.emplace_back(); }

int TOSCAddressSpace::AddNode(const char* name, int parent)
{
    TNode node;
    node.name = name;
    mNodes.push_back(std::move(node));
    const int index = int(mNodes.size()) - 1;
    // Children are kept as indexes, since push_back may move the nodes. For the same reason the
    // parent is looked up only after the new node is in.
    mNodes[size_t(parent)].children.push_back(index);
    return index;
}

int TOSCAddressSpace::AddContainer(const char* name, int parent, const char* description)
{
    const int index = AddNode(name, parent);
    mNodes[size_t(index)].description = description;
    return index;
}

void TOSCAddressSpace::AddMethod(const char* name, int container, TMethodFkt method, void* context, int tag)
{
    TNode& node = mNodes[size_t(AddNode(name, container))];
    node.method = method;
    node.context = context;
    node.tag = tag;
}

int TOSCAddressSpace::Dispatch(const TOSCMessage& message) const
{
    // The result is the number of methods called, so 0 means that nothing in the tree took the
    // message.
    if (message.address.empty() || message.address[0] != '/')
        return 0;
    return Visit(kRoot, message.address.substr(1), message);
}

std::string TOSCAddressSpace::Description(std::string_view address) const
{
    if (address.empty() || address[0] != '/')
        return std::string();
    int node = kRoot;
    for (std::string_view rest = address.substr(1); node >= 0;) {
        const size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        const auto& children = mNodes[size_t(node)].children;
        // Names are compared as plain text here: a pattern finds no description unless a node is
        // named exactly so.
        const auto found = std::find_if(children.begin(), children.end(),
                                        [&](int child) { return mNodes[size_t(child)].name == segment; });
        node = found == children.end() ? -1 : *found;
        if (slash == std::string_view::npos)
            break;
        rest = rest.substr(slash + 1);
    }
    return node >= 0 ? mNodes[size_t(node)].description : std::string();
}

int TOSCAddressSpace::Visit(int node, std::string_view rest, const TOSCMessage& message) const
{
    const size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    int calls = 0;
    // The loop does not stop at the first match, because a pattern may fit several children: a
    // last segment of "*" calls every method directly below the node.
    for (int child : mNodes[size_t(node)].children) {
        const TNode& c = mNodes[size_t(child)];
        if (!MatchOSCSegment(segment, c.name))
            continue;
        if (slash != std::string_view::npos)
            calls += Visit(child, rest.substr(slash + 1), message);
        else if (c.method) {
            c.method(c.context, c.tag, message);
            ++calls;
        }
    }
    return calls;
}

// ---- building ----

uint8_t* TOSCPacketBuilder::Take(int bytes)
{
    // Overflow is final: after one piece did not fit, a smaller one is refused too, so no packet
    // goes on with a gap in it.
    if (mOverflow || bytes > kCapacity - mSize) {
        mOverflow = true;
        return nullptr;
    }
    uint8_t* at = mBytes + mSize;
    // The zeros supply the closing null and the padding of every text copied in afterwards.
    std::memset(at, 0, size_t(bytes));
    mSize += bytes;
    return at;
}

void TOSCPacketBuilder::OpenBundle(double time)
{
    if (uint8_t* at = Take(kBundleHeadBytes)) {
        std::memcpy(at, kBundleHead, sizeof kBundleHead);
        mForm == TOSCForm::Standard ? PutNTPTimeTag(at + 8, time) : PutOSCTimeTag(at + 8, time);
    }
    mInBundle = true;
}

void TOSCPacketBuilder::OpenMessage(std::string_view address, int integers)
{
    CloseMessage();
    // The message's length is not known yet, so its word is only reserved here and filled in by
    // CloseMessage.
    if (mInBundle && Take(4))
        mSizeWord = mSize - 4;
    if (uint8_t* at = Take(PaddedLength(int(address.size()))))
        std::memcpy(at, address.data(), address.size());
    if (mForm != TOSCForm::Standard)
        return;
    // The tags are written ahead of the arguments, so exactly `integers` calls of AddInt must
    // follow. Two integers give ",ii" and a null, four bytes.
    if (uint8_t* at = Take(PaddedLength(1 + std::max(integers, 0)))) {
        at[0] = ',';
        std::memset(at + 1, 'i', size_t(std::max(integers, 0)));
    }
}

void TOSCPacketBuilder::AddInt(int32_t value)
{
    if (uint8_t* at = Take(4))
        PutOSCInt(at, value);
}

void TOSCPacketBuilder::CloseMessage()
{
    // The length leaves out its own word: with the word at 16 and the message ending at 40, it is
    // 40 - 16 - 4 = 20.
    if (mSizeWord >= 0 && !mOverflow)
        PutOSCInt(mBytes + mSizeWord, mSize - mSizeWord - 4);
    mSizeWord = -1;
}

void TOSCPacketBuilder::CloseBundle()
{
    CloseMessage();
    mInBundle = false;
}

// ---- translating ----

int TranslateToStandardOSC(const uint8_t* data, int size, double origin, uint8_t* out, int capacity)
{
    TOSCPacket packet;
    if (size > TOSCPacketBuilder::kCapacity || !packet.Parse(data, size, origin))
        return 0;
    TOSCPacketBuilder standard(TOSCForm::Standard);
    const bool bundle = IsBundle(data, size);
    // The packet's stamp counts seconds from `origin`, so the sum is wall-clock time: 2.5 on an
    // origin of 1000 gives 1002.5.
    if (bundle)
        standard.OpenBundle(origin + GetOSCTimeTag(data + 8));
    for (int i = 0; i < packet.Count(); ++i) {
        // A message of `size` bytes carries fewer than size / 4 arguments.
        int32_t values[TOSCPacketBuilder::kCapacity / 4];
        const int count = OSCIntArguments(packet[i], values, TOSCPacketBuilder::kCapacity / 4);
        standard.OpenMessage(packet[i].address, count);
        for (int k = 0; k < count; ++k)
            standard.AddInt(values[k]);
    }
    if (bundle)
        standard.CloseBundle();
    // The result can be longer than the input, since every message gains a type-tag string. The
    // answer 0 makes SendQueued pass over the peers of the standard form.
    if (standard.Size() == 0 || standard.Size() > capacity)
        return 0;
    std::memcpy(out, standard.Data(), size_t(standard.Size()));
    return standard.Size();
}

} // namespace qv
