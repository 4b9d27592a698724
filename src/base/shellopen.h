// Opening a document or a web address with the desktop's own handler (the
// about box's link to the maker's web page, for one). The target goes to an
// opener: the window side installs one over its desktop services; until then
// the program runs "xdg-open" with the target as its single argument, never
// through a shell. Web addresses must be https; a target with any other
// scheme is not opened. UI thread.
#pragma once

#include "base/str.h"

namespace qv {

class IShellOpener {
public:
    virtual ~IShellOpener() = default;
    // Opens an https address or an absolute file path.
    virtual void Open(const TStr& target) = 0;
};

// Installs an opener (null restores xdg-open) and answers the one it replaces.
IShellOpener* SetShellOpener(IShellOpener* opener);

// Opens the target with the installed opener; a relative path is taken from
// the current folder. Answers 0.
int ShellOpen(const TStr& target);
// ShellOpen of the text of a string-table entry.
int ShellOpenId(int id);

// The string-table entry of the maker's web page, which the About box's picture
// and the tool box's logo open.
inline constexpr int kMakerWebPageId = 20099;

} // namespace qv
