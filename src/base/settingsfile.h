// The settings file behind the settings store: named values of three kinds,
// kept in memory and written through on every change. The file is text, one
// value per line, "kind<TAB>name<TAB>value", with the kinds "dword" (a decimal
// number), "string" (the text, with backslash escapes for control characters)
// and "binary" (hexadecimal bytes); lines starting with '#' are comments.
// Every write replaces the whole file atomically (a temporary file in the same
// folder, flushed, then renamed over the old one, as every save does:
// base/file.h), so a crash leaves either the old file or the new one; a file
// that is a symbolic link stays one, and the file it names is replaced. A
// write that fails keeps every value in memory, and the next write that
// succeeds saves them all. A damaged line is skipped and every other
// line kept; a file with damaged lines, or one that cannot be read at all, is
// copied aside to "<file>.bak" before it is first rewritten, and is not
// rewritten while that copy cannot be made.
//
// Like the registry, names compare without regard to ASCII case, and a value
// is kept as its kind and its bytes: a string's bytes end with a NUL, so a
// text of n characters takes n + 1 bytes; readers look at the byte count, not
// the kind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

enum class TSettingKind { Dword, String, Binary };

// A value's kind and bytes; made only through the three factories, so that
// a dword always has 4 bytes and a string always ends with its NUL.
class TSettingValue {
public:
    static TSettingValue Dword(uint32_t value);
    static TSettingValue String(std::string_view text);
    static TSettingValue Binary(std::string bytes);

    TSettingKind Kind() const { return mKind; }
    const std::string& Bytes() const { return mBytes; }
    // Reads as the registry does them, whatever the kind: any 4-byte value
    // reads as an integer, any value of up to maxBytes bytes as text (up to
    // its first NUL).
    std::optional<int32_t> AsInt() const;
    std::optional<std::string> AsText(size_t maxBytes) const;

private:
    TSettingValue(TSettingKind kind, std::string bytes)
        : mKind(kind)
        , mBytes(std::move(bytes))
    {
    }

    TSettingKind mKind;
    std::string mBytes;
};

class TSettingsFile {
public:
    enum class TLoadResult { Loaded, Missing, Damaged };

    // Reads the file; a missing file gives an empty store, a damaged one
    // the values of its sound lines, an unreadable one an empty store.
    explicit TSettingsFile(std::filesystem::path file);

    TLoadResult LoadResult() const { return mLoadResult; }
    const std::filesystem::path& Path() const { return mFile; }
    // Where a damaged file is kept before its first rewrite.
    std::filesystem::path BackupPath() const;

    std::optional<TSettingValue> Find(std::string_view name) const;
    // Stores the value and rewrites the file; false when the file could not
    // be written (the value is kept in memory all the same).
    bool Write(std::string_view name, TSettingValue value);
    bool Delete(std::string_view name);
    // The errno of the last write that failed, 0 once the file holds every
    // value again.
    int SaveError() const { return mSaveError; }
    // Writes the file again when the last write failed; true when it holds
    // every value.
    bool SaveAgain();

    // The text form of a set of values, and back: the values of the lines
    // that parse, and how many did not.
    struct TNameLess {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    using TValues = std::map<std::string, TSettingValue, TNameLess>;
    struct TParsed {
        TValues values;
        int damagedLines = 0;
    };
    static std::string Format(const TValues& values);
    static TParsed Parse(std::string_view text);

private:
    bool Save();

    std::filesystem::path mFile;
    TLoadResult mLoadResult = TLoadResult::Missing;
    bool mKeptAside = false; // the damaged file is in BackupPath()
    int mSaveError = 0;
    mutable std::mutex mLock; // a device or socket thread may read a setting while the UI thread writes
    TValues mValues;
};

} // namespace qv
