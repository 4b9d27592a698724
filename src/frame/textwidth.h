// The width a text takes in a font, for views that size themselves to a
// text before anything is drawn. UI thread only.
#pragma once

#include "base/str.h"

namespace qv {

class IFnt;

// In logical pixels; 0 without a font.
int TextWidth(IFnt* font, const TStr& text);

} // namespace qv
