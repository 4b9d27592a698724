// PCM devices through ALSA.
//
// The machine's system lists "default" (the system's own choice, usually its
// mixer) and then each sound card by its name, opened directly through ALSA's
// format converter. A system made from a configuration text instead knows
// exactly the PCMs that text defines (each "pcm.<name>" block, in order) and
// opens them with snd_pcm_open_lconf, so that tests can run ALSA's "null" and
// "file" devices without a sound card or a configuration file.
#pragma once

#include "devices/pcm.h"

namespace qv {

// The machine's ALSA devices.
std::unique_ptr<IPcmSystem> NewAlsaPcmSystem();
// The PCMs of an ALSA configuration text; null when the text does not parse.
std::unique_ptr<IPcmSystem> NewAlsaPcmSystem(const std::string& configText);

} // namespace qv
