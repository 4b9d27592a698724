// The dialog templates of the property pages: a page's rows laid out top to
// bottom in a narrow column (the properties window is a side bar), grouped
// under titled frames, every control carrying its id. UI thread only.
#pragma once

namespace qv {

struct TPageForm;

// Registers the template of the page under its dialog id, once.
void EnsurePageTemplate(const TPageForm& form);

} // namespace qv
