/*
 * Wraps std::string so that copying, appending and padding go through Allocating, which handles
 * exhausted memory in one place. Formatted text is produced by VFormatStr, on which Format,
 * FormatStr, SetNumber and NoteName build. TakeLine and TakeWord cut the front off with Mid and
 * move the remainder back into the string, so repeated calls consume it. Positions, widths and
 * lengths are counted in bytes, not characters.
 */
#include "base/str.h"

#include "base/clocale.h"
#include "base/message.h"
#include "base/stringtable.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qv {

// Runs an allocating change; when memory runs out the string is left empty,
// the user is told, and the failure passes on.
template <typename F> void TStr::Allocating(F&& change)
{
    try {
        change();
    } catch (const std::bad_alloc&) {
        // Swapping with a temporary gives the buffer back, which clear() would keep, before the
        // message is shown.
        std::string().swap(mText);
        ShowOutOfMemory();
        RethrowError();
    }
}

TStr::TStr(const TStr& other)
{
    Allocating([&] { mText = other.mText; });
}

TStr::TStr(int id) { LoadResString(id); }

TStr& TStr::operator=(const TStr& other)
{
    if (this != &other)
        Allocating([&] { mText = other.mText; });
    return *this;
}

TStr& TStr::operator=(const char* text)
{
    // The text must not be null, since std::string cannot be assigned from a null pointer.
    // LoadResString substitutes "" for that reason.
    Allocating([&] { mText = text; });
    return *this;
}

void TStr::Assign(const char* text, int size)
{
    // A size of 6 with "Hello" stores 5 bytes, while 0 or a negative size stores none. The bytes
    // are counted, not searched for a NUL, so embedded NULs survive.
    const size_t length = size > 0 ? size_t(size - 1) : 0;
    if (text)
        mText.assign(text, length);
    else
        mText.assign(length, '\0');
}

bool TStr::LoadResString(int id)
{
    const char* text = FindResString(id);
    *this = text ? text : "";
    return true;
}

void TStr::Append(const TStr& other)
{
    Allocating([&] { mText += other.mText; });
}

TStr VFormatStr(const char* format, va_list args)
{
    // Texts that outgrow the working buffer are formatted again at full size.
    char buffer[4096];
    va_list again;
    // The first vsnprintf uses up args, so the copy for a possible second pass must be taken
    // before it.
    va_copy(again, args);
    TStr result;
    {
        TCLocaleScope cLocale;
        // Answers the length the whole text needs, without the NUL, even when it was cut. A length
        // of 4095 still fits the buffer, while 4096 takes the second pass.
        const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
        if (length < 0) {
            // Only an invalid format gets here; nothing sensible can be shown.
        } else if (size_t(length) < sizeof buffer) {
            result.Assign(buffer, length + 1);
        } else {
            std::string big(size_t(length) + 1, '\0');
            std::vsnprintf(big.data(), big.size(), format, again);
            result.Assign(big.data(), length + 1);
        }
    }
    va_end(again);
    return result;
}

TStr FormatStr(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    TStr result = VFormatStr(format, args);
    va_end(args);
    return result;
}

void TStr::Format(const char* format, ...)
{
    va_list args;
    // The new text is complete before it replaces the old one, so the arguments may point into
    // this string's own text.
    va_start(args, format);
    *this = VFormatStr(format, args);
    va_end(args);
}

namespace {

// The printf format or literal result of the display form of x.
const char* NumberForm(double x, int mode)
{
    // The ranges nest, so the order of the tests matters and the first match wins. In mode 4,
    // 12000 gives ">>", 5 gives "5.000" and 123.456 gives "123.46".
    if (mode == 4) {
        if (x >= 9999.9) return ">>";
        if (x <= -9999.9) return "<<";
        if (x > -0.001 && x < 0.001) return "0";
        if (x > -10 && x < 10) return "%1.3f";
        return "%2.2f";
    }
    // Smaller magnitudes get fewer significant digits: 1234.5678 becomes "1234.6" and 0.00456
    // becomes "0.0046". Values below 0.0001, where %g would switch to an exponent, have already
    // become "0".
    if (x >= 99999.9) return ">>";
    if (x <= -99999.9) return "<<";
    if (x > -0.0001 && x < 0.0001) return "0";
    if (x > -0.001 && x < 0.001) return "%3.1g";
    if (x > -0.01 && x < 0.01) return "%3.2g";
    if (x > -0.1 && x < 0.1) return "%3.3g";
    if (x > -1 && x < 1) return "%3.4g";
    return "%3.5g";
}

} // namespace

void TStr::SetNumber(float value, int mode)
{
    const double x = value;
    // Must come before NumberForm: NaN fails all its comparisons and would reach the last format,
    // and infinity would show as ">>".
    if (!std::isfinite(x)) {
        *this = "naN";
        return;
    }
    const char* form = NumberForm(x, mode);
    if (form[0] != '%') {
        *this = form;
        return;
    }
    *this = FormatStr(form, x);
    // The minimum width of 3 pads short results with blanks: 5 comes out as "  5" and is stored as
    // "5".
    Remove(' ');
}

