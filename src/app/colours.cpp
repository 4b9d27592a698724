/*
 * Keeps eight colours in memory and, where one has a settings name, in the registry as well. Reads
 * go to the setting first and refresh the copy in memory, which answers when nothing is stored.
 */
#include "app/colours.h"

#include "base/settings.h"

#include <array>

namespace qv {

namespace {

struct TColourSetting {
    uint32_t fallback;
    const char* name; // null: kept nowhere, never set
    bool onlyWhenChanged;
};

constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

// Indexed by TAppearance, so the rows must stay in the enum's order; Rgb(225, 200, 135) gives
// 0x0087C8E1.
constexpr std::array<TColourSetting, 8> kColours = {{
    {Rgb(225, 200, 135), "Panel Color", true},
    {Rgb(0, 120, 235), "Indicator Color", true},
    {Rgb(40, 45, 50), nullptr, false},
    {Rgb(112, 190, 255), "Graph Line Color", false},
    {Rgb(20, 44, 148), "Graph Fill Color", false},
    {Rgb(0, 0, 255), "2D Min Color", false},
    {Rgb(255, 0, 0), "2D Max Color", false},
    {Rgb(48, 48, 48), "2D Default Color", false},
}};

// The -1 read for a missing value, as unsigned. Rgb leaves the top byte zero, so no colour it
// makes from byte values equals this.
constexpr uint32_t kMissing = 0xFFFFFFFFu;

std::array<uint32_t, 8> Defaults()
{
    std::array<uint32_t, 8> values{};
    for (size_t i = 0; i < kColours.size(); ++i)
        values[i] = kColours[i].fallback;
    return values;
}

std::array<uint32_t, 8>& Current()
{
    static std::array<uint32_t, 8> values = Defaults();
    return values;
}

} // namespace

uint32_t GetAppearanceColour(TAppearance which)
{
    auto i = size_t(which);
    if (const char* name = kColours[i].name) {
        auto stored = uint32_t(RegistryReadInt(MakeStr(name), -1));
        if (stored != kMissing)
            Current()[i] = stored;
    }
    return Current()[i];
}

bool SetAppearanceColour(TAppearance which, uint32_t colour)
{
    auto i = size_t(which);
    const TColourSetting& setting = kColours[i];
    // The comparison goes through the getter, so it is made against the setting as stored now, not
    // an older copy.
    if (!setting.name || (setting.onlyWhenChanged && GetAppearanceColour(which) == colour))
        return false;
    Current()[i] = colour;
    RegistryWriteInt(MakeStr(setting.name), int(colour));
    return true;
}

void ResetAppearanceColours() { Current() = Defaults(); }

} // namespace qv
