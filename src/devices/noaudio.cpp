/*
 * Sets up a runner with fixed-size buffers and keeps its block length in step with the ensemble's
 * rate factor.
 */
#include "devices/noaudio.h"

#include "base/message.h"
#include "base/notified.h"

#include <cmath>

namespace qv {
TNoAudio::TNoAudio(IAudioHost* host, IRunnerClock& clock) : TAudioInOut(host, kAudioNone, clock)
{
    Runner().AllocateBuffers(kPortFrames, 2, 2, 2, 2);
    UpdateLatency();
}

void TNoAudio::UpdateLatency()
{
    // Rounds to the nearest frame: a factor of 1.5 gives 384.
    Runner().SetBlockFrames(int(std::lround(kPortFrames * GetEnsemble()->RateFactor().Get())));
}

INoAudio* NewNoAudio(IAudioHost* host) { return NewObject<TNoAudio>(host); }

INoAudio* QueryINoAudio(IBase* object) { return Query<INoAudio>(object); }

} // namespace qv
