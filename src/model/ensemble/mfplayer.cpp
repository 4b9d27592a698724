/*
 * Routes the making of MIDI file players through one replaceable function pointer.
 */
#include "model/ensemble/mfplayer.h"

namespace qv {

namespace {
TMFPlayerFactory gMFPlayerFactory = nullptr;
}

// Affects later creations only; players already made stay.
void SetMFPlayerFactory(TMFPlayerFactory factory) { gMFPlayerFactory = factory; }

IMFPlayer* CreateMFPlayer(TEnsemble& ensemble) { return gMFPlayerFactory ? gMFPlayerFactory(ensemble) : nullptr; }

} // namespace qv
