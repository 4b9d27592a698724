// The property-page library: the pages the properties window shows for a
// module, macro or instrument, and the about box.
//
// The properties window (frame/modprpwnd.h) asks an installed factory for
// the pages of the object the user picked: the module page CreateModPrp
// chooses by category and type, then the comment, appearance, table and
// instrument pages its kind asks for. Every page is a TModPrp (modprp.h)
// whose rows (pageform.h) make both its dialog template and its controls;
// each control change acts on the model at once. UI thread only.
#pragma once

#include "frame/modprpwnd.h"

namespace qv {

class TSModul;

// The factory the properties window asks for pages.
class TModPrpFactory : public IModPrpFactory {
public:
    TModPrpKind KindOf(TSModul& module) override;
    IModPrp* NewPage(TModPrpPage page, TSModul& module) override;
};

// Installs the page factory for the rest of the run (start-up does).
void InstallPropertyPages();

} // namespace qv
