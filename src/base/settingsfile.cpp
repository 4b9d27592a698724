/*
 * Keeps named, typed values in a map and mirrors that map to a tab-separated text file. The
 * constructor reads the file whole and hands it to Parse, which splits each line and rebuilds its
 * value with Unescape and ParseValue. Write and Delete change the map first and then call Save,
 * which turns the whole map back into text with Format and replaces the file. Escape and Unescape,
 * like FormatValue and ParseValue, are inverse pairs, so a change to one side needs the same
 * change on the other. Find, Write, Delete and SaveAgain take mLock; Save relies on its caller
 * holding it.
 */
#include "base/settingsfile.h"

#include "base/file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

// A settings file is a few kilobytes; anything far larger is not one.
constexpr std::uintmax_t kMaxFileBytes = 4 << 20;

constexpr char kHexDigits[] = "0123456789abcdef";

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// These words are part of the file format, and KindFromName matches against them, so a changed
// word makes lines already on disk count as damaged.
const char* KindName(TSettingKind kind)
{
    switch (kind) {
    case TSettingKind::Dword:
        return "dword";
    case TSettingKind::String:
        return "string";
    case TSettingKind::Binary:
        return "binary";
    }
    return "binary";
}

std::optional<TSettingKind> KindFromName(std::string_view name)
{
    for (TSettingKind kind : {TSettingKind::Dword, TSettingKind::String, TSettingKind::Binary})
        if (name == KindName(kind))
            return kind;
    return std::nullopt;
}

void AppendHexByte(std::string& out, unsigned char byte)
{
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 15];
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = LowerAscii(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Needs at least two characters, which both callers check first; "1f" gives 1 * 16 + 15 = 31.
std::optional<unsigned char> ParseHexByte(std::string_view two)
{
    int high = HexDigitValue(two[0]);
    int low = HexDigitValue(two[1]);
    if (high < 0 || low < 0)
        return std::nullopt;
    return static_cast<unsigned char>(high * 16 + low);
}

// Control characters and the separators are escaped, so that every value
// stays on its own line and every field between its two tabs.
std::string Escape(std::string_view text)
{
    std::string out;
    for (char c : text) {
        // Unsigned, because where char is signed a byte from 0x80 up would be negative, pass the
        // test below 0x20 and be escaped; this way UTF-8 text stays readable in the file.
        auto byte = static_cast<unsigned char>(c);
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            AppendHexByte(out, byte);
        } else
            out += c;
    }
    return out;
}

// Strict on purpose: a lone backslash at the end, an unknown letter or a bad hex pair gives
// nothing, and Parse then counts the line as damaged instead of keeping an altered text.
std::optional<std::string> Unescape(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\':
            out += '\\';
            break;
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 'x': {
            // Here i stands on the 'x', so it and two digits must remain: for a backslash followed
            // by "x1f", size 4 minus i = 1 is 3, which is just enough.
            if (text.size() - i < 3)
                return std::nullopt;
            auto byte = ParseHexByte(text.substr(i + 1, 2));
            if (!byte)
                return std::nullopt;
            out += char(*byte);
            // Leaves i on the second digit; the loop's own increment then steps past it.
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

// The lowest byte comes first whatever the machine's byte order, so 2C 01 00 00 gives 0x12C = 300.
// The caller must pass at least 4 bytes.
uint32_t DwordFromBytes(std::string_view bytes)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

std::string FormatValue(const TSettingValue& value)
{
    const std::string& bytes = value.Bytes();
    switch (value.Kind()) {
    case TSettingKind::Dword:
        return std::to_string(int32_t(DwordFromBytes(bytes)));
    case TSettingKind::String:
        // Leaves out the closing NUL, which ParseValue gets back through TSettingValue::String.
        // That factory always adds one, so size() - 1 cannot wrap below zero.
        return Escape(std::string_view(bytes).substr(0, bytes.size() - 1));
    case TSettingKind::Binary:
        break;
    }
    std::string hex;
    for (char c : bytes)
        AppendHexByte(hex, static_cast<unsigned char>(c));
    return hex;
}

std::optional<TSettingValue> ParseValue(TSettingKind kind, std::string_view field)
{
    switch (kind) {
    case TSettingKind::Dword: {
        // Parsed in 64 bits so that both signed and unsigned spellings fit: -1 and 4294967295 end
        // as the same four bytes. The end check refuses trailing characters, as in "12x".
        int64_t number = 0;
        auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), number);
        if (error != std::errc() || end != field.data() + field.size() || number < INT32_MIN ||
            number > int64_t(UINT32_MAX))
            return std::nullopt;
        return TSettingValue::Dword(uint32_t(number));
    }
    case TSettingKind::String: {
        auto text = Unescape(field);
        if (!text)
            return std::nullopt;
        return TSettingValue::String(*text);
    }
    case TSettingKind::Binary: {
        // An empty field passes and gives a binary value of no bytes.
        if (field.size() % 2 != 0)
            return std::nullopt;
        std::string bytes;
        for (size_t i = 0; i < field.size(); i += 2) {
            auto byte = ParseHexByte(field.substr(i, 2));
            if (!byte)
                return std::nullopt;
            bytes += char(*byte);
        }
        return TSettingValue::Binary(std::move(bytes));
    }
    }
    return std::nullopt;
}

