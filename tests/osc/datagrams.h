// OSC datagrams written byte by byte, independent of the code under test.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace qv::test {

using TBytes = std::vector<uint8_t>;

inline void Append(TBytes& to, const TBytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

inline TBytes BigEndian(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// Text, a zero byte, zero padding to a multiple of four.
inline TBytes Padded(const std::string& text)
{
    TBytes bytes(text.begin(), text.end());
    bytes.resize((text.size() + 4) & ~size_t(3), 0);
    return bytes;
}

inline TBytes Message(const std::string& address, std::initializer_list<int32_t> values = {})
{
    TBytes bytes = Padded(address);
    for (int32_t v : values)
        Append(bytes, BigEndian(uint32_t(v)));
    return bytes;
}

// Low half of the double's bits first, each half most significant byte first.
inline TBytes TimeTag(double time)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &time, sizeof bits);
    TBytes bytes = BigEndian(uint32_t(bits));
    Append(bytes, BigEndian(uint32_t(bits >> 32)));
    return bytes;
}

inline TBytes Bundle(double time, std::initializer_list<TBytes> elements)
{
    TBytes bytes = Padded("#bundle");
    Append(bytes, TimeTag(time));
    for (const TBytes& element : elements) {
        Append(bytes, BigEndian(uint32_t(element.size())));
        Append(bytes, element);
    }
    return bytes;
}

} // namespace qv::test
