#include "model/ensemble/mfplayer.h"

namespace qv {

namespace {
TMFPlayerFactory gFactory = nullptr;
}

void SetMFPlayerFactory(TMFPlayerFactory factory) { gFactory = factory; }

IMFPlayer* CreateMFPlayer(TEnsemble& ensemble) { return gFactory ? gFactory(ensemble) : nullptr; }

} // namespace qv