// Sets missing only when the file does not exist; any other failure gives nothing with missing
// false, which the constructor treats as damage.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file, bool& missing)
{
    missing = false;
    int fd = OpenRegularFile(file.c_str(), O_RDONLY);
    if (fd < 0) {
        missing = errno == ENOENT;
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // A failed read stops at the first test, so a negative n is never converted to a huge
        // size. The size is checked before appending, so text never grows past the limit.
        if (n <= 0 || text.size() + size_t(n) > kMaxFileBytes) {
            close(fd);
            if (n == 0)
                return text;
            return std::nullopt;
        }
        text.append(buffer, size_t(n));
    }
}

// Creates the missing folders of a path, private to the user like the rest
// of a configuration folder.
void MakeFolders(const std::filesystem::path& folder)
{
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        // The result is ignored because folders that already exist fail here as a matter of
        // course.
        mkdir(partial.c_str(), 0700);
    }
}

bool WriteAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so one is supplied; otherwise the caller could
            // take a stale 0 for success.
            if (n == 0)
                errno = EIO;
            return false;
        }
        text.remove_prefix(size_t(n));
    }
    return true;
}

// The file is replaced whole, as every save is (base/file.h); a link at it
// is followed. Answers 0 or the errno of the failure.
int ReplaceFileAtomically(const std::filesystem::path& file, std::string_view text)
{
    MakeFolders(file.parent_path());
    TReplacementFile replacement;
    int fd = replacement.Create(MakeStr(file.c_str()), 0600);
    if (fd < 0)
        return errno;
    // The data must reach the disk before Commit puts it in place, or a crash could leave the new
    // name on incomplete contents. errno is saved here because close may overwrite it.
    int error = WriteAll(fd, text) && fsync(fd) == 0 ? 0 : errno;
    if (close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    return error != 0 ? error : replacement.Commit();
}

} // namespace

TSettingValue TSettingValue::Dword(uint32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xFF);
    return {TSettingKind::Dword, std::move(bytes)};
}

TSettingValue TSettingValue::String(std::string_view text) { return {TSettingKind::String, std::string(text) + '\0'}; }

TSettingValue TSettingValue::Binary(std::string bytes) { return {TSettingKind::Binary, std::move(bytes)}; }

// Only the byte count matters: the text "abc" with its NUL also has 4 bytes and reads as
// 0x00636261.
std::optional<int32_t> TSettingValue::AsInt() const
{
    if (mBytes.size() != 4)
        return std::nullopt;
    return int32_t(DwordFromBytes(mBytes));
}

std::optional<std::string> TSettingValue::AsText(size_t maxBytes) const
{
    if (mBytes.size() > maxBytes)
        return std::nullopt;
    // c_str() is always terminated, so binary bytes without a NUL of their own are read no further
    // than their end.
    return std::string(mBytes.c_str());
}

// Lookup and ordering share this folding, so "Volume" and "volume" are one key. Only A to Z are
// folded, independent of the locale.
bool TSettingsFile::TNameLess::operator()(std::string_view a, std::string_view b) const
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return LowerAscii(x) < LowerAscii(y); });
}

