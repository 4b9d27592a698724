// The "Appearance" pages: how a module's control looks on the panels.
#pragma once

namespace qv {

class IModPrp;
class TSModul;

// Every module but instruments, the table modules and the XY pad.
IModPrp* NewApperancePrp(TSModul* module);
// The XY pad.
IModPrp* NewXYApperancePrp(TSModul* module);

} // namespace qv
