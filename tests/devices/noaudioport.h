// The ensemble's port on the driver without audio, whatever driver the
// settings name and whatever server or device answers: for the tests and
// benchmarks that run the engine's blocks themselves, so that a JACK server
// or sound card on the machine changes nothing they measure.
#pragma once

#include "devices/audioinout.h"
#include "devices/drivers.h"
#include "devices/ensembleport.h"
#include "model/ensemble/audioport.h"

namespace qv::test {

// An audio port factory (SetAudioPortFactory); the kind asked for is ignored.
inline IAudioPort* NewNoAudioPort(int, TEnsemble& ensemble)
{
    return new TEnsemblePort(ensemble, kAudioNone, CreateNoAudioDriver);
}

} // namespace qv::test