TSettingsFile::TSettingsFile(std::filesystem::path file)
    : mFile(std::move(file))
{
    bool missing = false;
    auto text = ReadWholeFile(mFile, missing);
    if (missing) {
        mLoadResult = TLoadResult::Missing;
        return;
    }
    if (!text) {
        // Counting an unreadable file as damaged makes Save copy it aside before replacing it.
        mLoadResult = TLoadResult::Damaged;
        return;
    }
    TParsed parsed = Parse(*text);
    mValues = std::move(parsed.values);
    mLoadResult = parsed.damagedLines > 0 ? TLoadResult::Damaged : TLoadResult::Loaded;
}

std::filesystem::path TSettingsFile::BackupPath() const
{
    std::filesystem::path backup = mFile;
    return backup += ".bak";
}

// Answers a copy made under the lock, so it stays valid when another thread then replaces or
// deletes the value.
std::optional<TSettingValue> TSettingsFile::Find(std::string_view name) const
{
    std::lock_guard lock(mLock);
    auto it = mValues.find(name);
    if (it == mValues.end())
        return std::nullopt;
    return it->second;
}

bool TSettingsFile::Write(std::string_view name, TSettingValue value)
{
    std::lock_guard lock(mLock);
    auto it = mValues.find(name);
    if (it != mValues.end())
        it->second = std::move(value);
    else
        mValues.emplace(std::string(name), std::move(value));
    // Still under mLock, so a Find on another thread waits until the file has been written.
    return Save();
}

// False means either that there was no such name, in which case the file is not touched, or that
// the save failed; the value is then gone from memory all the same.
bool TSettingsFile::Delete(std::string_view name)
{
    std::lock_guard lock(mLock);
    auto it = mValues.find(name);
    if (it == mValues.end())
        return false;
    mValues.erase(it);
    return Save();
}

// Call with mLock held; it must not lock again, since std::mutex is not recursive.
bool TSettingsFile::Save()
{
    if (mLoadResult == TLoadResult::Damaged && !mKeptAside) {
        std::error_code error;
        std::filesystem::copy_file(mFile, BackupPath(), std::filesystem::copy_options::overwrite_existing, error);
        if (error) {
            mSaveError = error.value(); // the lines it could not read would be lost
            return false;
        }
        // Set only after a successful copy. Without it the next save would overwrite the backup
        // with the already rewritten file, as mLoadResult stays Damaged.
        mKeptAside = true;
    }
    mSaveError = ReplaceFileAtomically(mFile, Format(mValues));
    return mSaveError == 0;
}

bool TSettingsFile::SaveAgain()
{
    std::lock_guard lock(mLock);
    return mSaveError == 0 || Save();
}

std::string TSettingsFile::Format(const TValues& values)
{
    std::string text = "# Quorvel settings: kind, name and value on each line, separated by tabs\n";
    for (const auto& [name, value] : values) {
        text += KindName(value.Kind());
        text += '\t';
        text += Escape(name);
        text += '\t';
        text += FormatValue(value);
        text += '\n';
    }
    return text;
}

TSettingsFile::TParsed TSettingsFile::Parse(std::string_view text)
{
    TParsed parsed;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is taken whole, and emptying text then ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Escape writes a carriage return inside a value as a backslash and 'r', so a raw one at
        // the end belongs to the line ending.
        if (!line.empty() && line.back() == '\r') // edited on another system
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;

        // Each step passes on "nothing" once an earlier one failed, so a missing tab, unknown
        // kind, bad name or bad value all end in the single test below and count once per line.
        size_t tab1 = line.find('\t');
        size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
        auto kind = tab2 == std::string_view::npos ? std::nullopt : KindFromName(line.substr(0, tab1));
        auto name = kind ? Unescape(line.substr(tab1 + 1, tab2 - tab1 - 1)) : std::nullopt;
        auto value = name ? ParseValue(*kind, line.substr(tab2 + 1)) : std::nullopt;
        // When a name occurs twice, even in different case, the later line's value wins.
        if (value)
            parsed.values.insert_or_assign(std::move(*name), std::move(*value));
        else
            ++parsed.damagedLines;
    }
    return parsed;
}

} // namespace qv
