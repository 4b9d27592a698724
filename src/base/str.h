// TStr, the one string type of the system: names, messages, paths, settings
// values and labels all travel as TStr, passed and returned by value. The text
// is UTF-8 and is never converted here; case changes touch ASCII letters only,
// so multi-byte characters pass through intact. Beside the class sit the free
// text functions: formatting, note names, the display form of numbers, line and
// word splitting, and search-and-replace. Numbers are always formatted and
// parsed in the "C" locale.
//
// When memory runs out, an allocating operation shows "Out of Memory !!!",
// leaves the string empty and passes the failure on as a raised error
// (RethrowError), unlike object factories, which answer null.
#pragma once

#include <cstdarg>
#include <string>

namespace qv {

class TStr {
public:
    // Mid's count that stands for "the whole rest of the text".
    static constexpr int kRest = 0x3fffffff;

    TStr() = default;
    TStr(const TStr& other);
    TStr(TStr&& other) noexcept = default;
    // The text of a string-table entry; a missing entry gives the empty string.
    explicit TStr(int id);
    ~TStr() = default;

    TStr& operator=(const TStr& other);
    TStr& operator=(TStr&& other) noexcept = default;
    TStr& operator=(const char* text);
    // Raw setter: size counts the terminating NUL. Without a text the string
    // holds size - 1 NUL characters. Shows nothing on failure itself.
    void Assign(const char* text, int size);
    // Loads a string-table entry (empty when missing); always answers true.
    bool LoadResString(int id);

    const char* CStr() const { return mText.c_str(); }
    int Length() const { return int(mText.size()); }
    bool IsEmpty() const { return mText.empty(); }
    const std::string& Std() const { return mText; }

    bool Equal(const TStr& other) const { return mText == other.mText; }
    bool Differs(const TStr& other) const { return !Equal(other); }
    // Bytes compared as unsigned values; a proper prefix sorts first.
    bool Less(const TStr& other) const { return mText < other.mText; }
    bool operator==(const TStr& other) const { return Equal(other); }

    void Append(const TStr& other);
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Display form of a number: mode 4 fixed point, any other mode general.
    void SetNumber(float value, int mode);

    int Find(const TStr& pattern) const;
    // Index of the first (first = true) or last occurrence; -1 when none.
    int FindChar(char c, bool first) const;
    TStr Mid(int start, int count) const;
    // Removes and answers the first line, broken at the last blank within
    // width characters when width > 0 and the line is longer.
    TStr TakeLine(int width);
    // Removes and answers the first word together with its blank or newline.
    TStr TakeWord();

    void MakeLower();
    TStr Lower() const;
    void Remove(char c);
    // Answers the length.
    int Replace(char oldChar, char newChar);
    void Pad(int width, char fill, bool front);
    void Clear() { mText.clear(); }

    // Read a number at the start of the text into out (0 when there is none)
    // and answer the text that follows it.
    TStr ParseUInt(unsigned& out) const;
    TStr ParseFloat(float& out) const;

private:
    explicit TStr(std::string text) : mText(std::move(text)) {}
    template <typename F> void Allocating(F&& change);

    std::string mText;
};

TStr MakeStr(const char* text);
TStr operator+(const TStr& a, const TStr& b);
TStr FormatStr(const char* format, ...) __attribute__((format(printf, 1, 2)));
TStr VFormatStr(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
// "C3" for note 60: name and octave, note / 12 - 2.
TStr NoteName(int note);
// Replaces every occurrence of pattern (not empty); inserted text is never
// scanned again.
void ReplaceAll(TStr& text, TStr pattern, TStr replacement);

} // namespace qv