TStr NoteName(int note)
{
    static const char* const kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // The double remainder keeps the index within 0..11 for negative notes too. Note 61 has index
    // 1 and octave 61 / 12 - 2 = 3, giving "C#3".
    return FormatStr("%s%d", kNames[((note % 12) + 12) % 12], note / 12 - 2);
}

int TStr::Find(const TStr& pattern) const
{
    const size_t at = mText.find(pattern.mText);
    return at == std::string::npos ? -1 : int(at);
}

int TStr::FindChar(char c, bool first) const
{
    const size_t at = first ? mText.find(c) : mText.rfind(c);
    return at == std::string::npos ? -1 : int(at);
}

TStr TStr::Mid(int start, int count) const
{
    // The count is clipped to what is left, which is how kRest works. A start at or past the end
    // gives the empty string, but a negative start is not allowed.
    const int available = Length() - start;
    const int n = std::min(count, available);
    TStr result;
    if (n > 0)
        result.Allocating([&] { result.mText.assign(mText, size_t(start), size_t(n)); });
    return result;
}

TStr TStr::TakeLine(int width)
{
    // Text that is not empty loses at least one byte per call, so a loop that runs until the
    // string is empty ends. With width 9, "one two three" gives "one two" and leaves "three"; with
    // width 2 there is no blank to break at, so it gives "on" and leaves "e two three".
    int end = FindChar('\n', true);
    if (end < 0)
        end = Length();
    int restStart = end + 1;
    if (width > 0 && width < end) {
        const size_t blank = mText.rfind(' ', size_t(width - 1));
        if (blank == std::string::npos) {
            end = width;
            restStart = width;
        } else {
            end = int(blank);
            restStart = end + 1;
        }
    }
    TStr line = Mid(0, end);
    *this = Mid(restStart, kRest);
    return line;
}

TStr TStr::TakeWord()
{
    if (IsEmpty())
        return TStr();
    int blank = FindChar(' ', true);
    int newline = FindChar('\n', true);
    if (blank < 0)
        blank = Length() - 1;
    if (newline < 0)
        newline = Length() - 1;
    // A missing separator was set to the last index, so adding 1 takes the whole text. "go on"
    // gives "go " and then "on".
    const int n = std::min(blank, newline) + 1;
    TStr word = Mid(0, n);
    *this = Mid(n, kRest);
    return word;
}

void TStr::MakeLower()
{
    for (char& c : mText)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
}

TStr TStr::Lower() const
{
    TStr copy(*this);
    copy.MakeLower();
    return copy;
}

void TStr::Remove(char c) { std::erase(mText, c); }

int TStr::Replace(char oldChar, char newChar)
{
    std::replace(mText.begin(), mText.end(), oldChar, newChar);
    return Length();
}

void TStr::Pad(int width, char fill, bool front)
{
    if (Length() >= width)
        return;
    // Text that is already wide enough is never cut. Padding "42" to width 5 with '0' in front
    // gives "00042".
    const size_t missing = size_t(width - Length());
    Allocating([&] { mText.insert(front ? 0 : mText.size(), missing, fill); });
}

TStr TStr::ParseUInt(unsigned& out) const
{
    char* end = nullptr;
    // "42 Hz" gives 42 and answers " Hz". Without digits, end stays at the start, so out becomes 0
    // and the whole text is answered.
    const unsigned long value = std::strtoul(CStr(), &end, 10);
    // unsigned long is wider than 32 bits here: saturate as a 32-bit one would.
    out = value > UINT_MAX ? UINT_MAX : unsigned(value);
    return Mid(int(end - CStr()), kRest);
}

TStr TStr::ParseFloat(float& out) const
{
    char* end = nullptr;
    {
        TCLocaleScope cLocale;
        out = std::strtof(CStr(), &end);
    }
    if (end == CStr())
        out = 0;
    return Mid(int(end - CStr()), kRest);
}

TStr MakeStr(const char* text)
{
    TStr result;
    result = text;
    return result;
}

TStr operator+(const TStr& a, const TStr& b)
{
    TStr result(a);
    result.Append(b);
    return result;
}

// Pattern and replacement are taken by value, so a caller may pass text itself as either one.
void ReplaceAll(TStr& text, TStr pattern, TStr replacement)
{
    // Walks forward past each replacement, so inserted text is never scanned.
    const std::string& from = pattern.Std();
    if (from.empty())
        return;
    std::string result;
    const std::string& source = text.Std();
    size_t done = 0;
    for (size_t hit = source.find(from); hit != std::string::npos; hit = source.find(from, done)) {
        result.append(source, done, hit - done);
        result += replacement.Std();
        done = hit + from.size();
    }
    // A hit moves done past a pattern of at least one byte, so 0 means there was none and the text
    // stays untouched.
    if (done == 0)
        return;
    result.append(source, done, std::string::npos);
    text.Assign(result.c_str(), int(result.size()) + 1);
}

} // namespace qv
