/*
 * Swaps the calling thread's locale for one shared "C" locale, made on first use, and puts the
 * previous one back.
 */
#include "base/clocale.h"

namespace qv {
namespace {

locale_t CLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

} // namespace

TCLocaleScope::TCLocaleScope() : mPrevious(uselocale(CLocale())) {}

TCLocaleScope::~TCLocaleScope()
{
    if (mPrevious)
        uselocale(mPrevious);
}

} // namespace qv
