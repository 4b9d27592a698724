// The pages of an instrument: general (name, tune, voices, voice assignment,
// snapshots), MIDI (channels, key range, controllers, all-control flags),
// info (name and notes; also a macro's) and appearance (the four base
// colours and the instrument's picture).
#pragma once

namespace qv {

class IModPrp;
class TSModul;

IModPrp* NewInstrPrp(TSModul* module);
IModPrp* NewInstrMidi(TSModul* module);
IModPrp* NewInstrInfo(TSModul* module);
IModPrp* NewInstrAppearance(TSModul* module);

// The colour kind the appearance pages show (0 panel, 1 indicator, 2 graph
// line, 3 graph fill): one choice for every instrument during the run.
int& InstrColourKind();

} // namespace qv
