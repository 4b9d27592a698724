// The appearance colours new panels and instruments take: eight program-wide
// values as 0x00BBGGRR, each kept in a settings value of its name (the fixed
// colour has none). A getter reads its setting on every call, so a value
// changed from outside counts at the next request; a missing value, or -1,
// leaves the colour as it is. The panel and indicator colours are written
// only when they change; the others are written whenever they are set.
// UI thread only.
#pragma once

#include <cstdint>

namespace qv {

enum class TAppearance : int {
    Panel,
    Indicator,
    Fixed,
    GraphLine,
    GraphFill,
    Min2D,
    Max2D,
    Default2D,
};

uint32_t GetAppearanceColour(TAppearance which);
// Answers whether the colour was set (and written); the panels then need rebuilding.
bool SetAppearanceColour(TAppearance which, uint32_t colour);
// Back to the built-in values (start-up, tests).
void ResetAppearanceColours();

} // namespace qv
