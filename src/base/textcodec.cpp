#include "base/textcodec.h"

#include <array>
#include <cstdint>
#include <optional>

namespace qv {
namespace {

// Code points of the bytes 0x80..0x9F in Windows-1252; the five bytes without
// a character keep their C1 control code so that every byte round-trips.
constexpr std::array<char32_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Code points of the bytes 0x80..0xFF in Mac Roman.
constexpr std::array<char32_t, 128> kMacRomanHigh = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

char32_t ByteToCodePoint(unsigned char b, TByteCharset charset)
{
    if (b < 0x80)
        return b;
    if (charset == TByteCharset::MacRoman)
        return kMacRomanHigh[b - 0x80];
    return b < 0xA0 ? kWindows1252High[b - 0x80] : char32_t(b);
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// A byte that is not UTF-8 travels as this code point plus the byte: a lone
// low surrogate, which UTF-8 text never holds.
constexpr char32_t kEscapedByte = 0xDC00;

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool IsEscapedByte(char32_t c) { return c >= kEscapedByte + 0x80 && c <= kEscapedByte + 0xFF; }

// Decodes the UTF-8 sequence at text[i], advancing i; nothing when the bytes
// there are not a well-formed, shortest-form sequence. Surrogates are
// answered as they are: each caller decides on them.
std::optional<char32_t> NextUtf8(std::string_view text, size_t& i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    const int extra = lead < 0x80 ? 0
                    : lead >= 0xC2 && lead < 0xE0 ? 1
                    : lead >= 0xE0 && lead < 0xF0 ? 2
                    : lead >= 0xF0 && lead <= 0xF4 ? 3
                    : -1;
    if (extra < 0 || i + extra >= text.size())
        return std::nullopt;
    char32_t c = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80)
            return std::nullopt;
        c = (c << 6) | (b & 0x3F);
    }
    constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[extra] || c > 0x10FFFF)
        return std::nullopt;
    i += extra + 1;
    return c;
}

// The text of stored bytes that are UTF-8, escaped bytes put back, when
// they hold anything beyond ASCII; nothing otherwise.
std::optional<std::string> FromStoredUtf8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    bool nonAscii = false;
    for (size_t i = 0; i < bytes.size();) {
        const size_t start = i;
        const auto c = NextUtf8(bytes, i);
        if (!c || (IsSurrogate(*c) && !IsEscapedByte(*c)))
            return std::nullopt;
        nonAscii = nonAscii || *c >= 0x80;
        if (IsEscapedByte(*c))
            text += char(*c - kEscapedByte);
        else
            text.append(bytes.substr(start, i - start));
    }
    if (!nonAscii)
        return std::nullopt;
    return text;
}

} // namespace

std::string DecodeFileText(std::string_view bytes, TByteCharset charset)
{
    if (auto text = FromStoredUtf8(bytes))
        return *text;
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char b : bytes)
        AppendUtf8(out, ByteToCodePoint(b, charset));
    return out;
}

std::string EncodeFileText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        const auto c = NextUtf8(text, i);
        if (c && !IsSurrogate(*c)) {
            out.append(text.substr(start, i - start));
        } else {
            i = start + 1;
            AppendUtf8(out, kEscapedByte + static_cast<unsigned char>(text[start]));
        }
    }
    return out;
}

} // namespace qv
