// The pages of the two table modules: the function page (interpolation,
// clip or wrap, whether the table travels with the module), the table page
// (the shared table's name, file, size, value range, display units and axis
// units), the appearance page (graph format, size, flags, scroll bars and
// the axes' fitting) and the grid page (three grids of up to four levels).
#pragma once

namespace qv {

class IModPrp;
class TSModul;

IModPrp* NewArrayModPrp(TSModul* module);
IModPrp* NewArrayPrp(TSModul* module);
IModPrp* NewArrayAppearancePrp(TSModul* module);
IModPrp* NewGridParamsPrp(TSModul* module);

} // namespace qv
