// The pages CreateModPrp chooses among: the plain pages are only their rows
// (the base does all their work); the others add controls of their own.
#pragma once

#include "pages/pageform.h"

namespace qv {

class IModPrp;
class TSModul;

// Panel controls and MIDI modules.
extern const TPageForm kConstantPrp, kFaderPrp, kButtonPrp, kSwitchPrp, kLampPrp, kMidiPolyPrp, kSelNoteGatePrp,
    kMidiCaStgPrp, kMidiPitchbendPrp, kCtrlSelATPrp, kMidiSyncPrp, kMidiClockPrp, kETMCtrlPrp, kETMPolyATPrp,
    kETMNotePrp;
IModPrp* NewXYPrp(TSModul* module);

// Processing modules.
extern const TPageForm kProcessingPrp, kMonoModPrp, kMacroPrp, kCommentPrp, kSmootherPrp, kStaticDelayPrp,
    kScopePrp;
IModPrp* NewScannerPrp(TSModul* module);
IModPrp* NewLadderFiltPrp(TSModul* module);
IModPrp* NewDelayPrp(TSModul* module);
IModPrp* NewLookupPrp(TSModul* module);

// A page that is only its rows.
IModPrp* NewPlainPrp(TSModul* module, const TPageForm& form);

} // namespace qv
