#include "osc/oscwire.h"

#include <cmath>
#include <cstring>

namespace qv {

namespace {

constexpr char kBundleHead[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0'};
constexpr int kBundleHeadBytes = 16; // "#bundle\0" and the time tag

int PaddedLength(int textLength) { return (textLength + 4) & ~3; }

bool IsBundle(const uint8_t* data, int size)
{
    return size >= 8 && std::memcmp(data, kBundleHead, sizeof kBundleHead) == 0;
}

// ---- pattern matching ----

// One segment against one name: memoised on (pattern position, name
// position), so no pattern costs more than their product.
class TSegmentMatcher {
public:
    static constexpr int kMaxName = 32;

    TSegmentMatcher(std::string_view pattern, std::string_view name) : mPattern(pattern), mName(name)
    {
        std::memset(mFailed, 0, size_t(pattern.size() + 1) * (name.size() + 1));
    }

    bool Match(size_t p, size_t n)
    {
        if (p == mPattern.size())
            return n == mName.size();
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
        case '*': return Match(p + 1, n) || (more && Match(p, n + 1));
        case '?': return more && Match(p + 1, n + 1);
        case '[': return more && MatchSet(p, n);
        case '{': return MatchAlternatives(p, n);
        default: return more && mName[n] == mPattern[p] && Match(p + 1, n + 1);
        }
    }

    bool MatchSet(size_t p, size_t n)
    {
        const size_t close = mPattern.find(']', p + 1);
        if (close == std::string_view::npos)
            return false;
        size_t i = p + 1;
        const bool negated = i < close && mPattern[i] == '!';
        i += negated;
        const char c = mName[n];
        bool inSet = false;
        for (; i < close; ++i) {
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
        for (size_t start = p + 1; start <= close;) {
            size_t end = mPattern.find(',', start);
            if (end == std::string_view::npos || end > close)
                end = close;
            const std::string_view alternative = mPattern.substr(start, end - start);
            if (mName.substr(n).starts_with(alternative) && Match(close + 1, n + alternative.size()))
                return true;
            start = end + 1;
        }
        return false;
    }

    std::string_view mPattern;
    std::string_view mName;
    uint8_t mFailed[(kOSCMaxDatagram + 1) * (kMaxName + 1)];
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
    return int32_t(uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | uint32_t(at[3]));
}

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
    return std::isfinite(time) ? time : kOSCImmediately;
}

// ---- parsing ----

bool TOSCPacket::Parse(const uint8_t* data, int size)
{
    mCount = 0;
    if (size <= 0 || size > kOSCMaxDatagram || size % 4 != 0 || !ParseElement(data, size, kOSCImmediately, false)) {
        mCount = 0;
        return false;
    }
    return true;
}

bool TOSCPacket::ParseElement(const uint8_t* data, int size, double time, bool nested)
{
    if (IsBundle(data, size))
        return ParseBundle(data, size, time, nested);
    const void* end = size > 0 && data[0] == '/' ? std::memchr(data, 0, size_t(size)) : nullptr;
    if (!end || mCount == kMaxMessages)
        return false;
    const int addressLength = int(static_cast<const uint8_t*>(end) - data);
    const int argumentsAt = PaddedLength(addressLength);
    if (argumentsAt > size)
        return false;
    mMessages[mCount++] = {std::string_view(reinterpret_cast<const char*>(data), size_t(addressLength)),
                           data + argumentsAt, size - argumentsAt, time};
    return true;
}

bool TOSCPacket::ParseBundle(const uint8_t* data, int size, double enclosing, bool nested)
{
    if (size < kBundleHeadBytes)
        return false;
    const double time = GetOSCTimeTag(data + 8);
    const int firstMessage = mCount;
    for (int at = kBundleHeadBytes; at < size;) {
        if (size - at < 4)
            return false;
        const int32_t length = GetOSCInt(data + at);
        at += 4;
        if (length <= 0 || length % 4 != 0 || length > size - at || !ParseElement(data + at, length, time, true))
            return false;
        at += length;
    }
    // A nested bundle may not move its messages before its container's time.
    if (nested && time < enclosing)
        mCount = firstMessage;
    return true;
}

// ---- address space ----

bool MatchOSCSegment(std::string_view pattern, std::string_view name)
{
    if (name.empty() || name.size() > TSegmentMatcher::kMaxName || pattern.size() > size_t(kOSCMaxDatagram))
        return false;
    if (pattern.find_first_of("*?[{") == std::string_view::npos)
        return pattern == name;
    TSegmentMatcher matcher(pattern, name);
    return matcher.Match(0, 0);
}

TOSCAddressSpace::TOSCAddressSpace() { mNodes.emplace_back(); }

int TOSCAddressSpace::AddNode(const char* name, int parent)
{
    TNode node;
    node.name = name;
    mNodes.push_back(std::move(node));
    const int index = int(mNodes.size()) - 1;
    mNodes[size_t(parent)].children.push_back(index);
    return index;
}

int TOSCAddressSpace::AddContainer(const char* name, int parent) { return AddNode(name, parent); }

void TOSCAddressSpace::AddMethod(const char* name, int container, TMethodFkt method, void* context, int tag)
{
    TNode& node = mNodes[size_t(AddNode(name, container))];
    node.method = method;
    node.context = context;
    node.tag = tag;
}

int TOSCAddressSpace::Dispatch(const TOSCMessage& message) const
{
    if (message.address.empty() || message.address[0] != '/')
        return 0;
    return Visit(kRoot, message.address.substr(1), message);
}

int TOSCAddressSpace::Visit(int node, std::string_view rest, const TOSCMessage& message) const
{
    const size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    int calls = 0;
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
    if (mOverflow || bytes > kCapacity - mSize) {
        mOverflow = true;
        return nullptr;
    }
    uint8_t* at = mBytes + mSize;
    std::memset(at, 0, size_t(bytes));
    mSize += bytes;
    return at;
}

void TOSCPacketBuilder::OpenBundle(double time)
{
    if (uint8_t* at = Take(kBundleHeadBytes)) {
        std::memcpy(at, kBundleHead, sizeof kBundleHead);
        PutOSCTimeTag(at + 8, time);
    }
    mInBundle = true;
}

void TOSCPacketBuilder::OpenMessage(std::string_view address)
{
    CloseMessage();
    if (mInBundle && Take(4))
        mSizeWord = mSize - 4;
    if (uint8_t* at = Take(PaddedLength(int(address.size()))))
        std::memcpy(at, address.data(), address.size());
}

void TOSCPacketBuilder::AddInt(int32_t value)
{
    if (uint8_t* at = Take(4))
        PutOSCInt(at, value);
}

void TOSCPacketBuilder::CloseMessage()
{
    if (mSizeWord >= 0 && !mOverflow)
        PutOSCInt(mBytes + mSizeWord, mSize - mSizeWord - 4);
    mSizeWord = -1;
}

void TOSCPacketBuilder::CloseBundle()
{
    CloseMessage();
    mInBundle = false;
}

} // namespace qv
