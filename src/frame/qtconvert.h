// What the window side's files share in talking to Qt: the program's text and
// rectangles as Qt's, and the test of an id against the range of its kind.
// UI thread.
#pragma once

#include "base/geometry.h"
#include "base/str.h"

#include <QtCore/QRect>
#include <QtCore/QString>

namespace qv {

inline QString ToQString(const TStr& text) { return QString::fromUtf8(text.CStr()); }

inline QRect ToQRect(const TRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

// Whether a command or control id lies in [low, high].
inline bool InRange(int id, int low, int high) { return low <= id && id <= high; }

} // namespace qv
