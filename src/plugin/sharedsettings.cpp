/*
 * Converts shared values to and from three stored forms: text, integer and raw 32-bit words.
 * Loading falls back to the default when the stored form does not fit, then sets the value with no
 * changer named. Points and areas rely on loading and saving using the same word order.
 */
#include "plugin/sharedsettings.h"

#include "base/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qv::plugin {
namespace {

// A value of `count` 32-bit words, as binary bytes in the machine's order.
template <size_t kCount> bool ReadWords(const TStr& name, int32_t (&words)[kCount])
{
    std::string bytes;
    // The size must match exactly, 8 bytes for a point and 16 for an area; otherwise the caller
    // takes its default.
    if (!RegistryReadBinary(name, bytes) || bytes.size() != sizeof words)
        return false;
    std::memcpy(words, bytes.data(), sizeof words);
    return true;
}

template <size_t kCount> void WriteWords(const TStr& name, const int32_t (&words)[kCount])
{
    // The explicit length keeps zero bytes, which would end a C string early.
    RegistryWriteBinary(name, std::string(reinterpret_cast<const char*>(words), sizeof words));
}

constexpr const char* kProgramTitle = "Quorvel 3.0";

} // namespace

TOpenSettings::TOpenSettings() { RegistryOpen(MakeStr(kProgramTitle)); }

TOpenSettings::~TOpenSettings() { RegistryClose(); }

void Load(TSharedStr& value, const TStr& defaultValue) { value.Set(RegistryReadStr(value.Name(), defaultValue), nullptr); }

void Load(TSharedCnt& value, int32_t defaultValue) { value.Set(RegistryReadInt(value.Name(), defaultValue), nullptr); }

void Load(TSharedPnt& value, const TPoint& defaultValue)
{
    int32_t words[2];
    value.Set(ReadWords(value.Name(), words) ? TPoint{words[0], words[1]} : defaultValue, nullptr);
}

void Load(TSharedArea& value, const TRect& defaultValue)
{
    int32_t words[4];
    value.Set(ReadWords(value.Name(), words) ? TRect{words[0], words[1], words[2], words[3]} : defaultValue, nullptr);
}

void Load(TSharedBoolean& value, int defaultValue)
{
    // Any nonzero number, the default included, becomes 1.
    value.Set(RegistryReadInt(value.Name(), defaultValue) != 0 ? 1 : 0, nullptr);
}

void Load(TSharedReal& value, float defaultValue)
{
    const TStr text = RegistryReadStr(value.Name(), TStr());
    char* end = nullptr;
    const float read = text.IsEmpty() ? defaultValue : std::strtof(text.CStr(), &end);
    // With empty text end stays null, so the default is taken. The number must also fill the whole
    // text and lie in the value's range: "0.5x" gives the default.
    value.Set(end && *end == 0 && value.InRange(read) ? read : defaultValue, nullptr);
}

void Save(const TReadStr& value) { RegistryWriteStr(value.Name(), value.Get()); }

void Save(const TReadCnt& value) { RegistryWriteInt(value.Name(), value.Get()); }

void Save(const TReadPnt& value)
{
    const TPoint point = value.Get();
    WriteWords(value.Name(), {point.x, point.y});
}

void Save(const TReadArea& value)
{
    const TRect area = value.Get();
    WriteWords(value.Name(), {area.left, area.top, area.right, area.bottom});
}

void Save(const TReadBoolean& value) { RegistryWriteInt(value.Name(), value.Get()); }

void Save(const TReadReal& value)
{
    char text[32];
    // Nine significant digits bring a finite float back exactly: 0.1f is written as 0.100000001,
    // which reads as the same float.
    std::snprintf(text, sizeof text, "%.9g", double(value.Get()));
    RegistryWriteStr(value.Name(), MakeStr(text));
}

} // namespace qv::plugin
