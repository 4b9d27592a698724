#include "app/headless.h"

#include <cstdio>

namespace qv {

TButton THeadlessMessages::Show(const TStr& text, const TStr& caption, int kind)
{
    // Marked as a box: a notice is a plain line of its own.
    std::fprintf(stderr, "%s (box): %s\n", caption.CStr(), text.CStr());
    switch (kind) {
    case kBoxYesNo:
    case kBoxYesNoCancel: return TButton::No;
    case kBoxOkCancel:
    case kBoxRetryCancel: return TButton::Cancel;
    default: return TButton::Ok;
    }
}

} // namespace qv
