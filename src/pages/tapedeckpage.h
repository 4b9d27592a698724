// The function page of the tape decks: the tape's audio file, whether the
// tape lives in memory or streams from and to the disk, and its file
// commands (select, new, save, save as, reload).
#pragma once

namespace qv {

class IModPrp;
class TSModul;

IModPrp* NewTapedeckPrp(TSModul* module);

} // namespace qv
