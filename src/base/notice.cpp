/*
 * Writes each notice to the error output, then passes it to the display held in an atomic pointer.
 */
#include "base/notice.h"

#include <atomic>
#include <cstdio>

namespace qv {
namespace {

std::atomic<TNoticeDisplay> gDisplay{nullptr};

} // namespace

void ShowNotice(const TStr& text)
{
    std::fprintf(stderr, "Quorvel: %s\n", text.CStr());
    if (TNoticeDisplay display = gDisplay.load())
        display(text);
}

void SetNoticeDisplay(TNoticeDisplay display) { gDisplay.store(display); }

} // namespace qv
