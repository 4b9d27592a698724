// Numbers are written and read in the "C" locale whatever the process locale
// says (the window toolkit sets it from the environment, and a decimal comma
// must never reach a file or a display form). Hold a TCLocaleScope around any
// printf/scanf-family call that formats or parses a number; it switches only
// the calling thread, so it is safe on any thread.
#pragma once

#include <locale.h>

namespace qv {

class TCLocaleScope {
public:
    TCLocaleScope();
    ~TCLocaleScope();
    TCLocaleScope(const TCLocaleScope&) = delete;
    TCLocaleScope& operator=(const TCLocaleScope&) = delete;

private:
    locale_t mPrevious;
};

} // namespace qv
